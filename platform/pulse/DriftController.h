#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Keeps the fill of the ring between capture and playback near its target by nudging the
// capture stream's rate, once a second, from the mean fill over that second.
//
// The clocks' drift is measured apart from the corrections: the fill minus what the rate
// changes added to it moves only with the drift, and its slope, fitted over up to four
// minutes, is the drift in frames a second (the jitter of the two streams' schedules
// averages out; a slope within three standard errors counts as none). The rate then
// heads for the rate that cancels the drift, plus a slow pull (over minutes) back to the
// band around the target, in steps of one hertz (about 20 ppm at 48 kHz), at most one a
// second, so a correction is never heard. Equal clocks give an unchanged stream. A ring
// that stays far too full even at its emptiest (after a long stall of the output) is cut
// back at once.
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
        rate = (int) std::lround (nominal);
        drift = 0.0;
        restartHistory();
    }

    void setTarget (int targetFrames) noexcept { target = targetFrames; }
    int getTarget() const noexcept { return target; }

    // The fill moved for another reason than the clocks (a stall, a dry ring, more
    // buffering): the fit starts afresh; the drift measured so far stays.
    void forgetHistory() noexcept { restartHistory(); }

    // The drift as measured, in frames a second (capture faster: positive).
    double getDrift() const noexcept { return drift; }

    Decision update (double meanFill, int minimumFill) noexcept
    {
        Decision decision;

        if (minimumFill > target + 4 * block)
        {
            decision.framesToSkip = minimumFill - target;
            decision.captureRate = rate;
            restartHistory();
            return decision;
        }

        const auto error = meanFill - target;

        // Far from the target the fill is recovering from something else than drift, and
        // after a start or a stall it settles for a while: neither goes into the fit.
        if (std::abs (error) > 4.0 * block)
        {
            restartHistory();
        }
        else if (settling > 0)
        {
            --settling;
        }
        else
        {
            // The second just measured ran at the rate set last time.
            if (history > 0)
                applied += rate - std::lround (nominal);

            uncorrected[(size_t) (history % window)] = meanFill - applied;
            ++history;
        }

        if (history >= minimumHistory)
        {
            double slope = 0, standardError = 0;
            fit (slope, standardError);

            if (std::abs (slope) > 3.0 * standardError)
                drift = slope;
        }

        const auto outside = error - std::clamp (error, -block / 2.0, 2.0 * block);
        const auto limit = nominal * 0.001;
        const auto wanted = std::clamp (nominal - drift - outside / 300.0, nominal - limit, nominal + limit);

        if (wanted > rate + 0.75)
            ++rate;
        else if (wanted < rate - 0.75)
            --rate;

        decision.captureRate = rate;
        return decision;
    }

private:
    static constexpr int window = 240;           // seconds the drift is fitted over
    static constexpr int minimumHistory = 30;    // seconds before a fit counts
    static constexpr int settlingSeconds = 20;   // left out after a start or a stall

    void restartHistory() noexcept
    {
        history = 0;
        applied = 0.0;
        settling = settlingSeconds;
    }

    void fit (double& slope, double& standardError) const noexcept
    {
        const auto count = (int) std::min<long> (history, window);
        double sumT = 0, sumY = 0, sumTT = 0, sumTY = 0;

        for (int i = 0; i < count; ++i)
        {
            const double t = i;
            const auto y = uncorrected[(size_t) ((history - count + i) % window)];
            sumT += t;
            sumY += y;
            sumTT += t * t;
            sumTY += t * y;
        }

        const auto spread = sumTT - sumT * sumT / count;
        slope = spread > 0 ? (sumTY - sumT * sumY / count) / spread : 0.0;
        const auto intercept = (sumY - slope * sumT) / count;
        double residuals = 0;

        for (int i = 0; i < count; ++i)
        {
            const auto y = uncorrected[(size_t) ((history - count + i) % window)];
            const auto r = y - (intercept + slope * i);
            residuals += r * r;
        }

        standardError = (count > 2 && spread > 0) ? std::sqrt (residuals / (count - 2) / spread) : 1.0e9;
    }

    double nominal = 48000.0, drift = 0.0, applied = 0.0;
    double uncorrected[window] {};
    long history = 0;
    int settling = settlingSeconds;
    int block = 256, target = 640, rate = 48000;
};
