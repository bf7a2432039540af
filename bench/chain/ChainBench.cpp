// 60 s of stereo 48 kHz audio through the default chain (equaliser with four bands of order
// 4, noise reduction on, a 65536-tap room filter, output stage with dither), in blocks of
// 512: once through the processing graph and once through the same four processors called
// one after the other. The whole process runs on one core, the room-correction engine's
// workers included, so the real-time factor is that of one core.
#include "Bbdn3AudioProcessor.h"
#include "DefaultChain.h"
#include "EqParameterMapping.h"
#include "FakeAppServices.h"
#include "FilterFile.h"
#include "FilterGraph.h"
#include "InternalPluginFormat.h"
#include "TavikAudioGraphProcessor.h"
#include "TavikInternalPluginFormat.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessor.h"
#include "WexaMEQAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <sched.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int seconds = 60;
constexpr int blocks = seconds * (int) rate / block;
constexpr int taps = 65536;

void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// A decaying stereo noise response written as a one-rate filter file.
juce::File writeRoomFilter (const juce::File& folder)
{
    dap::ImpulseResponse ir;
    ir.sampleRate = (int) rate;
    ir.channels = 2;
    ir.taps = taps;
    ir.samples.resize (2 * (size_t) taps);
    std::mt19937 random (5);
    std::normal_distribution<float> normal (0.0f, 1.0f);

    for (int c = 0; c < 2; ++c)
    {
        ir.samples[(size_t) c * taps] = 1.0f;
        for (int i = 1; i < taps; ++i)
            ir.samples[(size_t) c * taps + (size_t) i] = 0.05f * normal (random) * std::exp (-6.9f * (float) i / (float) taps);
    }

    dap::FilterSet set;
    set.responses.push_back (std::move (ir));
    folder.createDirectory();
    const auto file = folder.getChildFile ("room-65536.filter");
    std::string error;

    if (! dap::writeFileAtomically (file.getFullPathName().toStdString(), dap::encodeFilter (set), error))
        std::fprintf (stderr, "could not write the room filter: %s\n", error.c_str());

    return file;
}

// The default chain in a graph document playing stereo at 48 kHz, with the benchmark's
// settings; its four module processors are also called directly by the second variant.
struct Chain
{
    explicit Chain (const juce::File& roomFilter)
    {
        formats.addFormat (new InternalPluginFormat (nullptr));
        formats.addFormat (new TavikInternalPluginFormat (nullptr));
        document.graph.setPlayConfigDetails (2, 2, rate, block);
        ok = DefaultChain::build (document, nullptr);
        document.graph.prepareToPlay (rate, block);

        if (! ok)
            return;

        eq = TavikAudioGraphProcessor::find (document.graph, DefaultChain::equaliserNode)->equaliser.get();
        nr = TavikAudioGraphProcessor::find (document.graph, DefaultChain::noiseReductionNode)->noiseReduction.get();
        zyr = TavikAudioGraphProcessor::find (document.graph, DefaultChain::roomCorrectionNode)->roomCorrection.get();
        meter = TavikAudioGraphProcessor::find (document.graph, DefaultChain::outputStageNode)->meter.get();

        const double frequencies[] = { 60.0, 400.0, 2500.0, 9000.0 };
        const double boosts[] = { 3.0, -2.5, 4.0, -3.0 };
        for (int band = 0; band < EqParam::numBands; ++band)
        {
            eq->getParameterSet()->at (EqParam::order (band))->setValue (4.0);
            eq->getParameterSet()->at (EqParam::freq (band))->setValue (frequencies[band]);
            eq->getParameterSet()->at (EqParam::boost (band))->setValue (boosts[band]);
        }

        // Its own engine: only one processor may adopt the process-wide one.
        if ((dap_create (&engine, dap_getContext(), 8, 4096, DAP_INTERFACE_MAJOR, DAP_INTERFACE_MINOR) & ~DAP_FLAG_NO_REALTIME) != DAP_OK)
            ok = false;
        zyr->adoptEngine (engine);
        zyr->getParameterSet()->at (ZyrParam::path (0))->setValue (roomFilter.getFullPathName());
        zyr->getParameterSet()->at (ZyrPosition::bypass)->setValue (0);

        // A gain other than unity and a dither type: the output is requantised with dither.
        meter->getParameterSet()->at (MeterPosition::gain)->setValue (-1.0);
        meter->getParameterSet()->at (MeterPosition::ditherType)->setValue (3.0);
        pump();
        zyr->setFilter (0);

        ok = ok && zyr->getStatusText().isEmpty() && zyr->isFilterActive() && meter->isRequantizing() && nr->getNumCores() == 2;
    }

    ~Chain()
    {
        document.graph.clear();

        if (engine != nullptr)
            dap_destroy (engine);
    }

    void renderGraph (juce::AudioBuffer<float>& buffer)
    {
        document.graph.processBlock (buffer, midi);
    }

    void renderDirect (juce::AudioBuffer<float>& buffer)
    {
        nr->processBlock (buffer, midi);
        eq->processBlock (buffer, midi);
        zyr->processBlock (buffer, midi);
        meter->processBlock (buffer, midi);
    }

    juce::AudioPluginFormatManager formats;
    FilterGraph document { formats };
    juce::MidiBuffer midi;
    Bbdn3AudioProcessor* nr = nullptr;
    WexaMEQAudioProcessor* eq = nullptr;
    TavikZyrAudioProcessor* zyr = nullptr;
    TavikMeterAudioProcessor* meter = nullptr;
    dap_handle engine = nullptr;
    bool ok = false;
};

struct Bench
{
    Bench()
        : roomFilter (writeRoomFilter (folder.getFile())),
          input (2, block * blocks)
    {
        std::mt19937 random (11);
        std::uniform_real_distribution<float> uniform (-0.3f, 0.3f);

        // Noise under a slow sweep, so every band and the noise reduction have work.
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const float tone = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (100.0 + 50.0 * t) * t);
            input.setSample (0, i, tone + uniform (random));
            input.setSample (1, i, tone + uniform (random));
        }
    }

    ~Bench() { folder.getFile().deleteRecursively(); }

    juce::TemporaryFile folder;
    juce::File roomFilter;
    juce::AudioBuffer<float> input;
};

Bench* bench = nullptr;
Chain* graphChain = nullptr;
Chain* directChain = nullptr;
double graphSeconds = 0.0, directSeconds = 0.0;   // per 60 s of audio

// Every block goes through both variants in turn, each timed on its own, so that both see
// the same load, caches and clock speed. Which one goes first alternates from block to
// block: the one that follows pays for whatever the other left running (the engines'
// worker threads share the core).
void BM_GraphAndDirect (benchmark::State& state)
{
    juce::AudioBuffer<float> viaGraph (2, block), direct (2, block);
    using Clock = std::chrono::steady_clock;
    double graphTotal = 0.0, directTotal = 0.0;

    for (auto _ : state)
    {
        Clock::duration graphTime {}, directTime {};

        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
            {
                viaGraph.copyFrom (c, 0, bench->input, c, b * block, block);
                direct.copyFrom (c, 0, bench->input, c, b * block, block);
            }

            const auto renderGraph = [&]
            {
                const auto start = Clock::now();
                graphChain->renderGraph (viaGraph);
                graphTime += Clock::now() - start;
            };
            const auto renderDirect = [&]
            {
                const auto start = Clock::now();
                directChain->renderDirect (direct);
                directTime += Clock::now() - start;
            };

            if (b % 2 == 0)
            {
                renderGraph();
                renderDirect();
            }
            else
            {
                renderDirect();
                renderGraph();
            }
            benchmark::DoNotOptimize (viaGraph.getReadPointer (0));
            benchmark::DoNotOptimize (direct.getReadPointer (0));
        }

        graphTotal += std::chrono::duration<double> (graphTime).count();
        directTotal += std::chrono::duration<double> (directTime).count();
        state.SetIterationTime (std::chrono::duration<double> (graphTime + directTime).count());
    }

    // The library may call this more than once (a trial run first); the last run counts.
    graphSeconds = graphTotal / (double) state.iterations();
    directSeconds = directTotal / (double) state.iterations();
    state.counters["graph_x_realtime"] = seconds / graphSeconds;
    state.counters["direct_x_realtime"] = seconds / directSeconds;
}

// The two variants must do the same work: from the same state, the same output.
float largestDifference (int count)
{
    juce::AudioBuffer<float> a (2, block), b (2, block);
    float worst = 0.0f;

    for (int n = 0; n < count; ++n)
    {
        for (int c = 0; c < 2; ++c)
        {
            a.copyFrom (c, 0, bench->input, c, n * block, block);
            b.copyFrom (c, 0, bench->input, c, n * block, block);
        }

        graphChain->renderGraph (a);
        directChain->renderDirect (b);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    }

    return worst;
}

}

BENCHMARK (BM_GraphAndDirect)->Name ("chain/graph_and_direct_60s_stereo_48k_block512")->UseManualTime()->MinTime (3.0)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // One core for everything, the engine's worker threads included.
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (sched_getcpu(), &one);
    sched_setaffinity (0, sizeof one, &one);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        FakeAppServices services;
        Bench data;
        Chain graph (data.roomFilter), direct (data.roomFilter);
        bench = &data;
        graphChain = &graph;
        directChain = &direct;

        if (! graph.ok || ! direct.ok)
        {
            std::fprintf (stderr, "the chain could not be set up\n");
            result = 1;
        }
        else
        {
            const float difference = largestDifference (200);
            benchmark::RunSpecifiedBenchmarks();
            std::printf ("graph and direct outputs differ by at most %.3g\n", (double) difference);
            std::printf ("one core: graph %.1f x real time, direct %.1f x real time\n", seconds / graphSeconds, seconds / directSeconds);
            std::printf ("ratio chain = %.3f\n", graphSeconds / directSeconds);
        }

        benchmark::Shutdown();
    }

    return result;
}
