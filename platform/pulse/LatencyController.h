#pragma once

#include <algorithm>
#include <cmath>

// Holds the latency of a capture-to-playback path on its target by setting the capture
// stream's rate, once a period (a second), from the mean latency measured over it. The rate
// is the only means: no frame is ever dropped or added to bring the latency back.
//
// Two parts add up to the rate.
//
// The tracking loop: the latency's error against a set point, smoothed over a few periods
// and with a dead band of the measurement's own jitter, drives a proportional-integral
// controller in incremental form, whose state is the rate itself: it learns the clocks'
// drift (equal clocks leave the rate untouched) and cannot wind up while the rate catches
// up. Tuned as a critically damped second-order loop whose natural period starts at a minute
// (to learn a large drift quickly) and widens to three. It moves in whole hertz, as the server
// takes it, by at most one hertz a period (about 21 ppm at 48 kHz).
//
// The return: when the latency is found far from the set point (after a stall or a dropout,
// which leave more in flight, or at a start), the set point is moved to where the latency
// is and then walked back to the target at a steady pace, and the rate is offset by that
// pace (the frames a second it takes away or adds), so the tracking loop sees no error and
// learns nothing wrong from it. The offset eases in and out by a few hertz a period, and
// the rate as a whole never leaves 0.1 % of the nominal rate: a pitch change of under two
// cents, in steps of a fraction of a cent. At 48 kHz that takes 48 frames (a millisecond)
// a second away at most: ten milliseconds too many are gone in about fifteen seconds.
class LatencyController
{
public:
    struct Decision
    {
        int captureRate = 0;      // whole hertz
    };

    // deadband: the measurement's jitter, in frames; recentre: how far off the set point the
    // latency is walked back by the return rather than steered by the tracking loop.
    void reset (double nominalRate, int targetFrames, int deadbandFrames, int recentreFrames) noexcept
    {
        nominal = nominalRate;
        target = targetFrames;
        setPoint = targetFrames;
        deadband = std::max (1, deadbandFrames);
        recentre = std::max (2 * deadband, recentreFrames);
        rate = (int) std::lround (nominal);
        command = nominal;
        offset = 0.0;
        loopPeriod = startPeriod;
        restart();
    }

    // A new target: the latency is walked over to it by the return.
    void setTarget (int targetFrames) noexcept { target = targetFrames; }
    int getTarget() const noexcept { return target; }
    int getRate() const noexcept { return appliedRate; }
    // Where the tracking loop holds the latency now: the target, or on the way back to it.
    double getSetPoint() const noexcept { return setPoint; }
    // The return's offset of the rate, in hertz (taking frames away: positive).
    double getReturnOffset() const noexcept { return offset; }

    // The latency moved for another reason than the clocks (a stall, a dropout, a change of
    // buffering): the smoothing starts afresh after a period left out; the drift learnt stays.
    void disturbed() noexcept { restart(); }

    // The drift learnt, in hertz of capture rate (capture faster: positive).
    double getDrift() const noexcept { return nominal - command; }

    Decision update (double meanLatency) noexcept
    {
        Decision decision;
        decision.captureRate = appliedRate;

        if (settling > 0)
        {
            --settling;
            return decision;
        }

        // Far off after a disturbance (or at the start), or further off than a drift takes
        // it: the set point jumps to the latency, and the return walks it back. A drift that
        // builds up slowly is the tracking loop's.
        const auto far = std::abs (meanLatency - setPoint);

        if ((afterDisturbance && far > recentre) || far > 2 * recentre)
        {
            setPoint = meanLatency;
            restart();
            settling = 0;
        }

        afterDisturbance = false;

        trackingLoop (meanLatency - setPoint);
        walkBack();

        decision.captureRate = appliedRate;
        return decision;
    }

private:
    // In periods (seconds): the loop's natural period, critically damped, from the start
    // and steady.
    static constexpr double pi = 3.14159265358979;
    static constexpr double startPeriod = 60.0, steadyPeriod = 180.0, narrowing = 1.02;
    static constexpr double smoothing = 0.3;
    static constexpr int settlingPeriods = 1;
    // The return: the remaining distance is covered with this time constant, in periods, as
    // far as the rate's range allows; the offset changes by at most this many hertz a period
    // (at 48 kHz, 125 ppm: a fifth of a cent).
    static constexpr double returnPeriods = 5.0;
    static constexpr double returnStepPerMille = 0.125;

    double limit() const noexcept { return nominal * 0.001; }

    void trackingLoop (double error) noexcept
    {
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
        // it learnt of the drift stays in it through a return, and it cannot wind up
        // while the rate, a hertz at a time, catches up with it.
        command -= 2.0 * frequency * (outside - previous) + frequency * frequency * outside;
        command = std::clamp (command, nominal - limit(), nominal + limit());
        previous = outside;

        // Whole hertz with a little hysteresis, one at a time.
        if (command > rate + 0.75)
            ++rate;
        else if (command < rate - 0.75)
            --rate;

        command = std::clamp (command, rate - 1.5, rate + 1.5);
    }

    // The return's offset for the next period, and the set point moved by what it takes away.
    void walkBack() noexcept
    {
        auto distance = setPoint - target;   // frames too many (positive) or too few

        // Within what the pace would still take away in a period, the set point is home.
        if (std::abs (distance) < returnPeriods)
        {
            setPoint = target;
            distance = 0.0;
        }

        const auto step = nominal * returnStepPerMille / 1000.0;

        // As far as the rate's range leaves room beside the tracking loop's rate, and never
        // past the target.
        const auto upper = std::max (0.0, nominal + limit() - rate), lower = std::max (0.0, rate - (nominal - limit()));
        auto wanted = std::clamp (distance / returnPeriods, -upper, lower);
        wanted = std::clamp (std::clamp (wanted, offset - step, offset + step), -std::abs (distance), std::abs (distance));
        offset = std::trunc (std::clamp (wanted, -upper, lower));

        setPoint -= offset;
        appliedRate = rate - (int) offset;
    }

    void restart() noexcept
    {
        afterDisturbance = true;
        smoothed = 0.0;
        primed = false;
        settling = settlingPeriods;
    }

    double nominal = 48000.0, command = 48000.0, smoothed = 0.0, previous = 0.0, loopPeriod = startPeriod;
    double setPoint = 0.0, offset = 0.0;
    int target = 0, deadband = 1, recentre = 2, rate = 48000, appliedRate = 48000, settling = settlingPeriods;
    bool primed = false, afterDisturbance = true;
};
