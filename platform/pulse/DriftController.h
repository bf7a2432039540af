#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Keeps the fill of the ring between capture and playback at its target by nudging the
// capture stream's rate, once a second, from the mean fill over that second. Inside a
// dead band of half a block the rate stays where the integral has put it, so equal clocks
// give an unchanged stream (no pitch change at all). Outside it, a proportional term
// removes an offset within seconds and the integral learns the clocks' difference,
// which real clocks keep within a few hundred parts per million. A ring that stays far
// too full even at its emptiest (after a long stall of the output) is cut back at once.
class DriftController
{
public:
    struct Decision
    {
        int captureRate = 0;     // whole hertz, as the server takes it
        int framesToSkip = 0;
    };

    void reset (double nominalRate, int blockFrames, int targetFrames) noexcept
    {
        nominal = nominalRate;
        block = blockFrames;
        target = targetFrames;
        integral = 0.0;
    }

    void setTarget (int targetFrames) noexcept { target = targetFrames; }
    int getTarget() const noexcept { return target; }

    Decision update (double meanFill, int minimumFill) noexcept
    {
        Decision decision;

        if (minimumFill > target + 4 * block)
        {
            decision.framesToSkip = minimumFill - target;
            decision.captureRate = (int) std::lround (nominal + integral);
            return decision;
        }

        auto error = meanFill - target;
        auto proportional = 0.0;

        if (std::abs (error) > block / 2)
        {
            proportional = std::clamp (-error / 4.0, -nominal * 0.002, nominal * 0.002);
            integral = std::clamp (integral - error / 60.0, -nominal * 0.0002, nominal * 0.0002);
        }

        decision.captureRate = (int) std::lround (nominal + integral + proportional);
        return decision;
    }

private:
    double nominal = 48000.0, integral = 0.0;
    int block = 256, target = 640;
};
