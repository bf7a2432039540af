#include "LatencyController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
    constexpr double nominal = 48000.0;
    constexpr int block = 256;
    constexpr int target = 2400;      // 50 ms end to end
    constexpr int deadband = 48;      // 1 ms
    constexpr int recentre = 256;

    struct Clocks
    {
        double captureFaster = 0.0;   // the capture clock against the playback clock, relative
        double jitter = 0.0;          // frames, each measurement, uniform +-
        double wander = 0.0;          // frames, a slow swing of the measurement (schedules beating)
    };

    struct Disturbance
    {
        double atSecond = -1.0;
        double frames = 0.0;          // added to the latency at once (a stall: positive)
    };

    struct Outcome
    {
        std::vector<int> rates;           // once a second
        std::vector<double> latencies;    // the true mean latency over each second, frames
        int largestStep = 0;
        int largestDeviation = 0;         // from the nominal rate, hertz
    };

    // A capture clock running captureFaster relative to the playback clock: the playback side
    // takes a block at a time on its own clock; the latency is the frames in flight between
    // the two, measured at each block with the given jitter, its mean handed to the
    // controller once a second. Deterministic: the jitter comes from a fixed seed.
    Outcome simulate (const Clocks& clocks, double seconds, double startError = 0.0, Disturbance disturbance = {})
    {
        LatencyController controller;
        controller.reset (nominal, target, deadband, recentre);

        std::mt19937 random (20261212);
        std::uniform_real_distribution<double> uniform (-1.0, 1.0);

        Outcome outcome;
        int rate = (int) nominal;
        double inFlight = target + startError;
        double time = 0.0, nextUpdate = 1.0;
        double measuredSum = 0.0, trueSum = 0.0;
        int count = 0;
        bool disturbed = false;

        while (time < seconds)
        {
            const auto dt = block / nominal;
            time += dt;
            inFlight += rate * (1.0 + clocks.captureFaster) * dt - block;

            if (! disturbed && disturbance.atSecond >= 0 && time >= disturbance.atSecond)
            {
                disturbed = true;
                inFlight += disturbance.frames;
                controller.disturbed();   // as the device reports a stall or a dropout
            }

            measuredSum += inFlight + clocks.jitter * uniform (random)
                         + clocks.wander * std::sin (2.0 * M_PI * time / 37.0);
            trueSum += inFlight;
            ++count;

            if (time >= nextUpdate)
            {
                nextUpdate += 1.0;
                auto decision = controller.update (measuredSum / count);
                outcome.largestStep = std::max (outcome.largestStep, std::abs (decision.captureRate - rate));
                rate = decision.captureRate;
                outcome.largestDeviation = std::max (outcome.largestDeviation, std::abs (rate - (int) nominal));
                outcome.rates.push_back (rate);
                outcome.latencies.push_back (trueSum / count);

                measuredSum = trueSum = 0.0;
                count = 0;
            }
        }

        return outcome;
    }

    double ppm (double rateHz, double referenceHz) { return 1.0e6 * (rateHz / referenceHz - 1.0); }

    // The 95th minus the 5th percentile.
    double spread (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() * 95 / 100] - values[values.size() * 5 / 100];
    }
}

TEST (LatencyController, OneClockLeavesTheRateAloneWhateverTheJitter)
{
    // Two sinks of one server share a clock: no step at all, however the measurement jitters.
    for (auto clocks : { Clocks { 0.0, 0.0, 0.0 }, Clocks { 0.0, 200.0, 0.0 }, Clocks { 0.0, 200.0, 30.0 } })
    {
        SCOPED_TRACE (clocks.jitter + clocks.wander);
        auto outcome = simulate (clocks, 900.0);
        EXPECT_EQ (outcome.largestStep, 0);
        EXPECT_EQ (*std::min_element (outcome.rates.begin(), outcome.rates.end()), 48000);
        EXPECT_LT (spread (outcome.latencies), 0.001 * nominal);
    }
}

TEST (LatencyController, DriftingClocksConvergeWithinTwentyPpmInSmallSteps)
{
    // A drift as far off as two poor clocks come is steered from the start; an extreme one
    // may leave the latency far enough off for the return to walk it back, by the rate too.
    struct Case { double ppm, jitter, wander; bool mayReturn; };

    for (auto c : { Case { 100, 100, 20, false }, Case { -100, 100, 20, false }, Case { 250, 150, 30, false },
                    Case { -37.3, 200, 30, false }, Case { 12.5, 100, 0, false }, Case { -500, 50, 0, true } })
    {
        SCOPED_TRACE (c.ppm);
        auto outcome = simulate ({ c.ppm * 1e-6, c.jitter, c.wander }, 1200.0);
        // The rate that keeps the latency steady.
        const auto truth = nominal / (1.0 + c.ppm * 1e-6);

        // A hertz a period from the tracking loop, and a return's easing (an eighth of a per
        // mille, 6 Hz) beside it; never beyond 0.1 % of the nominal rate.
        EXPECT_LE (std::abs (ppm (outcome.largestStep + nominal, nominal)), c.mayReturn ? 150.0 : 50.0);
        EXPECT_LE (outcome.largestDeviation, 48);

        // Steady state, the last ten minutes: over any minute within 20 ppm of the truth; the
        // rate itself, counted in whole hertz, at most a hertz beyond the nearest one.
        std::vector<int> last (outcome.rates.end() - 600, outcome.rates.end());
        for (auto r : last)
            ASSERT_LT (std::abs (r - truth), 1.5) << r;

        for (size_t minute = 0; minute + 60 <= last.size(); minute += 60)
        {
            double sum = 0;
            for (size_t i = minute; i < minute + 60; ++i)
                sum += last[i];
            // The extreme drift, steered without a cut now, may cycle a whole hertz (20.8 ppm)
            // for a minute.
            EXPECT_LT (std::abs (ppm (sum / 60.0, truth)), c.mayReturn ? 1.0e6 / nominal + 0.5 : 20.0) << "minute " << minute / 60;
        }

        // The latency stays on its target: spread over the last ten minutes under 5 ms, and
        // even while converging it never strays far.
        std::vector<double> latencies (outcome.latencies.end() - 600, outcome.latencies.end());
        EXPECT_LT (spread (latencies), 0.005 * nominal);
        for (auto l : outcome.latencies)
            EXPECT_NEAR (l, target, c.mayReturn ? 2 * recentre : recentre + deadband);
    }
}

TEST (LatencyController, AfterAStallTheRateAloneBringsTheLatencyBack)
{
    // A stall of the machine after the drift was learnt: 150 ms more in flight, or a dropout
    // of 30 ms, or, the other way, 30 ms fewer. Nothing is dropped or added: the rate walks
    // the latency back, within 0.1 % of the nominal rate, by at most 6 Hz more a second.
    for (auto frames : { 7200.0, 1440.0, -1440.0 })
    {
        SCOPED_TRACE (frames);
        auto outcome = simulate ({ 80e-6, 100, 20 }, 1200.0, 0.0, { 600.0, frames });
        EXPECT_LE (outcome.largestDeviation, 48);
        EXPECT_LE (outcome.largestStep, 7);

        // At the pace of 0.1 %: 48 frames a second once eased in, after a second to settle;
        // a twentieth of the way it may be slower (the ease and the measurement's lag).
        const auto atPace = [&] (int second) { return std::max (0.0, std::abs (frames) - 48.0 * (second - 600 - 10)); };
        for (int second : { 620, 640, 660, 700 })
            EXPECT_LT (std::abs (outcome.latencies[(size_t) second] - target), atPace (second) + 0.05 * std::abs (frames) + 2 * deadband)
                << "at " << second << " s";

        // Back within the dead band once the pace allows, and at every second after.
        const auto home = 600 + (size_t) (std::abs (frames) / 48.0) + 60;
        for (size_t i = home; i < outcome.latencies.size(); ++i)
            ASSERT_NEAR (outcome.latencies[i], target, 2 * deadband) << "at " << i << " s: no permanent growth";

        // The drift learnt stays: at its rate within a hertz and a half from then on.
        const auto truth = nominal / (1.0 + 80e-6);
        for (size_t i = home; i < outcome.rates.size(); ++i)
            ASSERT_LT (std::abs (outcome.rates[i] - truth), 1.5) << "at " << i << " s";
    }
}

TEST (LatencyController, AStartOffTheTargetSettlesWithoutACut)
{
    // Within the steering range the latency is steered back, gently.
    for (auto error : { 200.0, -200.0 })
    {
        SCOPED_TRACE (error);
        auto outcome = simulate ({ 0.0, 50, 0 }, 300.0, error);
        EXPECT_LE (outcome.largestStep, 1);
        EXPECT_NEAR (outcome.latencies.back(), target, 1.5 * deadband);
        EXPECT_LE (std::abs (outcome.rates.back() - 48000), 1) << "what the start taught the controller is small";
    }

    // Far off, the return walks it back, and the rate ends where the clocks put it.
    for (auto error : { 4000.0, -2000.0 })
    {
        SCOPED_TRACE (error);
        auto far = simulate ({ 0.0, 50, 0 }, 300.0, error);
        EXPECT_LE (far.largestDeviation, 48);
        EXPECT_LE (far.largestStep, 7);
        EXPECT_NEAR (far.latencies.back(), target, 1.5 * deadband);
        EXPECT_LE (std::abs (far.rates.back() - 48000), 1);
    }
}
