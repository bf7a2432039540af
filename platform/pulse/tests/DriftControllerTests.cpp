#include "DriftController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    struct Outcome
    {
        int underruns = 0, skips = 0;
        int lowestFill = 1 << 30, highestFill = 0;   // after settling
        int finalRate = 0;
        int largestStep = 0;                         // between two updates, Hz
        int lowestRate = 1 << 30, highestRate = 0;   // after settling
    };

    // A capture clock that runs drift (relative) faster than the playback clock, fragments
    // of `fragment` frames in, blocks of `block` frames out, for `seconds`; the controller
    // sets the capture rate once a second from the fill it sees before each block.
    Outcome simulate (double drift, double seconds, int startFill, int block = 256, int fragment = 256, double jitter = 0.0)
    {
        constexpr double nominal = 48000.0;
        auto target = 2 * block + fragment / 2;
        DriftController controller;
        controller.reset (nominal, block, target);

        Outcome outcome;
        double fill = startFill, produced = 0.0;
        int captureRate = (int) nominal;
        double sum = 0;
        int count = 0, minimum = 1 << 30;
        auto blocksPerSecond = nominal / block;

        for (long n = 0; n < (long) (seconds * blocksPerSecond); ++n)
        {
            // Capture delivers whole fragments as its clock runs.
            produced += captureRate * (1.0 + drift) / blocksPerSecond;
            while (produced >= fragment)
            {
                fill += fragment;
                produced -= fragment;
            }

            sum += fill;
            ++count;
            minimum = std::min (minimum, (int) fill);

            if (n > 60 * blocksPerSecond)
            {
                outcome.lowestFill = std::min (outcome.lowestFill, (int) fill);
                outcome.highestFill = std::max (outcome.highestFill, (int) fill);
            }

            if (fill < block)
            {
                ++outcome.underruns;
                fill = 0;
            }
            else
            {
                fill -= block;
            }

            if ((n + 1) % (long) blocksPerSecond == 0)
            {
                // The streams' schedules make the means wander a little; a fixed sequence.
                auto wobble = jitter * std::sin (0.7 * (double) n * n);
                auto decision = controller.update (sum / count + wobble, minimum);
                outcome.largestStep = std::max (outcome.largestStep, std::abs (decision.captureRate - captureRate));
                captureRate = decision.captureRate;
                if (n > (long) (seconds * blocksPerSecond) / 2)
                {
                    outcome.lowestRate = std::min (outcome.lowestRate, captureRate);
                    outcome.highestRate = std::max (outcome.highestRate, captureRate);
                }
                if (decision.framesToSkip > 0)
                {
                    ++outcome.skips;
                    fill -= decision.framesToSkip;
                }
                sum = 0;
                count = 0;
                minimum = 1 << 30;
            }
        }

        outcome.finalRate = captureRate;
        return outcome;
    }
}

TEST (DriftController, EqualClocksLeaveTheCaptureRateAlone)
{
    // Fill before each block = the frames in hand plus the fragment just delivered:
    // starting 256 below the target puts it on the target.
    auto outcome = simulate (0.0, 600.0, 640 - 256);
    EXPECT_EQ (outcome.finalRate, 48000) << "no pitch change when nothing drifts";
    EXPECT_EQ (outcome.largestStep, 0);
    EXPECT_EQ (outcome.underruns, 0);
    EXPECT_EQ (outcome.skips, 0);
}

TEST (DriftController, DriftingClocksNeitherOverflowNorRunDry)
{
    struct Case { double drift; };
    for (auto c : { Case { 150e-6 }, Case { -150e-6 }, Case { 50e-6 }, Case { -20e-6 } })
    {
        auto outcome = simulate (c.drift, 1800.0, 640);
        SCOPED_TRACE (c.drift);
        EXPECT_EQ (outcome.underruns, 0);
        EXPECT_EQ (outcome.skips, 0);
        EXPECT_GE (outcome.lowestFill, 256) << "always a block in hand";
        EXPECT_LE (outcome.highestFill, 640 + 3 * 256 + 256) << "latency stays bounded";
        EXPECT_NEAR (outcome.finalRate, 48000.0 / (1.0 + c.drift), 8.0) << "the rate has learnt the drift";
        EXPECT_LE (outcome.largestStep, 1) << "one hertz (21 ppm) at a time";
        // Over the second half: within 20 ppm (and the hertz the rate is counted in) of the
        // clocks' true ratio.
        EXPECT_GE (outcome.lowestRate, 48000.0 / (1.0 + c.drift) - 48000.0 * 20e-6 - 1.0);
        EXPECT_LE (outcome.highestRate, 48000.0 / (1.0 + c.drift) + 48000.0 * 20e-6 + 1.0);
    }
}

TEST (DriftController, AStartFarOffSettlesWithoutDroppingOut)
{
    auto low = simulate (0.0, 300.0, 260);
    EXPECT_EQ (low.underruns, 0);
    EXPECT_GE (low.lowestFill, 256);
    EXPECT_NEAR (low.finalRate, 48000, 2) << "what the start taught the integral is small";

    auto high = simulate (0.0, 300.0, 1400);   // within four blocks of the target: no cut
    EXPECT_EQ (high.skips, 0);
    EXPECT_LE (high.highestFill, 640 + 3 * 256);

    auto flooded = simulate (0.0, 300.0, 6000);   // a burst after a stall: cut back once
    EXPECT_EQ (flooded.skips, 1);
    EXPECT_EQ (flooded.underruns, 0);
}

TEST (DriftController, AJitteryFillNeitherMovesTheRateNorRunsDry)
{
    for (auto drift : { 0.0, 100e-6 })
    {
        SCOPED_TRACE (drift);
        auto outcome = simulate (drift, 900.0, 640 - 256, 256, 256, 60.0);
        EXPECT_EQ (outcome.underruns, 0);
        EXPECT_LE (outcome.largestStep, 1);
        EXPECT_GE (outcome.lowestRate, 48000.0 / (1.0 + drift) - 48000.0 * 20e-6 - 1.0);
        EXPECT_LE (outcome.highestRate, 48000.0 / (1.0 + drift) + 48000.0 * 20e-6 + 1.0);
    }
}
