#pragma once

#include <algorithm>
#include <cmath>

// Holds the latency of a capture-to-playback path on its target by setting the capture
// stream's rate, once a period (a second), from the mean latency measured over it.
//
// The loop: the latency's error, smoothed over a few periods and with a dead band of the
// measurement's own jitter, drives a proportional-integral controller in incremental form,
// whose state is the rate itself: it learns the clocks' drift (equal clocks leave the rate
// untouched), keeps it through a re-centring, and cannot wind up while the rate catches up.
// Tuned as a critically damped second-order loop whose natural period starts at a minute
// (to learn a large drift quickly) and widens to three: a drift of 100 ppm appearing at once
// moves the latency by about a millisecond beyond the dead band. The rate moves in whole
// hertz, as the server takes it, by at most one hertz a period (about 21 ppm at 48 kHz), so
// a correction is never heard; it never leaves 0.1 % of the nominal rate.
//
// Far off the target (after a stall of the machine, or a start) the latency is re-centred
// at once instead: the caller drops the surplus (or holds back to rebuild the shortfall)
// once, and the loop carries on from the drift learnt so far.
class LatencyController
{
public:
    struct Decision
    {
        int captureRate = 0;      // whole hertz
        int framesToDrop = 0;     // re-centre: drop this many frames once
        int framesToInsert = 0;   // re-centre: hold back until this many more frames are buffered
    };

    // deadband: the measurement's jitter, in frames; recentre: how far off the target the
    // latency is re-centred rather than steered back.
    void reset (double nominalRate, int targetFrames, int deadbandFrames, int recentreFrames) noexcept
    {
        nominal = nominalRate;
        target = targetFrames;
        deadband = std::max (1, deadbandFrames);
        recentre = std::max (2 * deadband, recentreFrames);
        rate = (int) std::lround (nominal);
        command = nominal;
        loopPeriod = startPeriod;
        restart();
    }

    void setTarget (int targetFrames) noexcept { target = targetFrames; }
    int getTarget() const noexcept { return target; }
    int getRate() const noexcept { return rate; }

    // The latency moved for another reason than the clocks (a stall, a dropout, a change of
    // buffering): the smoothing starts afresh after a period left out; the drift learnt stays.
    void disturbed() noexcept { restart(); }

    // The drift learnt, in hertz of capture rate (capture faster: positive).
    double getDrift() const noexcept { return nominal - command; }

    Decision update (double meanLatency) noexcept
    {
        Decision decision;
        decision.captureRate = rate;

        const auto error = meanLatency - target;

        if (settling > 0)
        {
            --settling;
            return decision;
        }

        if (std::abs (error) > recentre)
        {
            auto amount = (int) std::lround (std::abs (error));
            (error > 0 ? decision.framesToDrop : decision.framesToInsert) = amount;
            restart();
            return decision;
        }

        smoothed = primed ? smoothed + smoothing * (error - smoothed) : error;

        // Inside the dead band the latency is as good as the measurement can tell.
        const auto outside = smoothed - std::clamp (smoothed, -(double) deadband, (double) deadband);

        if (! primed)
            previous = outside;

        primed = true;

        // Wide at first, to learn a large drift quickly, then narrowing to the steady loop.
        const auto frequency = 2.0 * pi / loopPeriod;
        loopPeriod = std::min (loopPeriod * narrowing, steadyPeriod);

        // The controller in its incremental form: the command is the rate itself, so what
        // it learnt of the drift stays in it through a re-centring, and it cannot wind up
        // while the rate, a hertz at a time, catches up with it.
        const auto limit = nominal * 0.001;
        command -= 2.0 * frequency * (outside - previous) + frequency * frequency * outside;
        command = std::clamp (command, nominal - limit, nominal + limit);
        previous = outside;

        // Whole hertz with a little hysteresis, one at a time.
        if (command > rate + 0.75)
            ++rate;
        else if (command < rate - 0.75)
            --rate;

        command = std::clamp (command, rate - 1.5, rate + 1.5);
        decision.captureRate = rate;
        return decision;
    }

private:
    // In periods (seconds): the loop's natural period, critically damped, from the start
    // and steady.
    static constexpr double pi = 3.14159265358979;
    static constexpr double startPeriod = 60.0, steadyPeriod = 180.0, narrowing = 1.02;
    static constexpr double smoothing = 0.3;
    static constexpr int settlingPeriods = 1;

    void restart() noexcept
    {
        smoothed = 0.0;
        primed = false;
        settling = settlingPeriods;
    }

    double nominal = 48000.0, command = 48000.0, smoothed = 0.0, previous = 0.0, loopPeriod = startPeriod;
    int target = 0, deadband = 1, recentre = 2, rate = 48000, settling = settlingPeriods;
    bool primed = false;
};
