#pragma once

#include "LatencyController.h"

#include <algorithm>
#include <cmath>

// Where the latency of a capture-to-playback path is held, and how it gets back there, decided
// once a second from what the second showed. Three means, in this order:
//
// - The target. It is taken from the first clean second after the start (the streams' sizes
//   make it; what the start's own dropouts left beyond them is skipped as below, so the start
//   is on its target within a second of that). A machine that runs the output dry again and again needs more in flight to
//   carry it over: three seconds with a dropout within ten raise the target by 5 ms, up to
//   20 ms; a minute without one lowers it again by 5 ms.
// - The skip. A stall of the server or of the machine leaves its whole length in flight at
//   once (the server's gap; nothing was dropped). Beyond 50 ms over the target it is taken
//   out of the input at once, in one skip faded over 5 ms, so the latency is back on its
//   target within a second or two rather than after a minute of a bent pitch. Audio is left
//   out on purpose: the stall has already cost it its timing. Rare, and counted.
// - The rate (LatencyController): the clocks' drift, and whatever is left beyond or short of
//   the target, within 1 % of the nominal rate and by at most 0.2 % a second.
//
// Nothing here inserts silence or repeats a frame: a latency short of the target is made up
// by the rate alone.
class LatencyPolicy
{
public:
    static constexpr double skipBeyondSeconds = 0.050, fadeSeconds = 0.005;
    static constexpr double raiseStepSeconds = 0.005, raiseCeilingSeconds = 0.020;
    static constexpr int dropoutsToRaise = 3, dropoutWindowSeconds = 10, lowerAfterSeconds = 60;

    struct Sizes
    {
        double nominalRate = 48000.0;
        int expectedTarget = 0;    // frames in flight the streams' sizes make
        int adoptBelow = 0;        // a first measurement this far below the expected target,
        int adoptAbove = 0;        // or this far above, is taken as the target as it is
        int deadband = 1;          // the measurement's jitter, frames
        int recentre = 2;          // how far off the rate's return takes over, frames
        int baseQueue = 0;         // the output's queue at the server on the target, frames
        int queueStep = 1;         // the queue changes in whole steps of this (the server's request)
    };

    // What a second showed. The latency is the frames in flight, time-weighted over the
    // second (negative: nothing measured) and since its last dropout or stall (negative: too
    // short a stretch to tell, a quarter of a second at least, or none).
    struct Second
    {
        bool dropout = false;       // the output ran dry at the server in it
        bool stalled = false;       // no stream event for several blocks in it
        double meanLatency = -1.0;
        double recentLatency = -1.0;
        int skippable = 0;          // frames the input holds beyond what it needs now
    };

    struct Decision
    {
        int captureRate = 0;        // hertz
        int skipFrames = 0;         // to leave out of the input now, faded
        int queueFrames = 0;        // the output's queue at the server from now on (0: as it is)
    };

    void reset (const Sizes& newSizes) noexcept
    {
        sizes = newSizes;
        controller.reset (sizes.nominalRate, 0, sizes.deadband, sizes.recentre);
        baseTarget = 0;
        raise = 0;
        adopted = false;
        second = 0;
        quietSeconds = 0;
        for (auto& d : dropouts)
            d = noDropout;
        skips = 0;
        skippedFrames = 0;
    }

    Decision update (const Second& s) noexcept
    {
        auto decision = decide (s);

        // Where the latency beyond the target's sizes waits: in the output's queue at the
        // server, lengthened to hold it (the target's raise, and what the rate is still
        // bringing down, up to half the skip's threshold; more is for the skip, and stays in
        // the input where the skip reaches it). There it carries the output over the next late
        // block, where a machine that stalls once is likely to stall again; a stretch of
        // silence or a drop never comes of it (the input fills the room it makes, and what the
        // queue holds when it is shortened stays queued). Back on target, the queue is back at
        // the length the sizes and the raise make. Measured since the second's last
        // disturbance where it held one.
        const auto now = s.recentLatency >= 0.0 ? s.recentLatency : (s.dropout || s.stalled ? -1.0 : s.meanLatency);

        if (adopted && now >= 0.0)
        {
            const auto step = std::max (1, sizes.queueStep);
            decision.queueFrames = sizes.baseQueue + queuedBeyondBase (now - decision.skipFrames) / step * step;
        }

        return decision;
    }

private:
    Decision decide (const Second& s) noexcept
    {
        ++second;
        Decision decision;
        decision.captureRate = controller.getRate();

        const bool clean = ! s.dropout && ! s.stalled && s.meanLatency >= 0.0;

        // The first clean second sets the target; a dropout before it is the start's own.
        if (! adopted)
        {
            if (! clean)
                return decision;

            adopt (s.meanLatency);

            // The start's own dropouts (the streams starting, the machine busy) may have left
            // more in flight than the sizes make, none of it long heard: it is left out at
            // once, faded, as a stall's excess is, rather than bent away by the rate over
            // seconds.
            const auto frames = std::min ((int) std::floor (s.meanLatency - getTarget()), s.skippable);

            if (frames > sizes.adoptAbove && frames >= getFadeFrames())
            {
                decision.skipFrames = frames;
                ++skips;
                skippedFrames += frames;
                controller.disturbed();
                return decision;
            }
        }
        else
        {
            moveTarget (s.dropout);
        }

        // What is in flight now: since the last disturbance when the second held one.
        const auto now = s.recentLatency >= 0.0 ? s.recentLatency : (clean ? s.meanLatency : -1.0);

        if (now >= 0.0 && now - getTarget() > skipBeyondSeconds * sizes.nominalRate)
        {
            // All of the excess but what the rate's return takes away anyway as it eases out.
            const auto excess = now - getTarget() - std::max (0.0, controller.getStoppingDistance());
            const auto frames = std::min ((int) std::floor (excess), s.skippable);

            // Where the input holds little of the excess (the rest already waits in the
            // output's queue), a skip would cost audio for little: the rate takes it.
            if (frames >= std::max (getFadeFrames(), getSkipThreshold() / 2))
            {
                decision.skipFrames = frames;
                ++skips;
                skippedFrames += frames;
                controller.disturbed();
                return decision;
            }
        }

        if (clean)
            decision.captureRate = controller.update (s.meanLatency).captureRate;
        else
            controller.disturbed();

        return decision;
    }

public:
    bool hasTarget() const noexcept { return adopted; }
    int getTarget() const noexcept { return baseTarget + raise; }
    int getBaseTarget() const noexcept { return baseTarget; }
    int getRaise() const noexcept { return raise; }
    int getRate() const noexcept { return controller.getRate(); }
    int getSkipCount() const noexcept { return skips; }
    long long getSkippedFrames() const noexcept { return skippedFrames; }
    int getFadeFrames() const noexcept { return (int) std::lround (fadeSeconds * sizes.nominalRate); }
    int getSkipThreshold() const noexcept { return (int) std::lround (skipBeyondSeconds * sizes.nominalRate); }

private:
    // Of what is in flight beyond the base target now, the part the output's queue should hold:
    // the raise, and what the rate is still bringing down (up to half the skip's threshold).
    // More stays in the input, where a skip can reach it: so what a skip leaves beyond the
    // target is that half at most, which the rate takes back within seconds.
    int queuedBeyondBase (double latencyNow) const noexcept
    {
        const auto beyond = (int) std::lround (latencyNow) - baseTarget;
        return std::max (0, beyond <= raise + getSkipThreshold() / 2 ? beyond : raise);
    }

    static constexpr long long noDropout = -1000000;

    void adopt (double measured) noexcept
    {
        const auto frames = (int) std::lround (measured);
        baseTarget = frames >= sizes.expectedTarget - sizes.adoptBelow && frames <= sizes.expectedTarget + sizes.adoptAbove
                         ? frames : sizes.expectedTarget;
        adopted = true;
        controller.setTarget (getTarget());
    }

    void moveTarget (bool dropout) noexcept
    {
        const auto step = (int) std::lround (raiseStepSeconds * sizes.nominalRate);
        const auto ceiling = (int) std::lround (raiseCeilingSeconds * sizes.nominalRate);
        const auto before = raise;

        if (dropout)
        {
            quietSeconds = 0;

            for (int i = dropoutsToRaise - 1; i > 0; --i)
                dropouts[i] = dropouts[i - 1];

            dropouts[0] = second;

            if (second - dropouts[dropoutsToRaise - 1] < dropoutWindowSeconds)
            {
                raise = std::min (ceiling, raise + step);
                // The next raise takes as many dropouts again.
                for (auto& d : dropouts)
                    d = noDropout;
            }
        }
        else if (++quietSeconds >= lowerAfterSeconds)
        {
            quietSeconds = 0;
            raise = std::max (0, raise - step);
        }

        if (raise != before)
            controller.setTarget (getTarget());
    }

    Sizes sizes;
    LatencyController controller;
    int baseTarget = 0, raise = 0, quietSeconds = 0, skips = 0;
    long long second = 0, skippedFrames = 0;
    long long dropouts[dropoutsToRaise] {};
    bool adopted = false;
};
