/*
 * Runs interleaved audio through a cascade of filter bands, each made of four second-order
 * state-space sections in series, and moves changed settings in gradually. Setters write relaxed
 * atomics; processDouble cuts the audio into chunks, lets updateBand advance one band per channel
 * towards those requests, and then has filterChunk run the bands in place. Frequency, gain and
 * similar changes glide through intermediate designs with corrected states, while a new type,
 * order or sample rate fades the band to a plain pass-through and back. processFloat reaches
 * processDouble by way of a scratch buffer.
 */
#include "TavikEQ.h"

#include "BandFilterDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
    using v2d = double __attribute__ ((vector_size (16)));
    using v2i = long long __attribute__ ((vector_size (16)));

    // State values not above 2^-110 are stored as 0, so decaying filters never reach
    // subnormal numbers.
    constexpr double tinyState = 7.703719777548943e-34;

    inline double flushTiny (double v)
    {
        // The comparison is false for NaN too, so a NaN state is stored as 0 and does not stay in
        // the filter.
        return std::fabs (v) > tinyState ? v : 0.0;
    }

    inline v2d flushTiny (v2d v)
    {
        // Clearing the sign bit gives the magnitude; the comparison then yields all ones or all
        // zeros per lane, which keeps or zeroes that lane without a branch.
        const v2i magnitudeBits = (v2i) v & (v2i) { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL };
        const v2i keep = (v2d) magnitudeBits > (v2d) { tinyState, tinyState };
        return (v2d) ((v2i) v & keep);
    }

    // The second argument is never read: its type picks the scalar or the vector overload, so
    // runBand can be written once for both.
    inline double loadSample (const double* p, double) { return *p; }
    inline void storeSample (double* p, double v) { *p = v; }

    inline v2d loadSample (const double* p, v2d)
    {
        v2d v;
        // With an odd channel count a frame may start at an address that is not a multiple of 16,
        // so the pair is copied rather than read through a v2d pointer.
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    inline void storeSample (double* p, v2d v) { std::memcpy (p, &v, sizeof (v)); }

    // One section's coefficients widened to double, one lane per channel.
    template <typename T>
    struct Wide
    {
        // The state matrix is A = [a a12; a21 a], with the same a in both diagonal places; b1, b2
        // feed the input in, c1, c2 read the states out, and d passes the input straight through.
        T a, a12, a21, b1, b2, c1, c2, d;
    };

    template <typename T>
    inline T runSection (const Wide<T>& c, T& s0, T& s1, T x)
    {
        // The output and both new states need the old s0 and s1, so the states are written last.
        // With a = 0.5, a12 = 0.25, a21 = -0.25, b1 = c1 = d = 1 and the rest 0, inputs 1, 0 from
        // rest give outputs 1, 1 and leave the states at 0.5, -0.25.
        const T y = c.c2 * s1 + (c.c1 * s0 + c.d * x);
        const T n0 = c.a12 * s1 + (c.b1 * x + c.a * s0);
        const T n1 = c.a21 * s0 + (c.a * s1 + c.b2 * x);
        s0 = flushTiny (n0);
        s1 = flushTiny (n1);
        return y;
    }

    // Runs one band (four sections in series) over frames samples at data, stride apart.
    // The states stay in registers; lastIn receives the last sample entering each section.
    template <typename T>
    void runBand (const Wide<T> (&c)[4], T (&s)[4][2], T (&lastIn)[4], double* data, int frames, int stride)
    {
        T s00 = s[0][0], s01 = s[0][1], s10 = s[1][0], s11 = s[1][1];
        T s20 = s[2][0], s21 = s[2][1], s30 = s[3][0], s31 = s[3][1];
        T x0 = lastIn[0], x1 = lastIn[1], x2 = lastIn[2], x3 = lastIn[3];
        for (int f = 0; f < frames; ++f)
        {
            double* p = data + f * stride;
            x0 = loadSample (p, x0);
            x1 = runSection (c[0], s00, s01, x0);
            x2 = runSection (c[1], s10, s11, x1);
            x3 = runSection (c[2], s20, s21, x2);
            storeSample (p, runSection (c[3], s30, s31, x3));
        }
        s[0][0] = s00; s[0][1] = s01; s[1][0] = s10; s[1][1] = s11;
        s[2][0] = s20; s[2][1] = s21; s[3][0] = s30; s[3][1] = s31;
        lastIn[0] = x0; lastIn[1] = x1; lastIn[2] = x2; lastIn[3] = x3;
    }

    inline bool sameDynamics (const SectionCoefficients& x, const SectionCoefficients& y)
    {
        // The output coefficients c1, c2 and d are left out because they do not shape the state,
        // so a change in them alone needs no state correction.
        return x.a == y.a && x.a12 == y.a12 && x.a21 == y.a21 && x.b1 == y.b1 && x.b2 == y.b2;
    }

    inline float clampDeterminant (float v)
    {
        // Keeps the sign but holds the magnitude at 0.1 or more, so the reciprocals in
        // correctState stay within 10: 0.03 becomes 0.1 and -0.02 becomes -0.1.
        if (v >= 0.0f && v < 0.1f)
            return 0.1f;
        if (v < 0.0f && v > -0.1f)
            return -0.1f;
        return v;
    }

    // Moves a section's state to where the new coefficients would have it for the same
    // recent input: s := A' A^-1 (s - s_old) + s_new, with s_old and s_new the steady
    // states (I - A)^-1 B x of the old and the new section. The coefficient expressions are
    // single precision; their products with the state and the input are double.
    void correctState (const SectionCoefficients& o, const SectionCoefficients& n, double x, double (&s)[2])
    {
        double s0 = s[0], s1 = s[1];

        const float oneMinusA = 1.0f - o.a;
        const float r1 = 1.0f / clampDeterminant (oneMinusA * oneMinusA - o.a21 * o.a12);
        // This is the 2x2 inverse of I - A written out. With a = 0.5, b1 = 1, a12 = a21 = b2 = 0
        // and x = 2, the determinant is 0.25 and the steady s0 is 0.5 / 0.25 * 2 = 4, which the
        // section indeed maps to itself: 0.5 * 4 + 2.
        s0 -= static_cast<double> ((o.a12 * o.b2 + o.b1 * oneMinusA) * r1) * x;
        s1 -= static_cast<double> ((oneMinusA * o.b2 + o.a21 * o.b1) * r1) * x;

        const double r2 = 1.0f / clampDeterminant (o.a * o.a - o.a21 * o.a12);
        const double t0 = static_cast<float> ((o.a * s0 - o.a12 * s1) * r2);
        const double t1 = (o.a * s1 - o.a21 * s0) * r2;

        // A new matrix with a determinant of exactly 0 would collapse the state, so its product is
        // skipped and t0, t1 carry on unchanged.
        if (n.a * n.a - n.a21 * n.a12 == 0.0f)
        {
            s0 = t0;
            s1 = t1;
        }
        else
        {
            s0 = static_cast<float> (n.a12 * t1 + n.a * t0);
            s1 = n.a * t1 + n.a21 * t0;
        }

        const float newOneMinusA = 1.0f - n.a;
        const float r3 = 1.0f / clampDeterminant (newOneMinusA * newOneMinusA - n.a21 * n.a12);
        s0 += static_cast<double> ((n.a12 * n.b2 + n.b1 * newOneMinusA) * r3) * x;
        s1 += static_cast<double> ((newOneMinusA * n.b2 + n.a21 * n.b1) * r3) * x;

        s[0] = s0;
        s[1] = s1;
    }

    // One glide step of value towards target by a factor, never past the target.
    inline bool stepFactor (float& value, float target, float up, float down)
    {
        if (value < target)
        {
            // The clamp lands exactly on the target, which lets updateBand compare with != to see
            // that a glide is over: 1000 going to 1010 by a factor of 1.0244 would reach 1024.4
            // and stops at 1010.
            value = std::min (value * up, target);
            return true;
        }
        if (value > target)
        {
            value = std::max (value * down, target);
            return true;
        }
        return false;
    }

    // Same contract as stepFactor, but with a fixed step, for values in dB, which may be zero or
    // negative. True means the value was below or above the target on entry; a NaN on either side
    // gives false.
    inline bool stepLinear (float& value, float target, float step)
    {
        if (value < target)
        {
            value = std::min (value + step, target);
            return true;
        }
        if (value > target)
        {
            value = std::max (value - step, target);
            return true;
        }
        return false;
    }

    // One bit per field, so that a set of fields is a plain unsigned that glidingFields builds
    // with | and updateBand tests with &.
    enum Field : unsigned
    {
        fieldFrequency = 1,
        fieldGain = 2,
        fieldQ = 4,
        fieldRipple = 8,
        fieldAttenuation = 16
    };

    // The fields a type's design reads (and so glides); the others are copied at once.
    unsigned glidingFields (int type, int order)
    {
        // For the presence and shelf types, ripple and attenuation count only from order 2 up;
        // below that a change in them is copied without a glide.
        const unsigned tolerances = order >= 2 ? (fieldRipple | fieldAttenuation) : 0u;
        switch (type)
        {
            case bandPresence: return fieldFrequency | fieldGain | fieldQ | tolerances;
            case bandBandPass:
            case bandBandStop: return fieldFrequency | fieldQ | fieldRipple | fieldAttenuation;
            case bandNotch: return fieldFrequency | fieldQ;
            case bandHiShelf:
            case bandLoShelf: return fieldFrequency | fieldGain | tolerances;
            case bandHiPass:
            case bandLoPass: return fieldFrequency | fieldRipple | fieldAttenuation;
            default: return 0u;
        }
    }

    const BandParams defaultParams {};
}

// The initial steps are those that setSampleRate computes for 44100 Hz, so glides have the right
// speed before it is first called. At least one channel is allocated, even for a count of zero or
// less.
TavikEQ::TavikEQ (int channels)
    : numChannels (std::max (1, channels)),
      freqUpFactor (1.0244359970092773f),
      freqDownFactor (0.9761468768119812f),
      qUpFactor (1.0154972076416016f),
      qDownFactor (0.9847393035888672f),
      gainStep (0.03482993319630623f),
      rippleStep (0.00841723382472992f),
      attenuationStep (0.1160997748374939f),
      channelState (new ChannelState[static_cast<size_t> (numChannels)]),
      floatScratch (new double[static_cast<size_t> (numChannels) * chunkFrames])
{
    for (int b = 0; b < numBands; ++b)
    {
        requestedType[b].store (0, std::memory_order_relaxed);
        bandOff[b].store (0, std::memory_order_relaxed);
    }
    reset();
}

TavikEQ::~TavikEQ() = default;

void TavikEQ::setSampleRate (float sampleRate)
{
    // Written as a negated condition so that NaN is refused along with infinite, zero and negative
    // rates; the previous rate then stays in force.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0f))
        return;
    for (RequestedBand& b : band)
        b.sampleRate.store (sampleRate, std::memory_order_relaxed);

    // Steps are taken per chunk, and a full chunk lasts half as long at twice the rate, so the
    // exponents and linear steps scale with 1 / rate. At 88200 Hz r is 0.5 and the frequency
    // factor about 1.01214, whose square is the 1.02444 used at 44100 Hz.
    const double r = 44100.0 / static_cast<double> (sampleRate);
    const float freqUp = static_cast<float> (std::exp (0.024142269146033474 * r));
    const float qUp = static_cast<float> (std::exp (0.015378336120592941 * r));
    freqUpFactor.store (freqUp, std::memory_order_relaxed);
    freqDownFactor.store (1.0f / freqUp, std::memory_order_relaxed);
    qUpFactor.store (qUp, std::memory_order_relaxed);
    qDownFactor.store (1.0f / qUp, std::memory_order_relaxed);
    gainStep.store (static_cast<float> (0.03482993197278912 * r), std::memory_order_relaxed);
    rippleStep.store (static_cast<float> (0.008417233560090703 * r), std::memory_order_relaxed);
    attenuationStep.store (static_cast<float> (0.11609977324263039 * r), std::memory_order_relaxed);
}

void TavikEQ::processFloat (const float* in, float* out, int frameCount)
{
    double* scratch = floatScratch.get();
    while (frameCount > 0)
    {
        const int frames = std::min (frameCount, static_cast<int> (chunkFrames));
        const int samples = frames * numChannels;
        for (int i = 0; i < samples; ++i)
            scratch[i] = in[i];
        // At most chunkFrames frames go in, so this call makes a single pass and one band update
        // per channel, just as a chunk of double input does. Passing the scratch buffer as input
        // and output avoids the copy.
        processDouble (scratch, scratch, frames);
        for (int i = 0; i < samples; ++i)
            out[i] = static_cast<float> (scratch[i]);
        in += samples;
        out += samples;
        frameCount -= frames;
    }
}

void TavikEQ::processDouble (const double* in, double* out, int frameCount)
{
    const GlideSteps steps = loadGlideSteps();
    while (frameCount > 0)
    {
        const int frames = std::min (frameCount, static_cast<int> (chunkFrames));
        const int samples = frames * numChannels;
        if (in != out)
            std::memmove (out, in, sizeof (double) * static_cast<size_t> (samples));

        for (int ch = 0; ch < numChannels; ++ch)
        {
            ChannelState& cs = channelState[ch];
            const int h = cs.nextBand;
            // Only one band per channel is updated in each chunk, which spreads the cost of filter
            // design; a given band therefore moves one step every numBands chunks. It must happen
            // before filterChunk, so the chunk runs with coefficients and states that match.
            updateBand (cs.band[h], getRequestedParams (h), steps);
            cs.nextBand = static_cast<uint16_t> ((h + 1) % numBands);
        }

        filterChunk (out, frames);
        in += samples;
        out += samples;
        frameCount -= frames;
    }
}

namespace
{
    bool isSilent (const double* buffer, int frames, int stride)
    {
        // Exact zeros only: the faintest non-zero sample, or a NaN, makes the chunk count as
        // sound.
        for (int f = 0; f < frames; ++f)
            if (buffer[f * stride] != 0.0)
                return false;
        return true;
    }
}

// A channel whose sections all rest (zero state, zero last input) and whose input is silent
// gives silence and keeps resting: running it would change nothing, so filterChunk skips it.
// That is exact, not a threshold: after a sound the states decay until they flush to zero
// (the audio thread runs with denormals off), and only then does the skipping start. A
// system with nothing playing sends silence all the time.
bool TavikEQ::rests (const ChannelState& channel)
{
    // The last inputs must be zero as well, because correctState reads them: skipping a chunk with
    // an old non-zero value would leave it standing where a run would have replaced it with 0.
    for (const BandState& band : channel.band)
        for (int i = 0; i < sectionsPerBand; ++i)
            if (band.state[i][0] != 0.0 || band.state[i][1] != 0.0 || band.lastInput[i] != 0.0)
                return false;
    return true;
}

void TavikEQ::filterChunk (double* buffer, int frames)
{
    int ch = 0;
    // Channel pairs run together, one vector lane each.
    for (; ch + 1 < numChannels; ch += 2)
    {
        ChannelState& left = channelState[ch];
        ChannelState& right = channelState[ch + 1];
        // Both channels must be silent and at rest, since the two lanes can only run or be skipped
        // together. The buffer already holds the silent output.
        if (isSilent (buffer + ch, frames, numChannels) && isSilent (buffer + ch + 1, frames, numChannels)
            && rests (left) && rests (right))
            continue;
        for (int b = 0; b < numBands; ++b)
        {
            BandState& l = left.band[b];
            BandState& r = right.band[b];
            Wide<v2d> c[sectionsPerBand];
            v2d s[sectionsPerBand][2];
            v2d lastIn[sectionsPerBand];
            for (int i = 0; i < sectionsPerBand; ++i)
            {
                const SectionCoefficients& x = l.active[i];
                const SectionCoefficients& y = r.active[i];
                // Lane 0 takes the left channel and lane 1 the right. Each has its own
                // coefficients, as the channels keep separate glide and fade progress.
                c[i] = { v2d { x.a, y.a }, v2d { x.a12, y.a12 }, v2d { x.a21, y.a21 }, v2d { x.b1, y.b1 },
                         v2d { x.b2, y.b2 }, v2d { x.c1, y.c1 }, v2d { x.c2, y.c2 }, v2d { x.d, y.d } };
                s[i][0] = v2d { l.state[i][0], r.state[i][0] };
                s[i][1] = v2d { l.state[i][1], r.state[i][1] };
                lastIn[i] = v2d { l.lastInput[i], r.lastInput[i] };
            }
            runBand (c, s, lastIn, buffer + ch, frames, numChannels);
            for (int i = 0; i < sectionsPerBand; ++i)
            {
                // The states go back to each channel's own storage, because updateBand corrects or
                // clears them per channel between chunks.
                l.state[i][0] = s[i][0][0];
                r.state[i][0] = s[i][0][1];
                l.state[i][1] = s[i][1][0];
                r.state[i][1] = s[i][1][1];
                l.lastInput[i] = lastIn[i][0];
                r.lastInput[i] = lastIn[i][1];
            }
        }
    }
    // Takes the channel left over when the count is odd: with three channels the pair loop handles
    // 0 and 1 and stops with ch at 2.
    if (ch < numChannels && ! (isSilent (buffer + ch, frames, numChannels) && rests (channelState[ch])))
    {
        ChannelState& single = channelState[ch];
        for (BandState& bs : single.band)
        {
            Wide<double> c[sectionsPerBand];
            for (int i = 0; i < sectionsPerBand; ++i)
            {
                const SectionCoefficients& x = bs.active[i];
                c[i] = { x.a, x.a12, x.a21, x.b1, x.b2, x.c1, x.c2, x.d };
            }
            runBand (c, bs.state, bs.lastInput, buffer + ch, frames, numChannels);
        }
    }
}

TavikEQ::GlideSteps TavikEQ::loadGlideSteps() const
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // The values are loaded one by one, so a concurrent setSampleRate can leave a mix of old and
    // new steps for one call. That affects only the speed of a glide, since steps never pass their
    // target.
    return { freqUpFactor.load (relaxed), freqDownFactor.load (relaxed), qUpFactor.load (relaxed),
             qDownFactor.load (relaxed), gainStep.load (relaxed), rippleStep.load (relaxed),
             attenuationStep.load (relaxed) };
}

void TavikEQ::design (const BandParams& params, SectionCoefficients* coefficients)
{
    // Channels are updated in turn and usually ask for the same band with the same parameters, so
    // remembering the latest design lets the later ones copy it. A failed design is remembered too
    // and is not tried again until the parameters change.
    if (! designMemo.valid || std::memcmp (&designMemo.params, &params, sizeof (params)) != 0)
    {
        BandDesign unused;
        designMemo.params = params;
        designMemo.designed = designBandFilter (params, unused, designMemo.coefficients);
        designMemo.valid = true;
    }
    // A design that cannot be made leaves the coefficients as they were.
    if (designMemo.designed)
        std::copy (std::begin (designMemo.coefficients), std::end (designMemo.coefficients), coefficients);
}

// Advances one band by one step. A fade uses st.spare as the target design and a glide uses it for
// the previous coefficients, so the two never overlap: each fade branch returns before the glide
// code.
void TavikEQ::updateBand (BandState& st, const BandParams& req, const GlideSteps& steps)
{
    BandParams& ap = st.applied;

    // This also catches a change during a fade-in and turns it back into a fade-out. Once ap has
    // taken the request the test is false again, and st.mode alone carries the fade on.
    if (ap.type != req.type || ap.order != req.order || ap.sampleRate != req.sampleRate)
        st.mode = BandMode::FadingOut;

    if (st.mode == BandMode::FadingOut)
    {
        ap = req;
        bool complete = true;
        for (SectionCoefficients& c : st.active)
        {
            // The test looks at the values before this step shrinks them. Each step keeps 0.7 of
            // the distance to pass-through, so a d of 2 goes to 1.7, then 1.49, and is within 1e-4
            // of 1 after 26 steps.
            complete = complete && std::fabs (c.d - 1.0f) < 1e-4f && std::fabs (c.c1) < 1e-4f && std::fabs (c.c2) < 1e-4f;
            c.b1 *= 0.7f;
            c.b2 *= 0.7f;
            if (std::fabs (c.d - 1.0f) < 1e-4f)
                c.d = 1.0f;
            else
                c.d += (c.d - 1.0f) * -0.3f;
            c.c1 = std::fabs (c.c1) < 1e-4f ? 0.0f : c.c1 * 0.7f;
            c.c2 = std::fabs (c.c2) < 1e-4f ? 0.0f : c.c2 * 0.7f;
        }
        if (complete)
        {
            // The new a, a12 and a21 go in at once, which is inaudible only because every section
            // now passes its input through with c1 = c2 = 0 and d = 1. The states belong to the
            // old dynamics and are cleared.
            design (ap, st.spare);
            for (int i = 0; i < sectionsPerBand; ++i)
            {
                SectionCoefficients& c = st.active[i];
                c.a = st.spare[i].a;
                c.a12 = st.spare[i].a12;
                c.a21 = st.spare[i].a21;
                c.b1 = c.b2 = c.c1 = c.c2 = 0.0f;
                c.d = 1.0f;
                st.state[i][0] = st.state[i][1] = 0.0;
            }
            st.mode = BandMode::FadingIn;
        }
        return;
    }

    if (st.mode == BandMode::FadingIn)
    {
        bool converged = true;
        const auto approach = [&converged] (float& v, float target) {
            // Covers 30% of the remaining distance per step: from 0 towards 1 it gives 0.3, 0.51,
            // 0.657. The matrix entries need no approach, as the end of the fade-out already
            // installed them.
            v += (target - v) * 0.3f;
            converged = converged && std::fabs (target - v) < 1e-4f;
        };
        for (int i = 0; i < sectionsPerBand; ++i)
        {
            SectionCoefficients& c = st.active[i];
            const SectionCoefficients& t = st.spare[i];
            approach (c.b1, t.b1);
            approach (c.b2, t.b2);
            approach (c.c1, t.c1);
            approach (c.c2, t.c2);
            approach (c.d, t.d);
        }
        if (converged)
        {
            // Removes the last differences of less than 1e-4, so the band rests on the exact
            // design.
            std::copy (std::begin (st.spare), std::end (st.spare), std::begin (st.active));
            st.mode = BandMode::Idle;
        }
        // Frequency, gain and the like may have changed during the fade. ap still holds the values
        // this design was made from, so the next update sees the difference and glides from there.
        return;
    }

    // Idle or gliding: copy what the type does not use, compare the rest.
    const unsigned compared = glidingFields (req.type, req.order);
    // For a notch, for example, a new gain is copied here and reports no difference, so it causes
    // neither a glide nor a redesign.
    const auto follow = [&] (unsigned field, float& applied, float requested) {
        if (! (compared & field))
            applied = requested;
        return (compared & field) && applied != requested;
    };
    // The |= does not short-circuit, so every field is followed even after one has been found to
    // differ.
    bool differs = false;
    differs |= follow (fieldFrequency, ap.frequency, req.frequency);
    differs |= follow (fieldGain, ap.gainDb, req.gainDb);
    differs |= follow (fieldQ, ap.q, req.q);
    differs |= follow (fieldRipple, ap.rippleDb, req.rippleDb);
    differs |= follow (fieldAttenuation, ap.attenuationDb, req.attenuationDb);
    if (! differs)
    {
        st.mode = BandMode::Idle;
        return;
    }

    st.mode = BandMode::Gliding;
    // correctState needs the coefficients that shaped the current states, so they are saved before
    // design overwrites them.
    std::copy (std::begin (st.active), std::end (st.active), std::begin (st.spare));
    bool moved = false;
    // Fields the type does not read already equal the request and do not move. At 44100 Hz a glide
    // from 1000 to 2000 Hz takes 29 steps, as ln 2 / 0.024142 is 28.7.
    moved |= stepFactor (ap.frequency, req.frequency, steps.freqUp, steps.freqDown);
    moved |= stepFactor (ap.q, req.q, steps.qUp, steps.qDown);
    moved |= stepLinear (ap.gainDb, req.gainDb, steps.gain);
    moved |= stepLinear (ap.rippleDb, req.rippleDb, steps.ripple);
    moved |= stepLinear (ap.attenuationDb, req.attenuationDb, steps.attenuation);
    // A NaN request differs from every value, yet no step can move towards it, so a band with no
    // other change goes back to idle.
    if (! moved)
        st.mode = BandMode::Idle;

    design (ap, st.active);
    // Each section is corrected with the last input it received itself, not the band's input. If
    // the design failed, the coefficients are unchanged and no state is touched.
    for (int i = 0; i < sectionsPerBand; ++i)
        if (! sameDynamics (st.spare[i], st.active[i]))
            correctState (st.spare[i], st.active[i], st.lastInput[i], st.state[i]);
}

// Returns the running filters to the default design and clears their memory, but leaves the
// requested settings alone. Later updates then bring each band from the defaults to its request,
// by a fade if type, order or sample rate differ.
void TavikEQ::reset()
{
    BandDesign design;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        ChannelState& cs = channelState[ch];
        for (BandState& st : cs.band)
        {
            st.applied = defaultParams;
            designBandFilter (st.applied, design, st.spare);
            std::copy (std::begin (st.spare), std::end (st.spare), std::begin (st.active));
            st.mode = BandMode::Idle;
            for (int i = 0; i < sectionsPerBand; ++i)
            {
                st.state[i][0] = st.state[i][1] = 0.0;
                st.lastInput[i] = 0.0;
            }
        }
        cs.nextBand = 0;
    }
}

int TavikEQ::getLatency()
{
    // Each output sample is computed from the input sample at the same position, without
    // look-ahead.
    return 0;
}

void TavikEQ::applyBandType (int b)
{
    // Switching a band off only puts type 0 in its request, so updateBand fades it like any type
    // change. requestedType keeps the chosen type for when the band comes back on.
    const bool off = allOff.load (std::memory_order_relaxed) != 0 || bandOff[b].load (std::memory_order_relaxed) != 0;
    band[b].type.store (off ? 0 : requestedType[b].load (std::memory_order_relaxed), std::memory_order_relaxed);
}

void TavikEQ::setParameter (int index, const float* value)
{
    if (value == nullptr || index < 0 || index >= parameterCount)
        return;
    const float v = *value;
    constexpr auto relaxed = std::memory_order_relaxed;
    // Out-of-range values would make the conversion undefined; any such value is nonsense anyway.
    const auto toInt = [] (float x) {
        // NaN fails both comparisons and becomes 0; other fractions are cut towards zero, so 2.9
        // gives 2.
        return (x > -2147483648.0f && x < 2147483648.0f) ? static_cast<int32_t> (x) : int32_t { 0 };
    };

    if (index == allBandsOffParameter)
    {
        allOff.store (toInt (v), relaxed);
        for (int b = 0; b < numBands; ++b)
            applyBandType (b);
        return;
    }

    // From index 1 on, each band owns fieldsPerBand consecutive indices: index fieldsPerBand + 2
    // gives quotient 1 and remainder 1, the second field of the second band.
    const int b = (index - 1) / fieldsPerBand;
    RequestedBand& rb = band[b];
    switch ((index - 1) % fieldsPerBand)
    {
        case typeField:
            requestedType[b].store (toInt (v), relaxed);
            applyBandType (b);
            break;
        case frequencyField:   rb.frequency.store (v, relaxed); break;
        case gainField:        rb.gainDb.store (v, relaxed); break;
        case qField:           rb.q.store (v, relaxed); break;
        case orderField:       rb.order.store (toInt (v), relaxed); break;
        case rippleField:      rb.rippleDb.store (v, relaxed); break;
        case attenuationField: rb.attenuationDb.store (v, relaxed); break;
        default:   // onField
            // Any non-zero number turns the band on, even 0.5, while NaN counts as off.
            bandOff[b].store ((v == 0.0f || std::isnan (v)) ? 1 : 0, relaxed);
            applyBandType (b);
            break;
    }
}

void TavikEQ::getData (int index, void* out)
{
    if (out == nullptr || index < 0 || index >= numBands)
        return;
    BandDesign design;
    // Describes the requested settings, not the point a glide has reached. It designs into a local
    // object and bypasses designMemo, which belongs to processing. The caller's buffer must hold a
    // whole BandDesign.
    designBandFilter (getRequestedParams (index), design, nullptr);
    std::memcpy (out, &design, sizeof (design));
}

BandParams TavikEQ::getRequestedParams (int b) const
{
    // Each field is atomic but the set is not: a read between two setParameter calls can pair a
    // new frequency with an old gain, and a later update picks up the rest.
    constexpr auto relaxed = std::memory_order_relaxed;
    const RequestedBand& rb = band[b];
    BandParams p;
    p.sampleRate = rb.sampleRate.load (relaxed);
    p.type = rb.type.load (relaxed);
    p.frequency = rb.frequency.load (relaxed);
    p.gainDb = rb.gainDb.load (relaxed);
    p.q = rb.q.load (relaxed);
    p.order = rb.order.load (relaxed);
    p.rippleDb = rb.rippleDb.load (relaxed);
    p.attenuationDb = rb.attenuationDb.load (relaxed);
    return p;
}

const TavikEQ::BandState& TavikEQ::getBandState (int channel, int b) const
{
    // The indices are not checked, and the reference is to live state that processing keeps
    // changing.
    return channelState[channel].band[b];
}
