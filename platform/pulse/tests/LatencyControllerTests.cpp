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

        // A hertz a period from the tracking loop, and a return's step (0.2 %) beside it;
        // never beyond 1 % of the nominal rate.
        EXPECT_LE (std::abs (ppm (outcome.largestStep + nominal, nominal)), c.mayReturn ? 2000.0 : 50.0);
        EXPECT_LE (outcome.largestDeviation, 480);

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
    // of 30 ms, or, the other way, 30 ms fewer. The rate walks the latency back, within 1 % of
    // the nominal rate, changing by at most 0.2 % a second, as quickly as those bounds allow.
    for (auto frames : { 7200.0, 1440.0, -1440.0 })
    {
        SCOPED_TRACE (frames);
        auto outcome = simulate ({ 80e-6, 100, 20 }, 1200.0, 0.0, { 600.0, frames });
        EXPECT_LE (outcome.largestDeviation, 480);
        EXPECT_LE (outcome.largestStep, 96);

        // The quickest return within the bounds, worked out apart: the pace grows by 96 frames
        // a second each second up to 480 and falls as fast, so 1440 frames take
        // 96 + 192 + 288 + 384 + 288 + 192 (and a remainder) = 8 s, and 7200 take 5 s up, 5 s
        // down (2400 frames) and 10 s at 480, 20 s. A second to see it, two for the measure's lag.
        const auto quickest = std::abs (frames) > 2000 ? 20 : 8;
        const auto home = 600 + (size_t) quickest + 3;
        EXPECT_GT (std::abs (outcome.latencies[600 + (size_t) quickest / 2] - target), 0.2 * std::abs (frames))
            << "no quicker than the bounds allow";

        // Back within the dead band from then on, and no further past the target on the way.
        for (size_t i = home; i < outcome.latencies.size(); ++i)
            ASSERT_NEAR (outcome.latencies[i], target, 2 * deadband) << "at " << i << " s: no permanent growth";

        for (size_t i = 600; i < home; ++i)
            ASSERT_LT (frames > 0 ? target - outcome.latencies[i] : outcome.latencies[i] - target, 2 * deadband) << "overshoot at " << i << " s";

        // The drift learnt stays: at its rate within a hertz and a half from then on.
        const auto truth = nominal / (1.0 + 80e-6);
        for (size_t i = home + 30; i < outcome.rates.size(); ++i)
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
        EXPECT_LE (far.largestDeviation, 480);
        EXPECT_LE (far.largestStep, 96);
        EXPECT_NEAR (far.latencies.back(), target, 1.5 * deadband);
        EXPECT_LE (std::abs (far.rates.back() - 48000), 1);
    }
}
