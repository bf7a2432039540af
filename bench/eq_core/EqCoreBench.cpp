// Stereo at 48 kHz, four bands of order 4 (sixteen sections a channel), blocks of 512 frames:
// the equaliser core, stationary and gliding, beside a cascade of the same number of
// biquads in JUCE's dsp::IIR (transposed direct form II). Ends with the stationary ratio.

#include "BandFilterDesign.h"
#include "TavikEQ.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr float sampleRate = 48000.0f;
    constexpr int blockFrames = 512;
    constexpr int channels = 2;

    struct BandSetting
    {
        int type;
        float frequency, gainDb, q;
    };

    // Both sides are built from this table: makeCore sends each row to the core as parameters, and
    // peer turns it into biquads through paramsOf. A changed row therefore changes both filters
    // alike. Glider scales the frequencies of the first three rows but uses fixed values for the
    // fourth, so a change there needs a look at Glider too.
    const BandSetting settings[4] = {
        { bandPresence, 120.0f, 5.0f, 1.0f },
        { bandPresence, 900.0f, -4.0f, 2.0f },
        { bandPresence, 4000.0f, 3.0f, 1.5f },
        { bandLoPass, 15000.0f, 0.0f, 1.0f },
    };
    constexpr int order = 4;

    BandParams paramsOf (const BandSetting& s)
    {
        return BandParams { sampleRate, s.type, s.frequency, s.gainDb, s.q, order, -0.1f, -60.0f };
    }

    // setParameter takes its value by address; the by-value argument gives constants and casts an
    // address that lasts for the length of the call.
    void set (TavikEQ& eq, int index, float value)
    {
        eq.setParameter (index, &value);
    }

    // Parameter indices step by eight per band, with offsets 1 to 5 for type, frequency, gain, Q
    // and order: band 2's frequency is 8 * 2 + 2 = 18. Callers build the core before their timed
    // loop, so neither this setup nor the fade-in is measured.
    std::unique_ptr<TavikEQ> makeCore (int numChannels)
    {
        auto eq = std::make_unique<TavikEQ> (numChannels);
        eq->reset();
        eq->setSampleRate (sampleRate);
        for (int b = 0; b < 4; ++b)
        {
            set (*eq, 8 * b + 1, float (settings[b].type));
            set (*eq, 8 * b + 2, settings[b].frequency);
            set (*eq, 8 * b + 3, settings[b].gainDb);
            set (*eq, 8 * b + 4, settings[b].q);
            set (*eq, 8 * b + 5, float (order));
        }
        // One buffer holds all channels and serves as input and output. The 64 blocks make 32768
        // frames, about 0.68 s at 48 kHz, and being silent they put no signal into the filters
        // before the measurement.
        std::vector<double> silence (size_t (numChannels) * blockFrames, 0.0);
        for (int i = 0; i < 64; ++i)   // let the bands fade in
            eq->processDouble (silence.data(), silence.data(), blockFrames);
        return eq;
    }

    // The seed is fixed and the values are drawn as float before the cast, so every call yields
    // the same sequence and the float and double runs filter the same samples.
    template <typename T>
    std::vector<T> noise (size_t n)
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        std::vector<T> v (n);
        for (T& x : v)
            x = T (dist (rng));
        return v;
    }

    // Keeps every band gliding: each band's frequency swings between two targets four octaves
    // apart, turning before the glide can end.
    struct Glider
    {
        int block = 0;
        void next (TavikEQ& eq)
        {
            // The targets change at blocks 0, 24, 48 and so on, every 12288 frames or 256 ms. The
            // first call already sets some, so the glide starts with the first timed block.
            if (block++ % 24 == 0)
            {
                // block has already been incremented here, which leaves the quotient unchanged: at
                // block 0 it is 1 / 24 = 0 (up), at block 24 it is 25 / 24 = 1 (down). Band 0 then
                // goes to 480 Hz and to 30 Hz in turn.
                const bool up = (block / 24) % 2 == 0;
                for (int b = 0; b < 3; ++b)
                    set (eq, 8 * b + 2, settings[b].frequency * (up ? 4.0f : 0.25f));
                set (eq, 8 * 3 + 3, up ? 6.0f : -6.0f);
                set (eq, 8 * 3 + 2, up ? 4000.0f : 16000.0f);
            }
        }
    };

    // Lets the templated benchmarks choose the core's entry point by sample type. There are
    // definitions for float and double only; another type would compile but fail to link.
    template <typename T>
    void process (TavikEQ& eq, const T* in, T* out);

    template <>
    void process<float> (TavikEQ& eq, const float* in, float* out) { eq.processFloat (in, out, blockFrames); }
    template <>
    void process<double> (TavikEQ& eq, const double* in, double* out) { eq.processDouble (in, out, blockFrames); }

    template <typename T, bool gliding>
    void oursStereo (benchmark::State& state)
    {
        auto eq = makeCore (channels);
        const std::vector<T> in = noise<T> (size_t (channels) * blockFrames);
        std::vector<T> out (in.size());
        Glider glider;
        for (auto _ : state)
        {
            // gliding is a template argument, so the stationary variant carries no test in its
            // loop. In the gliding variant the parameter changes are timed along with the audio.
            if (gliding)
                glider.next (*eq);
            process<T> (*eq, in.data(), out.data());
            benchmark::DoNotOptimize (out.data());
        }
        // Items are frames, not samples: a stereo block counts as 512, and items per second
        // divided by 48000 gives the multiple of real time.
        state.SetItemsProcessed (state.iterations() * blockFrames);
    }

    // Silence, as a system with nothing playing sends all the time, through a core at rest.
    template <typename T>
    void oursSilent (benchmark::State& state)
    {
        // This core has processed nothing but zeros since its reset, so no decaying tail from
        // earlier sound is measured.
        auto eq = makeCore (channels);
        const std::vector<T> in (size_t (channels) * blockFrames, T (0));
        std::vector<T> out (in.size());
        for (auto _ : state)
        {
            process<T> (*eq, in.data(), out.data());
            benchmark::DoNotOptimize (out.data());
        }
        state.SetItemsProcessed (state.iterations() * blockFrames);
    }

    // As the equaliser processor runs it: one core per channel.
    template <typename T>
    void oursMono (benchmark::State& state)
    {
        // Both cores filter the same mono noise, so one iteration covers two channels of 512
        // frames, as in oursStereo, and the times per iteration can be compared.
        std::unique_ptr<TavikEQ> eq[channels] = { makeCore (1), makeCore (1) };
        const std::vector<T> in = noise<T> (blockFrames);
        std::vector<T> out[channels] = { std::vector<T> (blockFrames), std::vector<T> (blockFrames) };
        for (auto _ : state)
        {
            for (int c = 0; c < channels; ++c)
            {
                process<T> (*eq[c], in.data(), out[c].data());
                benchmark::DoNotOptimize (out[c].data());
            }
        }
        state.SetItemsProcessed (state.iterations() * blockFrames);
    }

    // The same number of biquads, per channel, in JUCE's dsp::IIR (on noise, or on silence).
    template <typename T, bool silent = false>
    void peer (benchmark::State& state)
    {
        // Filters are stored channel by channel, each channel's sections in band order; the timed
        // loop's index c * perChannel + i depends on that. Each channel needs its own filters
        // because a JUCE IIR filter holds the state of one channel.
        std::vector<juce::dsp::IIR::Filter<T>> filters;
        for (int c = 0; c < channels; ++c)
            for (const BandSetting& s : settings)
            {
                BandDesign d;
                designBandFilter (paramsOf (s), d, nullptr);
                // The sections come with a leading denominator coefficient of one, hence the T (1)
                // in fourth place. The filter takes the new Coefficients object into a
                // reference-counted pointer, so nothing here deletes it.
                for (const DesignedSection& sec : d.section)
                {
                    // An inactive section is an identity; the cascade still runs it, as the core does.
                    filters.emplace_back (new juce::dsp::IIR::Coefficients<T> (T (sec.b0), T (sec.b1), T (sec.b2), T (1),
                                                                             T (sec.a1), T (sec.a2)));
                }
            }
        juce::dsp::ProcessSpec spec { sampleRate, juce::uint32 (blockFrames), 1 };
        for (auto& f : filters)
            f.prepare (spec);
        const std::vector<T> in = silent ? std::vector<T> (blockFrames, T (0)) : noise<T> (blockFrames);
        juce::AudioBuffer<T> buffer (channels, blockFrames);
        const size_t perChannel = filters.size() / channels;
        for (auto _ : state)
        {
            for (int c = 0; c < channels; ++c)
            {
                // The cascade works in place, so the input is copied in again for each block;
                // otherwise every iteration would filter the previous one's output and the signal
                // would drift away from the noise or silence asked for. The copy is part of the
                // peer's time.
                buffer.copyFrom (c, 0, in.data(), blockFrames);
                T* data = buffer.getWritePointer (c);
                juce::dsp::AudioBlock<T> block (&data, 1, size_t (blockFrames));
                juce::dsp::ProcessContextReplacing<T> context (block);
                // The context replaces its input, so each section reads what the one before it
                // wrote: the sections run in series.
                for (size_t i = 0; i < perChannel; ++i)
                    filters[size_t (c) * perChannel + i].process (context);
            }
            benchmark::DoNotOptimize (buffer.getWritePointer (0));
        }
        state.SetItemsProcessed (state.iterations() * blockFrames);
    }

    // Records each benchmark's CPU time per iteration for the closing ratio.
    class RecordingReporter : public benchmark::ConsoleReporter
    {
    public:
        std::map<std::string, double> cpuTime;
        // Names whose median has arrived. A single repetition reported later under such a name
        // can't overwrite the median in cpuTime.
        std::map<std::string, double> medians;

        void ReportRuns (const std::vector<Run>& runs) override
        {
            // With repetitions the median stands for the benchmark.
            for (const Run& run : runs)
            {
                // run_name leaves out the aggregate's suffix, so a median lands under the same key
                // as its repetitions. Without repetitions there is no median and the plain run's
                // figure stays.
                const std::string name = run.run_name.str();
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    medians[name] = cpuTime[name] = run.GetAdjustedCPUTime();
                else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && medians.count (name) == 0)
                    cpuTime[name] = run.GetAdjustedCPUTime();
            }
            // The base class prints the usual table; without this call the figures would be
            // recorded but not shown.
            ConsoleReporter::ReportRuns (runs);
        }
    };
}

// These names are the keys main looks up for its ratios. A name changed here alone gives no error:
// the ratio lines that use it just disappear.
BENCHMARK_TEMPLATE (oursStereo, float, false)->Name ("eq_core/float/stationary");
BENCHMARK_TEMPLATE (peer, float)->Name ("juce_iir_cascade/float");
BENCHMARK_TEMPLATE (oursStereo, double, false)->Name ("eq_core/double/stationary");
BENCHMARK_TEMPLATE (peer, double)->Name ("juce_iir_cascade/double");
BENCHMARK_TEMPLATE (oursStereo, float, true)->Name ("eq_core/float/gliding");
BENCHMARK_TEMPLATE (oursStereo, double, true)->Name ("eq_core/double/gliding");
BENCHMARK_TEMPLATE (oursMono, float)->Name ("eq_core/float/stationary/one_core_per_channel");
BENCHMARK_TEMPLATE (oursSilent, float)->Name ("eq_core/float/silence");
BENCHMARK_TEMPLATE (peer, float, true)->Name ("juce_iir_cascade/float/silence");

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    // Divides our CPU time by the peer's, so 30 against 20 gives 1.50 and less than 1 means the
    // core is cheaper. Both times must be in the same unit, which holds while neither benchmark
    // sets its own. The -1 marks a missing figure or a peer time that can't be divided by.
    const auto ratio = [&reporter] (const char* ours, const char* theirs) {
        const auto a = reporter.cpuTime.find (ours), b = reporter.cpuTime.find (theirs);
        return (a == reporter.cpuTime.end() || b == reporter.cpuTime.end() || b->second <= 0.0) ? -1.0 : a->second / b->second;
    };
    // Figures for information first; the last line is the stationary float ratio. A filtered
    // run without both figures of a pair prints nothing for it.
    const struct { const char *label, *ours, *theirs; } notes[] = {
        { "double stationary", "eq_core/double/stationary", "juce_iir_cascade/double" },
        { "float gliding", "eq_core/float/gliding", "juce_iir_cascade/float" },
        { "double gliding", "eq_core/double/gliding", "juce_iir_cascade/double" },
        { "float, one core per channel", "eq_core/float/stationary/one_core_per_channel", "juce_iir_cascade/float" },
    };
    // The gliding rows and the one-core-per-channel row are divided by the same stationary stereo
    // cascade, as the peer has no such variants; the gliding ratios thus include the whole cost of
    // the glide.
    for (const auto& n : notes)
        if (const double r = ratio (n.ours, n.theirs); r >= 0.0)
            std::printf ("%s: ours/peer = %.2f\n", n.label, r);
    // Silence is set against the peer's own silent run, so neither side is compared with a time
    // taken on noise.
    if (const double silence = ratio ("eq_core/float/silence", "juce_iir_cascade/float/silence"); silence >= 0.0)
        std::printf ("ratio eq_core_silence = %.2f\n", silence);
    if (const double stationary = ratio ("eq_core/float/stationary", "juce_iir_cascade/float"); stationary >= 0.0)
        std::printf ("ratio eq_core = %.2f\n", stationary);
    return 0;
}
