#include "LatencyPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
    constexpr double nominal = 48000.0;
    constexpr int ms = 48;   // frames in a millisecond

    // The device's sizes at a block size: the capture fragment, the server's request, the
    // playback queue (a block and the margin) and the target they make.
    struct Device
    {
        int block, fragment, request, queue, target;

        static Device at (int block)
        {
            const int fragment = std::max (128, block / 4);
            const int request = std::min (fragment, block / 2);
            const int queue = block + 480 + request;
            return { block, fragment, request, queue, block + fragment / 2 + queue - block };
        }
    };

    struct Stall
    {
        double atSecond;
        double ms;   // how long the server stands still
    };

    struct Run
    {
        std::vector<double> latencies;   // the true mean latency over each second, frames
        std::vector<int> targets, rates, skips;
        std::vector<int> dropoutSeconds;
        int largestRateStep = 0, largestDeviation = 0;   // hertz
        long long skipped = 0;
    };

    // The device's loop on a machine whose sound server stands still now and then. A block at
    // a time leaves on the playback clock, the capture comes in at the rate set (the clocks
    // driftPpm apart). A stall plays nothing for its length and then all it missed at once:
    // the server's queue (its length and what the queue was lengthened by) carries that much;
    // the rest is a dropout, the server's gap, and adds to the latency. The measurement is what
    // the device makes of it: the time-weighted mean over each second, and over the stretch
    // since its last dropout or stall; a sawtooth of the two schedules' phase and some jitter
    // ride on it. Once a second the policy decides as it does in the device, and its skip and
    // the queue's length are applied as the device applies them.
    Run simulate (const Device& d, const std::vector<Stall>& stalls, double seconds, double startOffset = 0.0,
                  double driftPpm = 40.0)
    {
        LatencyPolicy policy;
        policy.reset ({ nominal, d.target, d.block, d.fragment, ms, 2 * ms + d.fragment / 2, d.queue, d.request });

        std::mt19937 random (20261214);
        std::uniform_real_distribution<double> jitter (-0.5 * d.fragment, 0.5 * d.fragment);

        Run run;
        const double dt = d.block / nominal;
        int rate = (int) nominal, queueHeld = 0;
        double inFlight = d.target + startOffset, time = 0.0, nextTick = 1.0;
        double sum = 0.0, trueSum = 0.0, recentSum = 0.0;
        int count = 0, recentCount = 0;
        bool dropout = false, stalled = false;
        size_t nextStall = 0;
        long long blocks = 0;

        while (time < seconds)
        {
            time += dt;
            inFlight += rate * (1.0 + driftPpm * 1e-6) * dt - d.block;

            if (nextStall < stalls.size() && time >= stalls[nextStall].atSecond)
            {
                const auto length = stalls[nextStall++].ms * ms;
                stalled = stalled || length > 4 * d.block;
                const auto gap = length - (d.queue + queueHeld);

                if (gap > 0)
                {
                    inFlight += gap;
                    dropout = true;
                    run.dropoutSeconds.push_back ((int) time);
                }

                recentSum = 0.0;
                recentCount = 0;
            }

            const auto measured = inFlight + 0.5 * d.block * (((blocks++ % 4) / 1.5) - 1.0) + jitter (random);
            sum += measured;
            trueSum += inFlight;
            recentSum += measured;
            ++count;
            ++recentCount;

            if (time < nextTick)
                continue;

            nextTick += 1.0;
            LatencyPolicy::Second second;
            second.dropout = std::exchange (dropout, false);
            second.stalled = std::exchange (stalled, false);
            second.meanLatency = sum / count;

            if (recentCount * dt >= std::max (0.25, 4.0 * dt))
                second.recentLatency = recentSum / recentCount;

            // What a skip reaches: after a stall the surplus has filled the server's queue to its
            // length (and what it was lengthened by), and the rest waits in the ring, but for
            // the half fragment a block leaves there on the target. The skip is taken before the
            // next block is rendered, so no rendered block holds any of it.
            second.skippable = std::max (0, (int) inFlight - (d.queue + queueHeld) - d.fragment / 2);

            const auto decision = policy.update (second);
            inFlight -= decision.skipFrames;
            run.skipped += decision.skipFrames;
            run.largestRateStep = std::max (run.largestRateStep, std::abs (decision.captureRate - rate));
            rate = decision.captureRate;
            run.largestDeviation = std::max (run.largestDeviation, std::abs (rate - (int) nominal));

            if (decision.queueFrames > 0)
                queueHeld = decision.queueFrames - d.queue;

            run.latencies.push_back (trueSum / count);
            run.targets.push_back (policy.hasTarget() ? policy.getTarget() : d.target);
            run.rates.push_back (rate);
            run.skips.push_back (policy.getSkipCount());
            sum = trueSum = recentSum = 0.0;
            count = recentCount = 0;
        }

        return run;
    }

    // The first second from which on the latency stays within tolerance of its target.
    int settledFrom (const Run& run, int fromSecond, double tolerance)
    {
        int settled = -1;

        for (int s = fromSecond; s < (int) run.latencies.size(); ++s)
        {
            if (std::abs (run.latencies[(size_t) s] - run.targets[(size_t) s]) > tolerance)
                settled = -1;
            else if (settled < 0)
                settled = s;
        }

        return settled;
    }

    void expectRateWithinBounds (const Run& run)
    {
        EXPECT_LE (run.largestDeviation, 480) << "within 1 % of the nominal rate";
        EXPECT_LE (run.largestRateStep, 96) << "by at most 0.2 % a second";
    }
}

TEST (LatencyPolicy, BackWithinFiveMillisecondsOfTheTargetWithinTenSecondsOfAStall)
{
    // A stall the queue carries leaves nothing; a longer one leaves its length less the
    // queue, which the rate brings back (up to 50 ms beyond the target) or one skip takes
    // out (beyond that).
    struct Case { int block; double stallMs; int skips; };

    for (auto c : { Case { 512, 15, 0 }, Case { 512, 78, 1 }, Case { 512, 330, 1 },
                    Case { 1024, 15, 0 }, Case { 1024, 78, 0 }, Case { 1024, 330, 1 } })
    {
        SCOPED_TRACE (std::to_string (c.block) + " frames, " + std::to_string ((int) c.stallMs) + " ms");
        const auto device = Device::at (c.block);
        const double at = 30.5;
        auto run = simulate (device, { { at, c.stallMs } }, 90.0);

        EXPECT_EQ (run.skips.back(), c.skips);
        EXPECT_EQ (run.dropoutSeconds.size(), c.stallMs * ms > device.queue ? 1u : 0u);

        // The skip takes out no more than the excess: nothing falls short of the target after it.
        for (size_t s = 31; s < run.latencies.size(); ++s)
            ASSERT_GT (run.latencies[s], run.targets[s] - 5 * ms) << "at " << s << " s";

        const auto settled = settledFrom (run, 30, 5 * ms);
        EXPECT_GE (settled, 0);
        EXPECT_LE (settled, at + 10.0) << "back within 5 ms in " << settled - at << " s";
        EXPECT_EQ (run.targets.back(), run.targets[29]) << "one dropout does not raise the target";
        expectRateWithinBounds (run);
    }
}

TEST (LatencyPolicy, AMinuteOfStallsNeverLeavesTheLatencyFarAboveTheTarget)
{
    // Stalls of every length from the server, every few seconds for a minute, as a busy
    // machine makes them: the latency never stays more than 50 ms above its target (a second
    // holds a stall's whole length at most until the next decision), the target rises by
    // at most 20 ms, and a minute after the last dropout it comes down again, 5 ms a minute.
    for (int block : { 512, 1024 })
    {
        SCOPED_TRACE (block);
        const auto device = Device::at (block);
        std::mt19937 random ((unsigned) block);
        std::uniform_real_distribution<double> length (10.0, 330.0), every (1.5, 6.0);
        std::vector<Stall> stalls;

        for (double t = 20.3; t < 80.0; t += every (random))
            stalls.push_back ({ t, length (random) });

        auto run = simulate (device, stalls, 400.0);
        int above = 0, longestAbove = 0;

        for (size_t s = 20; s < run.latencies.size(); ++s)
        {
            above = run.latencies[s] > run.targets[s] + 50 * ms ? above + 1 : 0;
            longestAbove = std::max (longestAbove, above);
        }

        EXPECT_LE (longestAbove, 2) << "seconds in a row more than 50 ms above the target";
        EXPECT_GT (run.skips.back(), 0);
        EXPECT_LE (*std::max_element (run.targets.begin(), run.targets.end()), run.targets[19] + 20 * ms);
        EXPECT_GT (*std::max_element (run.targets.begin(), run.targets.end()), run.targets[19]) << "dropouts in a row raised it";

        // After the last dropout: a minute for each 5 ms of raise, then back on the sizes' target.
        const auto last = run.dropoutSeconds.back();
        EXPECT_EQ (run.targets[(size_t) last + 4 * 60 + 5], run.targets[19]);
        EXPECT_NEAR (run.latencies.back(), run.targets[19], 5 * ms);
        expectRateWithinBounds (run);
    }
}

TEST (LatencyPolicy, TheTargetRisesWithDropoutsInARowAndComesDownAMinuteAfterTheLast)
{
    const auto device = Device::at (512);
    const int step = 5 * ms;
    LatencyPolicy policy;
    policy.reset ({ nominal, device.target, device.block, device.fragment, ms, 2 * ms + device.fragment / 2 });

    auto second = [&] (bool dropout)
    {
        LatencyPolicy::Second s;
        s.dropout = dropout;
        s.meanLatency = s.recentLatency = policy.hasTarget() ? policy.getTarget() : device.target + 100;
        policy.update (s);
        return policy.getRaise();
    };

    // A dropout before the target is set is the start's own; the first clean second sets it,
    // where the schedules put it (within a block below and a fragment above the sizes' sum).
    EXPECT_EQ (second (true), 0);
    EXPECT_FALSE (policy.hasTarget());
    second (false);
    ASSERT_TRUE (policy.hasTarget());
    EXPECT_EQ (policy.getTarget(), device.target + 100);

    // Which seconds hold a dropout, and the raise after them.
    struct Case { const char* name; std::vector<int> dropoutSeconds; int seconds; int raise; };

    for (const auto& c : { Case { "two in ten seconds", { 0, 5 }, 12, 0 },
                           Case { "three in ten seconds", { 0, 4, 9 }, 12, step },
                           Case { "three spread over eleven seconds", { 0, 5, 10 }, 12, 0 },
                           Case { "six in a row: two raises", { 0, 1, 2, 3, 4, 5 }, 8, 2 * step },
                           Case { "a dropout every second for half a minute: the ceiling", {}, 30, 4 * step } })
    {
        SCOPED_TRACE (c.name);
        policy.reset ({ nominal, device.target, device.block, device.fragment, ms, 2 * ms + device.fragment / 2 });
        second (false);

        for (int s = 0; s < c.seconds; ++s)
            second (c.dropoutSeconds.empty() || std::find (c.dropoutSeconds.begin(), c.dropoutSeconds.end(), s) != c.dropoutSeconds.end());

        EXPECT_EQ (policy.getRaise(), c.raise);
        EXPECT_EQ (policy.getTarget(), policy.getBaseTarget() + c.raise);
    }

    // From the ceiling: 5 ms less after each minute without a dropout, none sooner.
    for (int minute = 1; minute <= 5; ++minute)
    {
        for (int s = 1; s < 60; ++s)
            ASSERT_EQ (second (false), std::max (0, 4 * step - (minute - 1) * step)) << "minute " << minute << ", second " << s;

        EXPECT_EQ (second (false), std::max (0, 4 * step - minute * step)) << "minute " << minute;
    }
}

TEST (LatencyPolicy, TheStartReachesItsTargetWithinSecondsAndNothingIsInsertedWhenShort)
{
    // The first sound finds more or less in flight than the sizes make (the start's own
    // dropouts leave more): near it, that is the target; above, one skip takes it there at
    // once, as soon as the target is set; below, only the rate brings it up (no skip,
    // nothing inserted).
    struct Case { int block; double offsetMs; int skips; int withinSeconds; };

    for (auto c : { Case { 1024, 5, 0, 1 }, Case { 1024, 30, 1, 2 }, Case { 512, 90, 1, 2 }, Case { 1024, 400, 1, 2 },
                    Case { 256, 16, 1, 2 }, Case { 256, 7, 1, 2 }, Case { 512, -15, 0, 9 } })
    {
        SCOPED_TRACE (std::to_string (c.block) + " frames, " + std::to_string ((int) c.offsetMs) + " ms off");
        const auto device = Device::at (c.block);
        auto run = simulate (device, {}, 60.0, c.offsetMs * ms);

        EXPECT_EQ (run.skips.back(), c.skips);
        const auto settled = settledFrom (run, 0, 5 * ms);
        EXPECT_GE (settled, 0);
        EXPECT_LE (settled, c.withinSeconds);
        EXPECT_NEAR (run.latencies.back(), run.targets.back(), 2 * ms);
        expectRateWithinBounds (run);
    }
}

TEST (LatencyPolicy, ASkipLeavesWhatTheReturnStillTakesAwayAndNoMoreThanTheInputHolds)
{
    const auto device = Device::at (1024);
    LatencyPolicy policy;
    policy.reset ({ nominal, device.target, device.block, device.fragment, ms, 2 * ms + device.fragment / 2 });

    LatencyPolicy::Second s;
    s.meanLatency = device.target;
    policy.update (s);
    ASSERT_EQ (policy.getTarget(), device.target);

    // 49 ms over: the rate's; 51 ms over: a skip of all of it, as far as the input holds it.
    struct Case { int excess, skippable, skip; };

    // Where the input holds less than half the threshold of it (the rest waits in the output's
    // queue), no skip: the rate's.
    for (auto c : { Case { 49 * ms, 100000, 0 }, Case { 51 * ms, 100000, 51 * ms }, Case { 300 * ms, 200 * ms, 200 * ms },
                    Case { 300 * ms, 26 * ms, 26 * ms }, Case { 60 * ms, 24 * ms, 0 }, Case { 300 * ms, 100, 0 } })
    {
        SCOPED_TRACE (c.excess);
        LatencyPolicy::Second stalled;
        stalled.dropout = true;
        stalled.stalled = true;
        stalled.meanLatency = device.target + c.excess / 2;
        stalled.recentLatency = device.target + c.excess;
        stalled.skippable = c.skippable;
        const auto before = policy.getSkipCount();
        EXPECT_NEAR (policy.update (stalled).skipFrames, c.skip, 1);
        EXPECT_EQ (policy.getSkipCount(), before + (c.skip > 0 ? 1 : 0));

        for (int i = 0; i < 20; ++i)
            policy.update (s);
    }
}

TEST (LatencyPolicy, TheCaptureRateStartsAndStaysAtTheNominalRateOfAnyStream)
{
    // Streams at the server's rate: 44.1 kHz is PulseAudio's default. From the very first
    // decision (a second with the start's dropout, before any target), the capture rate is the
    // streams' own: at another rate the input would come in faster or slower than it plays.
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto perMs = rate / 1000.0;
        const int target = (int) std::lround (40.0 * perMs);
        LatencyPolicy policy;
        policy.reset ({ rate, target, 1024, 256, (int) std::lround (perMs), (int) std::lround (2.0 * perMs) + 128 });

        LatencyPolicy::Second start;
        start.dropout = true;
        start.meanLatency = target;
        EXPECT_EQ (policy.update (start).captureRate, (int) rate);

        // A minute on target: no skip, the rate where it began.
        for (int s = 0; s < 60; ++s)
        {
            LatencyPolicy::Second second;
            second.meanLatency = second.recentLatency = target;
            second.skippable = (int) std::lround (400.0 * perMs);
            const auto decision = policy.update (second);
            ASSERT_EQ (decision.captureRate, (int) rate) << "second " << s;
            ASSERT_EQ (decision.skipFrames, 0) << "second " << s;
        }
    }
}
