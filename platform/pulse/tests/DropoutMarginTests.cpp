#include "DropoutMargin.h"
#include "LatencyController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    constexpr double nominal = 48000.0;
    constexpr int block = 512;
    constexpr int request = 128;                   // the playback stream's request at 512
    constexpr int queue = block + 480 + request;   // a block and the margin: 23.3 ms
    constexpr int target = 1184;                   // the ring's and the queue's, less a block
    constexpr int ceiling = 4800 / request * request;   // a tenth of a second, in whole requests
    constexpr int deadband = 48;
    constexpr int recentre = 2 * deadband + 64;

    struct Stalls
    {
        double firstSecond = 5.0;
        double everySeconds = 0.0;    // 0: once
        double lastSecond = 1.0e9;
        double ms = 0.0;              // how long nothing reaches the server's queue
    };

    struct Outcome
    {
        std::vector<double> latencies;   // the mean latency over each second, frames
        std::vector<int> dropoutSeconds;
        std::vector<int> held;           // the margin held, each second
        int largestDeviation = 0;        // of the capture rate from the nominal rate, hertz
    };

    // The device's loop on a machine whose sound server stalls: a block at a time leaves on
    // the playback clock, the capture comes in at the rate set; a stall longer than the
    // server's queue holds (the queue and all the latency beyond the target, which waits
    // in it) runs the queue dry, and the gap is added to the latency (nothing is dropped).
    // Once a second, as the device does: a second with a dropout is left out; otherwise the
    // margin takes the latency beyond the target, and the controller the rest.
    Outcome simulate (const Stalls& stalls, double seconds)
    {
        LatencyController controller;
        controller.reset (nominal, target, deadband, recentre);
        controller.setTarget (target);
        DropoutMargin margin;
        margin.reset (request, ceiling);

        Outcome outcome;
        int rate = (int) nominal;
        double inFlight = target, time = 0.0, nextUpdate = 1.0, nextStall = stalls.firstSecond, sum = 0.0;
        int count = 0;
        bool dropout = false, stalled = false;

        while (time < seconds)
        {
            const auto dt = block / nominal;
            time += dt;
            inFlight += rate * dt - block;

            if (stalls.ms > 0 && time >= nextStall && time <= stalls.lastSecond)
            {
                nextStall = stalls.everySeconds > 0 ? nextStall + stalls.everySeconds : 1.0e18;
                const auto carried = queue + (inFlight - target);
                const auto gap = stalls.ms * nominal / 1000.0 - carried;
                stalled = stalled || stalls.ms * nominal / 1000.0 > queue;

                if (gap > 0)
                {
                    inFlight += gap;
                    dropout = true;
                    outcome.dropoutSeconds.push_back ((int) time);
                }
            }

            sum += inFlight;
            ++count;

            if (time >= nextUpdate)
            {
                nextUpdate += 1.0;
                const auto mean = sum / count;
                sum = 0.0;
                count = 0;
                outcome.latencies.push_back (mean);
                const auto disturbed = std::exchange (dropout, false);
                margin.second (disturbed, std::exchange (stalled, false));

                if (disturbed)
                {
                    controller.disturbed();
                }
                else
                {
                    controller.setTarget (target + margin.update ((int) std::lround (mean) - target));
                    rate = controller.update (mean).captureRate;
                }

                outcome.held.push_back (margin.held());
                outcome.largestDeviation = std::max (outcome.largestDeviation, std::abs (rate - (int) nominal));
            }
        }

        return outcome;
    }

    int dropoutsFrom (const Outcome& o, int second)
    {
        return (int) std::count_if (o.dropoutSeconds.begin(), o.dropoutSeconds.end(), [second] (int s) { return s >= second; });
    }

    double highestFrom (const Outcome& o, int second)
    {
        return *std::max_element (o.latencies.begin() + second, o.latencies.end());
    }
}

TEST (DropoutMargin, KeepsWhatADropoutLeftSoTheNextStallOfThatLengthIsCarried)
{
    // Stalls of one length again and again: the first runs the queue dry; the latency it
    // left is kept, and no later one does, while the latency stays at most that stall
    // (less the queue) above the target. Walked back instead, each stall would run the queue
    // dry again by the little the rate took away meanwhile.
    struct Case { double ms, every; };

    for (auto c : { Case { 40, 3 }, Case { 60, 3 }, Case { 80, 7 }, Case { 110, 5 } })
    {
        SCOPED_TRACE (c.ms);
        auto o = simulate ({ 5.0, c.every, 1.0e9, c.ms }, 300.0);
        const auto gap = c.ms * nominal / 1000.0 - queue;

        ASSERT_FALSE (o.dropoutSeconds.empty());
        EXPECT_EQ (o.dropoutSeconds.front(), 5);
        EXPECT_EQ (dropoutsFrom (o, 30), 0) << o.dropoutSeconds.size() << " dropouts, the last at " << o.dropoutSeconds.back();
        EXPECT_GE (o.held.back(), (int) gap);
        EXPECT_LE (o.held.back(), std::min ((int) gap + request, ceiling));
        EXPECT_LE (highestFrom (o, 30), target + gap + request + deadband);
        EXPECT_LE (o.largestDeviation, 48) << "within 0.1 % of the nominal rate";
    }
}

TEST (DropoutMargin, BeyondTheCeilingTheRateBringsTheLatencyDownAndItCannotRunAway)
{
    // One long stall: a tenth of a second is kept, the rest walked back. Stalls longer than
    // the ceiling again and again: the queue runs dry each time by what the rate took away
    // since, so the latency settles near the stall's length instead of growing by each gap.
    {
        auto o = simulate ({ 5.0, 0.0, 1.0e9, 300.0 }, 400.0);
        EXPECT_EQ (o.held[30], ceiling);
        EXPECT_GT (o.latencies[8], target + 0.25 * nominal);
        // Walked back at once, at up to 0.1 %: at least 40 frames a second once eased in.
        EXPECT_LT (o.latencies[100], o.latencies[10] - 40 * 90);
        EXPECT_EQ (o.held.back(), 0);
        EXPECT_LT (std::abs (o.latencies.back() - target), 2 * deadband);
    }

    for (double every : { 2.0, 5.0 })
    {
        SCOPED_TRACE (every);
        auto o = simulate ({ 5.0, every, 1.0e9, 180.0 }, 400.0);
        EXPECT_EQ (o.held.back(), ceiling);
        EXPECT_LE (highestFrom (o, 100), target + 0.180 * nominal - queue + 2 * deadband);
        EXPECT_LE (o.largestDeviation, 48);
    }
}

TEST (DropoutMargin, HeldForHalfAMinuteAfterTheLastDropoutThenGivenUpARequestAtATime)
{
    // Stalls of 60 ms for a minute, then none: the margin stays while they go on and 30 s
    // after the last, then goes a request every 4 s, and the latency comes back to the target.
    auto o = simulate ({ 5.0, 3.0, 65.0, 60.0 }, 400.0);
    ASSERT_EQ (o.dropoutSeconds.size(), 1u);
    const auto held = o.held[10];
    EXPECT_GT (held, 0);

    const auto lastStall = 62;   // the last stall before 65 s, one every 3 s from 5 s
    for (int second = 10; second < lastStall - 2 + DropoutMargin::heldSeconds; ++second)
        EXPECT_EQ (o.held[(size_t) second], held) << second;

    // A request every releaseSeconds after that.
    const auto releaseStart = lastStall + DropoutMargin::heldSeconds + 1;
    EXPECT_LT (o.held[(size_t) releaseStart + 1], held);
    EXPECT_GE (o.held[(size_t) releaseStart + 3 * DropoutMargin::releaseSeconds], held - 4 * request);
    EXPECT_EQ (o.held.back(), 0);
    EXPECT_LT (std::abs (o.latencies.back() - target), 2 * deadband);

    // Reset, and a start's own dropout is not kept.
    DropoutMargin margin;
    margin.reset (request, ceiling);
    margin.second (true, true);
    margin.forgetDropout();
    EXPECT_EQ (margin.update (2000), 0);
    margin.second (true, false);
    EXPECT_EQ (margin.update (2000), (2000 / request + 1) * request) << "whole requests, rounded up";
    EXPECT_EQ (margin.update (-500), (2000 / request + 1) * request) << "kept while held";
    margin.second (true, false);
    EXPECT_EQ (margin.update (100000), ceiling);
    margin.reset (request, ceiling);
    EXPECT_EQ (margin.held(), 0);
}
