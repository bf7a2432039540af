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
        int drops = 0, inserts = 0;
        std::vector<int> dropSeconds;
        int largestStep = 0;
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
                outcome.rates.push_back (rate);
                outcome.latencies.push_back (trueSum / count);

                if (decision.framesToDrop > 0)
                {
                    ++outcome.drops;
                    outcome.dropSeconds.push_back ((int) outcome.rates.size());
                    inFlight -= decision.framesToDrop;
                }

                if (decision.framesToInsert > 0)
                {
                    ++outcome.inserts;
                    inFlight += decision.framesToInsert;
                }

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
        EXPECT_EQ (outcome.drops + outcome.inserts, 0);
        EXPECT_LT (spread (outcome.latencies), 0.001 * nominal);
    }
}

TEST (LatencyController, DriftingClocksConvergeWithinTwentyPpmInSmallSteps)
{
    // A drift as far off as two poor clocks come is steered from the start; an extreme one
    // may be re-centred once while the rate catches up with it.
    struct Case { double ppm, jitter, wander; int cuts; };

    for (auto c : { Case { 100, 100, 20, 0 }, Case { -100, 100, 20, 0 }, Case { 250, 150, 30, 0 }, Case { -37.3, 200, 30, 0 },
                    Case { 12.5, 100, 0, 0 }, Case { -500, 50, 0, 1 } })
    {
        SCOPED_TRACE (c.ppm);
        auto outcome = simulate ({ c.ppm * 1e-6, c.jitter, c.wander }, 1200.0);
        // The rate that keeps the latency steady.
        const auto truth = nominal / (1.0 + c.ppm * 1e-6);

        EXPECT_LE (std::abs (ppm (outcome.largestStep + nominal, nominal)), 50.0) << "no step above 50 ppm";
        EXPECT_LE (outcome.drops + outcome.inserts, c.cuts);
        for (auto second : outcome.dropSeconds)
            EXPECT_LT (second, 60) << "only while learning the drift";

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
            EXPECT_LT (std::abs (ppm (sum / 60.0, truth)), 20.0);
        }

        // The latency stays on its target: spread over the last ten minutes under 5 ms, and
        // even while converging it never strays far.
        std::vector<double> latencies (outcome.latencies.end() - 600, outcome.latencies.end());
        EXPECT_LT (spread (latencies), 0.005 * nominal);
        if (c.cuts == 0)
        {
            for (auto l : outcome.latencies)
                EXPECT_NEAR (l, target, recentre + deadband);
        }
    }
}

TEST (LatencyController, AStallIsRecentredOnceAndTheLatencyDoesNotGrow)
{
    // A stall of the machine after the drift was learnt: 150 ms more in flight (or, in the
    // other direction, a buffer run dry).
    for (auto frames : { 7200.0, -1500.0 })
    {
        SCOPED_TRACE (frames);
        auto outcome = simulate ({ 80e-6, 100, 20 }, 900.0, 0.0, { 600.0, frames });
        EXPECT_EQ (outcome.drops, frames > 0 ? 1 : 0);
        EXPECT_EQ (outcome.inserts, frames > 0 ? 0 : 1);

        if (frames > 0)
        {
            EXPECT_NEAR (outcome.dropSeconds.front(), 602, 1) << "at once, after a second to settle";
        }

        // From a few seconds after the stall on: back on target, drift still learnt.
        std::vector<double> after (outcome.latencies.begin() + 606, outcome.latencies.end());
        EXPECT_LT (spread (after), 0.005 * nominal);
        for (auto l : after)
            EXPECT_NEAR (l, target, 2 * deadband) << "no permanent growth";

        const auto truth = nominal / (1.0 + 80e-6);
        for (size_t i = 606; i < outcome.rates.size(); ++i)
            ASSERT_LT (std::abs (outcome.rates[i] - truth), 1.5);
    }
}

TEST (LatencyController, AStartOffTheTargetSettlesWithoutACut)
{
    // Within the steering range the latency is steered back, gently.
    for (auto error : { 200.0, -200.0 })
    {
        SCOPED_TRACE (error);
        auto outcome = simulate ({ 0.0, 50, 0 }, 300.0, error);
        EXPECT_EQ (outcome.drops + outcome.inserts, 0);
        EXPECT_LE (outcome.largestStep, 1);
        EXPECT_NEAR (outcome.latencies.back(), target, 1.5 * deadband);
        EXPECT_LE (std::abs (outcome.rates.back() - 48000), 1) << "what the start taught the controller is small";
    }

    auto far = simulate ({ 0.0, 50, 0 }, 300.0, 4000.0);
    EXPECT_EQ (far.drops, 1);
    EXPECT_NEAR (far.latencies.back(), target, 1.5 * deadband);
}
