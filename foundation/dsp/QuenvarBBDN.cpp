/*
 * Turns down spectral content that lies under a frequency-dependent threshold, using windowed
 * Fourier frames and overlap-add. Interleaved samples gather hop by hop in each channel's input
 * buffer; a full hop goes through finishHop and processFrame, and the result is played during the
 * following hop. Setters edit config, recompute the parts that depend on the change and publish a
 * copy, which the processing side acquires only in reset or at the start of a hop. Learn counts,
 * spectra and the two switches travel through atomics instead. gainCurve and framePower are
 * scratch shared by the channels, so channels must be processed one after another.
 */
#include "QuenvarBBDN.h"

#include "RealFftPlans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <mutex>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int maxFrameLength = BbdnFrameConfig::maxFftSize / 2;
constexpr int maxBins = BbdnFrameConfig::maxBins;
// Number of frames after which the learned mean stops gaining weight and turns into a slow
// exponential average.
constexpr int learnLimit = 100000;
constexpr float highestDesignRate = 384000.0f;   // 0.5 Bark then gives exactly 69 bands
constexpr float lowestDesignRate = 1000.0f;
constexpr float narrowestBandwidth = 0.5f;
constexpr float widestBandwidth = 35.0f;
constexpr float highestBark = 35.0f;

// A threshold stays a finite, normal float with a finite reciprocal.
constexpr float thresholdDbLimit = 370.0f;
// Wide enough for any curve value that survives the later threshold clamp, and finite, so an
// infinite input cannot reach the spline.
constexpr float curveDbLimit = 1000.0f;

// Natural cubic spline (second derivative zero at both ends), one cubic per segment,
// evaluated with the highest segment whose knot is at or below x; the first segment
// serves everything below and the last everything above.
struct NaturalCubicSpline
{
    static constexpr int maxKnots = 36;

    struct Segment
    {
        double knot, a0, a1, a2, a3;
    };

    Segment segments[maxKnots - 1] {};
    int count = 0;

    // Knots must be strictly increasing, because every step divides by their spacing. With two
    // knots the loops over inner knots do nothing and the result is a straight line. Knots beyond
    // maxKnots are ignored.
    void fit (const double* x, const double* y, int knots)
    {
        count = std::max (0, std::min (knots, maxKnots) - 1);
        if (count == 0)
            return;

        // m holds the second derivatives. Its zero initialisation supplies the natural end
        // conditions, since m[0] and m[count] are never written.
        double h[maxKnots], m[maxKnots] {}, c[maxKnots], d[maxKnots];
        for (int i = 0; i < count; ++i)
            h[i] = x[i + 1] - x[i];

        // Tridiagonal system for the inner second derivatives (Thomas algorithm).
        for (int i = 1; i < count; ++i)
        {
            const double diag = 2.0 * (h[i - 1] + h[i]);
            const double rhs = 6.0 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
            const double lower = i > 1 ? h[i - 1] : 0.0;
            // The diagonal is twice the sum of both neighbouring spacings, so it outweighs the
            // off-diagonal terms and elimination needs no pivoting.
            const double denom = diag - lower * (i > 1 ? c[i - 1] : 0.0);
            c[i] = h[i] / denom;
            d[i] = (rhs - lower * (i > 1 ? d[i - 1] : 0.0)) / denom;
        }
        for (int i = count - 1; i >= 1; --i)
            m[i] = d[i] - (i < count - 1 ? c[i] * m[i + 1] : 0.0);

        for (int i = 0; i < count; ++i)
        {
            auto& s = segments[i];
            s.knot = x[i];
            s.a0 = y[i];
            // Slope at the left knot: the chord's slope corrected for the curvature at both ends,
            // which makes the cubic reach y[i + 1] exactly.
            s.a1 = (y[i + 1] - y[i]) / h[i] - h[i] * (2.0 * m[i] + m[i + 1]) / 6.0;
            s.a2 = m[i] / 2.0;
            s.a3 = (m[i + 1] - m[i]) / (6.0 * h[i]);
        }
    }

    // Needs a previous fit with at least two knots, because the search starts at segment count -
    // 1. For barkToHz at 2.5 it stops at the segment with knot 2 and evaluates the cubic at t =
    // 0.5.
    double operator() (double x) const
    {
        int i = count - 1;
        while (i > 0 && segments[i].knot > x)
            --i;
        const auto& s = segments[i];
        const double t = x - s.knot;
        return s.a0 + t * (s.a1 + t * (s.a2 + t * s.a3));
    }
};

// Critical-band edges: the frequency at Bark 0 .. 35.
constexpr double barkKnotHz[36] = {
    0, 50, 150, 250, 350, 450, 570, 700, 840, 1000, 1170, 1370, 1600, 1850, 2150, 2500, 2900, 3400,
    4000, 4800, 5800, 7000, 8500, 10500, 13500, 17400, 22500, 29000, 37400, 48300, 62300, 80300,
    103500, 133400, 172000, 221700
};

// Starting threshold in dB at each whole Bark number from 0 to 35, before the offset is added.
constexpr float defaultCurveDb[QuenvarBBDN::curvePoints] = {
    -10, -12, -15, -18, -20, -22, -25, -28, -30, -33, -35, -37, -39, -41, -43, -44, -45, -46,
    -47, -48, -50, -51, -52, -53, -54, -55, -56, -57, -58, -59, -60, -60, -60, -60, -60, -60
};

struct SharedTables
{
    double hann[2048];
    float ramp[TransitionRamp::maxLength];
    NaturalCubicSpline barkToHz;
    NaturalCubicSpline hzToBark;
};

// The static is built once, even when several threads arrive together. The constructor calls this
// first, so the trigonometry and the spline fits do not run inside audio processing.
const SharedTables& sharedTables()
{
    static const SharedTables tables = []
    {
        SharedTables t;
        // The periodic form, with 2048 rather than 2047 in the divisor, makes hann[k] + hann[k +
        // 1024] equal 1. Frames that advance by half a window therefore sum back to the input
        // without a synthesis window.
        for (int k = 0; k < 2048; ++k)
            t.hann[k] = 0.5 * (1.0 - std::cos (2.0 * pi * k / 2048.0));

        for (int k = 0; k < TransitionRamp::maxLength; ++k)
        {
            // The curve satisfies s(x) + s(1 - x) = 1. Over twenty points, entries k and 19 - k
            // sum to one, so the falling edge of one band and the rising edge of the next cancel
            // out when both have the same gain.
            const double x = (k + 1) / 21.0;
            t.ramp[k] = (float) (x - std::sin (2.0 * pi * x) / (2.0 * pi));
        }

        double bark[36];
        for (int k = 0; k < 36; ++k)
            bark[k] = k;
        t.barkToHz.fit (bark, barkKnotHz, 36);
        // A separate fit with the axes swapped, not an exact inverse: the two splines are sure to
        // undo each other only at the knots.
        t.hzToBark.fit (barkKnotHz, bark, 36);
        return t;
    }();
    return tables;
}

// Truncates like a cast, without the undefined behaviour of casting huge values.
int toSwitch (float v)
{
    // Values between -1 and 1 truncate to 0 and so count as off.
    return (int) std::clamp (v, -1.0e9f, 1.0e9f);
}

double barkToHz (double bark) { return sharedTables().barkToHz (bark); }
double hzToBark (double hz) { return sharedTables().hzToBark (hz); }
}

// The 64-byte alignment matters for timeBuffer and spectrum: FFTW's new-array execute calls
// require arrays aligned like those used for planning, unless the plan was made for unaligned
// data.
struct alignas(64) QuenvarBBDN::BbdnChannelState
{
    // Negative means learning is off; otherwise the number of frames already averaged into
    // noiseEstimate, held at learnLimit.
    std::atomic<int> learnCount;
    // The last H entries do double duty: they hold finished output waiting to be played, and each
    // sample played is replaced by the new input sample.
    alignas(64) double input[maxFrameLength + maxFrameLength / 2];   // L + H, oldest first
    alignas(64) double output[BbdnFrameConfig::maxFftSize];         // overlap-add accumulator
    alignas(64) double timeBuffer[BbdnFrameConfig::maxFftSize];
    alignas(64) double spectrum[maxBins][2];
    // Read by getData on the message thread while the audio thread writes them.
    std::atomic<double> noiseEstimate[maxBins];
    std::atomic<double> power[maxBins];

    // Also ends learning and discards the learned noise, because the count goes to -1 and the
    // estimate to zero.
    void clear()
    {
        learnCount.store (-1, std::memory_order_relaxed);
        std::fill (std::begin (input), std::end (input), 0.0);
        std::fill (std::begin (output), std::end (output), 0.0);
        std::fill (std::begin (timeBuffer), std::end (timeBuffer), 0.0);
        std::memset (spectrum, 0, sizeof (spectrum));
        for (int k = 0; k < maxBins; ++k)
        {
            noiseEstimate[k].store (0.0, std::memory_order_relaxed);
            power[k].store (0.0, std::memory_order_relaxed);
        }
    }
};

static_assert (std::atomic<double>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
               "the spectra are shared with the message thread through plain atomics");

QuenvarBBDN::QuenvarBBDN (int channelCount)
    : numChannels (std::max (0, channelCount))
{
    velmor::prepareRealFftPlans();
    const auto& tables = sharedTables();

    std::copy (std::begin (defaultCurveDb), std::end (defaultCurveDb), curveDb);
    std::copy (std::begin (tables.ramp), std::end (tables.ramp), config.ramp.values);
    config.ramp.length = TransitionRamp::maxLength;

    // Geometry comes first because the layout and the thresholds read its bin width, bin count and
    // validity flag. The handoff must hold a finished config before reset acquires from it.
    computeGeometry (44100.0f);
    computeGains();
    computeBandLayout();
    computeThresholds();
    handoff.initialise (config);

    // These arrays are allocated without initial values, so reset has to follow before any of them
    // is read.
    states.reset (new BbdnChannelState[(size_t) numChannels]);
    gainCurve.reset (new double[maxBins]);
    framePower.reset (new double[maxBins]);
    reset();
}

// Defaulted here, where BbdnChannelState is a complete type, so that its array can be deleted.
QuenvarBBDN::~QuenvarBBDN() = default;

void QuenvarBBDN::setSampleRate (float sampleRate)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0f)
        return;

    // The gains do not depend on the sample rate and stay as they are. A rate outside the design
    // range is still published; audio then passes through delayed but unprocessed.
    computeGeometry (sampleRate);
    computeBandLayout();
    computeThresholds();
    publishConfig();
}

void QuenvarBBDN::reset()
{
    velmor::prepareRealFftPlans();
    for (int c = 0; c < numChannels; ++c)
        states[c].clear();
    std::fill (gainCurve.get(), gainCurve.get() + maxBins, 0.0);
    std::fill (framePower.get(), framePower.get() + maxBins, 0.0);
    hopPosition = 0;
    active = &handoff.acquire();
}

int QuenvarBBDN::getLatency()
{
    // A sample waits L = N/2 in the history and one hop H = N/4 before it is played. That makes
    // 1536 samples at N = 2048 and 3072 at N = 4096.
    return config.fftSize * 3 / 4;
}

// The threshold curve reads curvePoints values from the pointer; the other parameters read one.
// NaN is ignored, for the curve point by point, while infinities are clamped for all but the two
// switches, which ignore them.
void QuenvarBBDN::setParameter (int index, const float* value)
{
    if (value == nullptr)
        return;

    const float v = value[0];
    switch (index)
    {
        case bypassParameter:
            if (std::isfinite (v))
                bypass.store (toSwitch (v), std::memory_order_relaxed);
            break;

        case differenceParameter:
            if (std::isfinite (v))
                difference.store (toSwitch (v), std::memory_order_relaxed);
            break;

        case thresholdCurveParameter:
            for (int k = 0; k < curvePoints; ++k)
                if (! std::isnan (value[k]))
                    curveDb[k] = std::clamp (value[k], -curveDbLimit, curveDbLimit);
            computeThresholds();
            publishConfig();
            break;

        case stopLearningParameter:
        case startLearningParameter:
            // Starting writes 0, so the next frame gets weight 1 and replaces the old estimate
            // completely. Stopping keeps the estimate for getData.
            for (int c = 0; c < numChannels; ++c)
                states[c].learnCount.store (index == startLearningParameter ? 0 : -1, std::memory_order_relaxed);
            break;

        case thresholdOffsetParameter:
            if (std::isnan (v))
                return;
            thresholdDb = std::clamp (v, -curveDbLimit, curveDbLimit);
            computeThresholds();
            publishConfig();
            break;

        case sharpnessParameter:
        case attenuationParameter:
            if (std::isnan (v))
                return;
            // Bounds keep the gain law finite: a negative sharpness divides zero by zero
            // for silent bands, a huge one overflows the single-precision power.
            if (index == sharpnessParameter)
                sharpness = std::clamp (v, 0.0f, 40.0f);
            else
                attenuationDb = std::clamp (v, -300.0f, 300.0f);
            computeGains();
            publishConfig();
            break;

        case bandwidthParameter:
            if (std::isnan (v))
                return;
            bandwidth = std::clamp (v, narrowestBandwidth, widestBandwidth);
            computeBandLayout();
            publishConfig();
            break;

        case lfCutoffParameter:
        case hfCutoffParameter:
            if (std::isnan (v))
                return;
            (index == lfCutoffParameter ? lfCutoffHz : hfCutoffHz) = std::clamp (v, 0.0f, 1.0e7f);
            computeBandLayout();
            publishConfig();
            break;

        default:
            break;
    }
}

// The caller provides the room: one int32 for the bin count, B + 1 floats for a spectrum and
// curvePoints floats for the Bark estimate. Spectra are summed over the channels, not averaged.
void QuenvarBBDN::getData (int index, void* out)
{
    if (out == nullptr)
        return;

    const int B = config.numBins;
    switch (index)
    {
        case binCountData:
        {
            const int32_t count = B + 1;
            std::memcpy (out, &count, sizeof (count));
            break;
        }

        case noiseSpectrumData:
        case powerSpectrumData:
        {
            auto* result = static_cast<float*> (out);
            for (int k = 0; k <= B; ++k)
            {
                float sum = 0.0f;
                for (int c = 0; c < numChannels; ++c)
                {
                    const auto& source = index == noiseSpectrumData ? states[c].noiseEstimate : states[c].power;
                    sum += (float) source[k].load (std::memory_order_relaxed);
                }
                result[k] = sum;
            }
            // Learning covers only the bins below Nyquist, so this entry is reported as zero.
            if (index == noiseSpectrumData)
                result[B] = 0.0f;
            break;
        }

        case barkEstimateData:
        {
            // Point i averages the estimate from Bark i - 0.5 to i + 0.5 (point 0 from 0 Hz).
            float estimate[maxBins];
            for (int k = 0; k <= B; ++k)
            {
                float sum = 0.0f;
                for (int c = 0; c < numChannels; ++c)
                    sum += (float) states[c].noiseEstimate[k].load (std::memory_order_relaxed);
                estimate[k] = sum;
            }
            estimate[B] = 0.0f;

            auto* result = static_cast<float*> (out);
            const float invWidth = 1.0f / config.binWidth;
            const int channels = std::max (1, numChannels);
            int start = 0, points = 0;
            while (start < B + 1 && points < curvePoints)
            {
                int end = (int) std::rint ((float) barkToHz (points + 0.5) * invWidth);
                // At low frequencies a half-Bark step can be narrower than a bin. Taking at least
                // one bin keeps the loop advancing and the mean's divisor above zero.
                end = std::max (end, start + 1);
                end = std::min (end, B + 1);
                // The final point takes all remaining bins, however wide that makes it.
                if (points == curvePoints - 1)
                    end = B + 1;

                float sum = 0.0f;
                for (int k = start; k < end; ++k)
                    sum += estimate[k];
                const float mean = sum / (float) ((end - start) * channels);
                // The 12.5 dB added here is subtracted again in computeThresholds. With a zero
                // offset, a point sent back as the threshold curve therefore puts the threshold at
                // the mean noise power. A mean of zero gives minus infinity, which setParameter
                // clamps.
                result[points++] = 10.0f * std::log10 (mean) + 12.5f;
                start = end;
            }
            // The loop above has written at least one point, since there is always a bin 0, so the
            // last value can be repeated.
            for (int i = points; i < curvePoints; ++i)
                result[i] = result[points - 1];
            break;
        }

        default:
            break;
    }
}

void QuenvarBBDN::processFloat (const float* in, float* out, int frameCount)
{
    processInterleaved (in, out, frameCount);
}

void QuenvarBBDN::processDouble (const double* in, double* out, int frameCount)
{
    processInterleaved (in, out, frameCount);
}

template <typename Sample>
void QuenvarBBDN::processInterleaved (const Sample* in, Sample* out, int frameCount)
{
    if (frameCount <= 0 || in == nullptr || out == nullptr || numChannels == 0)
        return;

    int done = 0;
    while (done < frameCount)
    {
        // A new config is taken only between hops, because H and L must stay constant while slot
        // positions are being filled.
        if (hopPosition == 0)
            active = &handoff.acquire();

        const int H = active->hopSize;
        const int L = active->frameLength;
        // Stops at whichever ends first, the hop or the caller's block. With H = 512, a block of
        // 700 starting at position 0 runs as 512 and then 188 samples.
        const int chunk = std::min (H - hopPosition, frameCount - done);

        for (int c = 0; c < numChannels; ++c)
        {
            double* slot = states[c].input + L + hopPosition;
            const Sample* src = in + (size_t) done * (size_t) numChannels + c;
            Sample* dst = out + (size_t) done * (size_t) numChannels + c;
            for (int j = 0; j < chunk; ++j)
            {
                // The input is read before the output is written, so in and out may be the same
                // buffer.
                const double x = (double) src[(size_t) j * (size_t) numChannels];
                dst[(size_t) j * (size_t) numChannels] = (Sample) slot[j];
                slot[j] = x;
            }
        }

        hopPosition += chunk;
        done += chunk;

        if (hopPosition == H)
        {
            for (int c = 0; c < numChannels; ++c)
                finishHop (states[c], *active);
            hopPosition = 0;
        }
    }
}

void QuenvarBBDN::finishHop (BbdnChannelState& state, const BbdnFrameConfig& cfg)
{
    const int H = cfg.hopSize;
    const int L = cfg.frameLength;
    const auto* plans = velmor::realFftPlans (cfg.fftSize);
    const bool processed = cfg.designValid && plans != nullptr;

    // Runs even when bypassed, so that learning, the power display and the overlap-add tail stay
    // current and processing can resume without a gap.
    if (processed)
        processFrame (state, cfg);

    // input[0..H) is the oldest hop and lines up in time with output[0..H), so bypass keeps the
    // same latency and the difference subtracts matching samples.
    if (! processed || bypass.load (std::memory_order_relaxed) != 0)
        std::copy (state.input, state.input + H, state.output);
    else if (difference.load (std::memory_order_relaxed) != 0)
        for (int i = 0; i < H; ++i)
            state.output[i] -= state.input[i];

    // The history must move down before the finished hop is stored, because the newest input still
    // occupies the slots that the output is about to take.
    std::memmove (state.input, state.input + H, sizeof (double) * (size_t) L);
    std::copy (state.output, state.output + H, state.input + L);
}

void QuenvarBBDN::processFrame (BbdnChannelState& state, const BbdnFrameConfig& cfg)
{
    const int N = cfg.fftSize;
    const int B = cfg.numBins;
    const int L = cfg.frameLength;
    const int H = cfg.hopSize;
    const int lead = cfg.leadingZeros;
    const int stride = cfg.windowStride;
    const auto* plans = velmor::realFftPlans (N);
    const double* hann = sharedTables().hann;

    double* t = state.timeBuffer;
    std::fill (t, t + lead, 0.0);
    for (int i = 0; i < L; ++i)
        t[lead + i] = state.input[lead + i] * hann[i * stride];
    std::fill (t + lead + L, t + N, 0.0);

    fftw_complex* spectrum = state.spectrum;
    fftw_execute_dft_r2c (plans->forward, t, spectrum);

    // With S_k = 2 X_k / N: P_k = |S_k|^2, and a quarter of S^2 at DC and Nyquist.
    double* P = framePower.get();
    const double invN2 = 1.0 / ((double) N * (double) N);
    P[0] = spectrum[0][0] * spectrum[0][0] * invN2;
    P[B] = spectrum[B][0] * spectrum[B][0] * invN2;
    for (int k = 1; k < B; ++k)
        P[k] = 4.0 * (spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]) * invN2;
    for (int k = 0; k <= B; ++k)
        state.power[k].store (P[k], std::memory_order_relaxed);

    // The message thread may start or stop learning at any moment: take the next count
    // only if nobody changed it meanwhile.
    int count = state.learnCount.load (std::memory_order_relaxed);
    while (count >= 0)
    {
        // Weight 1/next yields a plain running mean: the first frame counts fully, the second by
        // half. At the limit it stays at 1/100000.
        const int next = count < learnLimit ? count + 1 : count;
        // A failed exchange reloads count. If learning was stopped meanwhile, count is now
        // negative and the loop ends without touching the estimate.
        if (state.learnCount.compare_exchange_weak (count, next, std::memory_order_relaxed))
        {
            const double weight = 1.0 / next;
            for (int k = 0; k < B; ++k)
            {
                const double old = state.noiseEstimate[k].load (std::memory_order_relaxed);
                state.noiseEstimate[k].store (old + (P[k] - old) * weight, std::memory_order_relaxed);
            }
            break;
        }
    }

    double* G = gainCurve.get();
    std::fill (G, G + B + 1, 0.0);
    const int R = cfg.ramp.length;
    const auto& layout = cfg.bands;
    // Unity gain below lfBin and from hfStart upwards. Both regions reach R bins past the
    // spectrum's ends, so their outer ramps fall outside the range and only the edges at the
    // cutoffs are visible.
    addRampedBand (-R, layout.lfBin + R, 1.0, cfg.ramp, B + 1);
    addRampedBand (B - layout.hfBinCount, R + layout.hfBinCount + 1, 1.0, cfg.ramp, B + 1);

    const int hfStart = B - layout.hfBinCount;
    const float a = cfg.attenuationGain;
    const float halfSharpness = cfg.sharpness * 0.5f;
    int start = 0;
    for (int b = 0; b < layout.numBands; ++b)
    {
        const int end = start + layout.bandWidths[b];
        int clippedStart = start, clippedEnd = end;
        if (start < layout.lfBin)
        {
            if (end <= layout.lfBin)
            {
                // start must advance for skipped bands too, since only the widths are stored.
                start = end;
                continue;
            }
            clippedStart = layout.lfBin;
        }
        else
        {
            if (start >= hfStart)
                break;
            clippedEnd = std::min (end, hfStart);
        }

        // The loudest bin relative to its threshold decides for the whole band, limited to 1. It
        // scans the unclipped band, so moving a cutoff inside a band does not change what is
        // detected.
        float detection = 0.0f;
        for (int k = start, last = std::min (end, B + 1); k < last; ++k)
        {
            const auto& th = cfg.thresholds[k];
            const float p = (float) P[k];
            const float d = p >= th.threshold ? 1.0f : (p > th.floor ? p * th.slope : 0.0f);
            detection = std::max (detection, d);
        }

        // At detection 1, K equals the lift in computeGains and g comes out as 1. With sharpness 2
        // and attenuation -20 dB, a = 0.1 and the normaliser is 9 / 8.1 = 1.111; detection 0.25
        // gives K = 4 and g = 0.911, and silence gives 0.111.
        const float K = std::pow (8.0f * std::sqrt (detection), halfSharpness);
        const float g = cfg.gainNormaliser * (a + K) / (1.0f + K);
        addRampedBand (clippedStart, clippedEnd - clippedStart, g, cfg.ramp, B);
        start = end;
    }

    // 0.5 undoes the 2 of S_k = 2 X_k / N; the Nyquist bin shares the DC bin's gain.
    const double invN = 1.0 / N;
    // FFTW's forward and inverse transforms together multiply by N, which invN cancels.
    spectrum[B][0] *= G[0] * invN;
    spectrum[B][1] = 0.0;
    for (int k = 0; k < B; ++k)
    {
        const double gain = G[k] * invN;
        spectrum[k][0] *= gain;
        spectrum[k][1] *= gain;
    }
    spectrum[0][1] = 0.0;

    fftw_execute_dft_c2r (plans->inverse, spectrum, t);

    double* acc = state.output;
    // The accumulator moves on by one hop before the new frame is added. Its first H samples are
    // complete afterwards, as later frames start further on.
    std::memmove (acc, acc + H, sizeof (double) * (size_t) (N - H));
    std::fill (acc + N - H, acc + N, 0.0);
    for (int i = 0; i < N; ++i)
        acc[i] += t[i];
}

// Adds value over count bins from start, with a rising edge centred on start and a
// falling edge centred on start + count, each spread over the ramp's length.
void QuenvarBBDN::addRampedBand (int start, int count, double value, const TransitionRamp& ramp, int length)
{
    if (count < 0)
        return;

    const int R = ramp.length;
    const float* r = ramp.values;
    double* G = gainCurve.get();
    const int origin = start - R / 2;
    const int firstJ = std::max (0, -origin);
    // Together with firstJ this keeps origin + j within 0 to length - 1, so bands may start below
    // zero or run past the end.
    const int lastJ = std::min (count + R, length - origin);
    for (int j = firstJ; j < lastJ; ++j)
    {
        double sigma;
        if (j < std::min (count, R))
            sigma = r[j];
        else if (j < R)
            sigma = (float) (r[j] - r[j - count]);
        else if (j < count)
            sigma = 1.0;
        else
            sigma = r[R - 1 - (j - count)];
        G[origin + j] += value * sigma;
    }
}

void QuenvarBBDN::computeGeometry (float sampleRate)
{
    auto& c = config;
    // Below 100 kHz this gives N = 2048, L = 1024 and H = 512; from there on all three double,
    // which keeps the bin width moderate.
    c.log2Size = sampleRate >= 100000.0f ? 12 : 11;
    c.fftSize = 1 << c.log2Size;
    c.frameLength = c.fftSize / 2;
    c.hopSize = c.fftSize / 4;
    c.numBins = c.fftSize / 2;
    c.leadingZeros = c.fftSize / 4;
    c.trailingZeros = c.fftSize / 4;
    // Lets the shorter window use the 2048-point table by reading every second entry.
    c.windowStride = 2048 / c.frameLength;
    c.sampleRate = sampleRate;
    c.binWidth = (float) ((double) sampleRate / c.fftSize);
    c.designValid = sampleRate >= lowestDesignRate && sampleRate <= highestDesignRate;
}

void QuenvarBBDN::computeGains()
{
    auto& c = config;
    c.attenuationGain = (float) std::exp (attenuationDb * std::log (10.0) / 20.0);
    c.sharpness = sharpness;
    // Value of K in processFrame at detection 1. The normaliser built from it fixes the gain at
    // the threshold to 1 for every attenuation, and sharpness 0 gives a gain of 1 throughout.
    const double lift = std::pow (8.0, sharpness / 2.0);
    c.gainNormaliser = (float) ((1.0 + lift) / (c.attenuationGain + lift));
}

void QuenvarBBDN::computeBandLayout()
{
    auto& c = config;
    auto& layout = c.bands;
    if (! c.designValid)
    {
        // finishHop does not call processFrame for an invalid design, so an empty layout suffices.
        layout = BandLayout {};
        return;
    }

    const int B = c.numBins;
    const float invWidth = 1.0f / c.binWidth;
    const float nyquist = c.sampleRate / 2.0f;

    // Beyond the unity region's far edge a larger first bin changes nothing.
    const float lfBin = std::rint (lfCutoffHz * invWidth);
    layout.lfBin = (int) std::min (lfBin, (float) (B + TransitionRamp::maxLength + 1));

    if (hfCutoffHz > nyquist)
        hfCutoffHz = nyquist;
    const float hfBins = std::rint ((nyquist - hfCutoffHz) * invWidth);
    layout.hfBinCount = (int) std::clamp (hfBins, 0.0f, (float) B);

    // Bands of `bandwidth` Bark, at least one bin each, the last ending at the Nyquist
    // bin. The bandwidth limits and the Bark cap keep the loop finite and within the
    // array for every rate up to the highest designed one.
    int previous = 0;
    int i = 0;
    float f = 0.0f;
    do
    {
        const double bark = std::min ((double) (i + 1) * bandwidth, (double) highestBark);
        f = std::min ((float) barkToHz (bark), nyquist);
        const int m = (int) std::rint (f * invWidth);
        // Where a band is narrower than one bin the edge still moves up by one, so no band is
        // empty.
        const int edge = m > previous ? m : previous + 1;
        layout.bandWidths[i] = edge - previous;
        previous = edge;
        ++i;
    } while (f < nyquist && i < BandLayout::maxBands);

    if (f < nyquist && previous < B)
        layout.bandWidths[i - 1] += B - previous;
    layout.numBands = i;
}

void QuenvarBBDN::computeThresholds()
{
    auto& c = config;
    if (! c.designValid)
        return;

    // The curve's knots at Bark 0, 1, ... up to the Nyquist frequency's Bark value.
    const float nyquistBark = (float) hzToBark (c.sampleRate / 2.0f);
    // At least two knots are needed for a line, and the curve has no point above curvePoints - 1.
    const int n = std::clamp ((int) std::ceil (nyquistBark), 1, curvePoints - 1);
    double x[curvePoints], y[curvePoints];
    for (int k = 0; k <= n; ++k)
    {
        x[k] = k;
        y[k] = curveDb[k];
    }
    // Moves the last knot from a whole Bark number to the Nyquist frequency, keeping its level.
    // The test guarantees that it still lies above the knot before it, as fit requires.
    if (nyquistBark > (float) (n - 1))
        x[n] = nyquistBark;

    NaturalCubicSpline curve;
    curve.fit (x, y, n + 1);

    for (int j = 0; j <= c.numBins; ++j)
    {
        const float f = (float) j * c.binWidth;
        const double level = curve (hzToBark (f));
        // With a level of -20 dB and no offset this gives -32.5 dB, a power of about 0.00056. The
        // slope is its reciprocal, so processFrame gets the ratio to the threshold by one
        // multiplication.
        const float db = std::clamp ((float) (level + thresholdDb - 12.5), -thresholdDbLimit, thresholdDbLimit);
        auto& th = c.thresholds[j];
        th.threshold = std::pow (10.0f, db / 10.0f);
        th.floor = 0.0f;
        th.slope = 1.0f / th.threshold;
    }
}

// Call after every recomputation; until then edits to config do not reach the audio side, which
// works from the acquired copy.
void QuenvarBBDN::publishConfig()
{
    handoff.spare() = config;
    handoff.publish();
}
