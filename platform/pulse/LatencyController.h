#pragma once

#include <algorithm>
#include <cmath>

// Holds the latency of a capture-to-playback path on its target by setting the capture
// stream's rate, once a period (a second), from the mean latency measured over it.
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
// is and then walked back to the target, and the rate is offset by that pace (the frames a
// second it takes away or adds), so the tracking loop sees no error and learns nothing wrong
// from it. The pace is the quickest the rate's bounds allow, as the server's own loopback
// bounds its rate: the rate as a whole stays within 1 % of the nominal rate and changes by
// at most 0.2 % a period, and the pace eases out so that it ends on the target. At 48 kHz
// that takes up to 480 frames (10 ms) a second away: 40 ms too many are gone in about 9 s.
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
        rate = appliedRate = (int) std::lround (nominal);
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

    // What the return still takes away (positive) or adds while it eases out from its pace
    // now, in frames.
    double getStoppingDistance() const noexcept
    {
        const auto pace = std::abs (offset), step = maxStep();
        return std::copysign (pace * pace / (2.0 * step) + pace / 2.0, offset);
    }

    // The rate's bounds: the range about the nominal rate, and the most it changes a period.
    static constexpr double rangeRelative = 0.01, stepRelative = 0.002;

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
        const auto far = std::abs (meanLatency - (setPoint + offset / 2.0));

        if ((afterDisturbance && far > recentre) || far > 2 * recentre)
        {
            setPoint = meanLatency - offset / 2.0;
            restart();
            settling = 0;
        }

        afterDisturbance = false;

        // The set point is where the latency should be at the end of the period; over the
        // period the return's pace moved it there from half its pace higher, on the mean.
        trackingLoop (meanLatency - (setPoint + offset / 2.0));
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
    static constexpr int settlingPeriods = 0;

    double limit() const noexcept { return nominal * rangeRelative; }
    // Less the tracking loop's hertz, so the rate as a whole keeps to its bound.
    double maxStep() const noexcept { return std::max (1.0, std::floor (nominal * stepRelative) - 1.0); }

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
        const auto step = maxStep();

        // Within what a period at the least pace would take away, the set point is home.
        if (std::abs (distance) < 1.0 && std::abs (offset) <= step)
        {
            setPoint = target;
            distance = 0.0;
        }

        // The quickest pace from which easing out a step a period still ends at the target
        // (d = v^2 / 2s + v / 2, solved for v), as far as the rate's range leaves room beside
        // the tracking loop's rate, and never past the target in one period.
        const auto quickest = step * (std::sqrt (2.0 * std::abs (distance) / step + 0.25) - 0.5);
        const auto upper = std::max (0.0, nominal + limit() - rate), lower = std::max (0.0, rate - (nominal - limit()));
        auto wanted = std::copysign (std::min (quickest, std::abs (distance)), distance);
        wanted = std::clamp (wanted, offset - step, offset + step);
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
