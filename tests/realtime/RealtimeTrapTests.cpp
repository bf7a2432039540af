/*
 * Proves that audio blocks run without touching the heap or a lock while their parameters move.
 * The processor tests prepare a processor, let processWhileChanging run it on a second thread as
 * the test thread edits values, and expect zero counts. One test first shows that the trap does
 * count, and another drives the ring buffer directly on its own thread. The counters are
 * process-wide, so a measurement starts with a reset and is read after the armed work has ended.
 */
#include "RealtimeTrap.h"

#include "AudioRingBuffer.h"
#include "Bbdn3AudioProcessor.h"
#include "BBDNParamSet.h"
#include "CParamSet.h"
#include "EstimateTables.h"
#include "FakeAppServices.h"
#include "MessageLoop.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessor.h"
#include "WexaMEQAudioProcessor.h"
#include "ZyrEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // Runs processor's processBlock on an audio thread of its own, under the trap, while
    // change(round) moves parameters on the message thread (this one) and the message loop
    // delivers them. Returns what the audio thread did that it must not.
    RealtimeTrap::Counts processWhileChanging (juce::AudioProcessor& processor, const std::function<void (int round)>& change)
    {
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        RealtimeTrap::reset();

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // A fixed seed gives the same noise in each run.
        juce::Random random (7);

        std::thread audio ([&]
        {
            while (running.load())
            {
                // Refilled for each block because processBlock works in place. nextFloat gives 0
                // up to 1, so samples lie between -0.1 and 0.1. This happens before arming and is
                // not measured.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);

                {
                    // The inner scope ends the arming right after processBlock, so the thread's
                    // own bookkeeping stays out of the counts.
                    const RealtimeTrap::Armed armed;
                    processor.processBlock (buffer, midi);
                }
                blocks.fetch_add (1);
                std::this_thread::yield();
            }
        });

        for (int round = 0; round < 60; ++round)
        {
            change (round);
            // Waits for two further blocks, not one: if 10 were finished when the change returned,
            // block 11 may already have been under way, but block 12 started after it. The count
            // is captured once, when the lambda is made.
            MessageLoop::runUntil ([&, seen = blocks.load()] { return blocks.load() > seen + 1; }, 2000);
        }

        // The thread uses this function's locals by reference, so it must be joined before they
        // go, and before the counts are read.
        running = false;
        audio.join();
        MessageLoop::flush();
        // Zero counts mean nothing if no blocks ran. Sixty rounds of two blocks give about 120, so
        // a few slow rounds still pass.
        EXPECT_GT (blocks.load(), 60);
        return RealtimeTrap::counts();
    }

    // Sets a numeric value of the set to a value of its range that changes with round.
    template <typename Position>
    void moveValue (CParamSet& set, Position position, int round)
    {
        // A position without a value, or with an empty range, is passed over.
        auto* value = set.at (position);
        if (value == nullptr || value->maximum <= value->minimum)
            return;

        // Steps through tenths from 0 to 1, shifted by position so that neighbours differ. Round 1
        // at position number 2 gives (7 + 6) % 11 = 2, so t = 0.2, and a range of -10 to 10 is set
        // to -6. As 7 and 11 share no factor, eleven rounds visit all eleven steps, both ends
        // included.
        const double t = ((round * 7 + positionNumber (position) * 3) % 11) / 10.0;
        value->setValue (value->minimum + t * (value->maximum - value->minimum));
    }

    template <typename Position>
    void moveValues (CParamSet& set, std::initializer_list<Position> positions, int round)
    {
        for (auto position : positions)
            moveValue (set, position, round);
    }

    // The fixture is built before a test's body and destroyed after its locals, so the services
    // outlive the processors made there.
    struct RealtimeTrapTest : ::testing::Test
    {
        FakeAppServices services;
    };
}

TEST_F (RealtimeTrapTest, TheTrapSeesAllocationsAndLocksOnTheArmedThreadOnly)
{
    RealtimeTrap::reset();
    std::mutex mutex;
    juce::CriticalSection section;

    // The same kinds of work, unarmed first: they must leave the counters at zero.
    delete new int (1);
    { const std::lock_guard<std::mutex> guard (mutex); }
    EXPECT_EQ (RealtimeTrap::counts().allocations, 0);
    EXPECT_EQ (RealtimeTrap::counts().frees, 0);
    EXPECT_EQ (RealtimeTrap::counts().locks, 0);

    {
        // Declared first, so destroyed last: the string's memory is released while the thread is
        // still armed and shows up among the frees.
        const RealtimeTrap::Armed armed;
        delete new int (1);
        juce::String text ("a string long enough to be put on the heap by JUCE");
        { const std::lock_guard<std::mutex> guard (mutex); }
        { const juce::ScopedLock guard (section); }
    }

    // Lower bounds, because the libraries may allocate or lock more than the two cases written out
    // here.
    EXPECT_GE (RealtimeTrap::counts().allocations, 2);
    EXPECT_GE (RealtimeTrap::counts().frees, 2);
    EXPECT_GE (RealtimeTrap::counts().locks, 2);

    // A block freed on the armed thread counts, whoever allocated it.
    RealtimeTrap::reset();
    auto* made = new float[64];
    {
        const RealtimeTrap::Armed armed;
        delete[] made;
    }
    EXPECT_EQ (RealtimeTrap::counts().allocations, 0);
    EXPECT_EQ (RealtimeTrap::counts().frees, 1);
}

TEST_F (RealtimeTrapTest, TheRingBetweenTheStreamsNeitherAllocatesNorLocks)
{
    // The PulseAudio device's ring between its capture and playback streams, used as the
    // device uses it on its audio thread: captured chunks in, whole blocks out, a skip and
    // silence for a re-centring, a peek for the crossfade.
    AudioRingBuffer ring;
    // The ring and vectors get their memory before arming. A chunk is 960 floats and a block 1024,
    // so the first push yields no block, while the second makes 1920 readable and leaves 896 after
    // one pop. Less than a block remains after each round, so the fill stays far below the 8192
    // asked for.
    ring.allocate (8 * blockSize * 2);
    std::vector<float> chunk ((size_t) 3 * 160 * 2, 0.25f), block ((size_t) blockSize * 2), faded ((size_t) 64 * 2);
    RealtimeTrap::reset();
    {
        const RealtimeTrap::Armed armed;
        for (int round = 0; round < 200; ++round)
        {
            ring.push (chunk.data(), chunk.size());
            if (round % 17 == 16)
                ring.pushSilence (64 * 2);
            // Comes after the push, so at least the 960 floats just written are there for the 128
            // peeked and skipped.
            if (round % 23 == 22)
            {
                ring.peek (faded.data(), faded.size());
                ring.skip (faded.size());
            }
            while (ring.readable() >= block.size())
                ring.pop (block.data(), block.size());
        }
    }
    EXPECT_EQ (RealtimeTrap::counts().allocations, 0);
    EXPECT_EQ (RealtimeTrap::counts().frees, 0);
    EXPECT_EQ (RealtimeTrap::counts().locks, 0);
}

TEST_F (RealtimeTrapTest, EqualiserBlocksNeitherAllocateNorLock)
{
    WexaMEQAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    // Delivers what preparing has posted before the measurement begins.
    MessageLoop::flush();
    auto& set = *processor.getParameterSet();

    const auto counts = processWhileChanging (processor, [&] (int round)
    {
        for (auto position : EqParam::bandPositions)
            moveValue (set, position, round);
        // On in rounds 4, 9, 14 and so on, and off again in the next, so both transitions are run.
        set.at (EqPosition::bypass)->setValue (round % 5 == 4 ? 1 : 0);   // now and then
    });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
}

TEST_F (RealtimeTrapTest, NoiseReductionBlocksNeitherAllocateNorLock)
{
    Bbdn3AudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    MessageLoop::flush();
    auto& model = *processor.getParamSet();
    EstimateLevels curve = defaultEstimateCurves[1];

    const auto counts = processWhileChanging (processor, [&] (int round)
    {
        // t runs from 0 to 0.9. Round 5 gives 0.5: threshold 0, attenuation -20, sharpness and
        // bandwidth 1.5, cutoffs 16000 and 120.
        const double t = (round % 10) / 10.0;
        model.thresholdValue = -20.0 + 40.0 * t;
        model.attenuationValue = -40.0 * t;
        model.sharpnessValue = 0.5 + 2.0 * t;
        model.bandwidthValue = 0.5 + 2.0 * (1.0 - t);
        model.hfCutoffValue = 12000.0 + 8000.0 * t;
        model.lfCutoffValue = 20.0 + 200.0 * t;
        model.noiseValue = round % 7 == 6;
        // Moves one point per round, wrapping at the curve's end, but hands over the whole curve.
        curve[(size_t) round % curve.size()] = (float) (-100.0 + 30.0 * t);
        processor.setEstimateCurve (curve);
    });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
}

TEST_F (RealtimeTrapTest, RoomCorrectionBlocksNeitherAllocateNorLock)
{
    TavikZyrAudioProcessor processor;
    processor.initialise();
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    ASSERT_TRUE (createZyrEngine (&processor));

    auto& set = *processor.getParameterSet();
    set.at (ZyrParam::path (0))->setValue (juce::String (VELMOR_SOURCE_DIR) + "/room_correction/engine/fixtures/room.filter");
    set.at (ZyrPosition::bypass)->setValue (0);
    MessageLoop::flush();
    processor.setFilter (0);
    ASSERT_EQ (processor.getStatusText(), "");

    const auto counts = processWhileChanging (processor, [&] (int round)
    {
        // Walks from -6 to 0 in whole steps: round 10 gives -6 + 3 = -3.
        set.at (ZyrParam::gain (0))->setValue (-6.0 + (round % 7));   // dB
        set.at (ZyrPosition::bypass)->setValue (round % 9 == 8 ? 1 : 0);
    });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);

    // The audio thread has been joined by now, so no block can be using the engine. The exchange
    // empties the shared handle in the same step that yields the old one for destruction, and the
    // processor lets go of it before it is destroyed itself.
    dap_destroy (zyrEngineHandle.exchange (nullptr));
    zyrEngineContext = nullptr;
    processor.adoptEngine (nullptr);
}

TEST_F (RealtimeTrapTest, OutputStageBlocksNeitherAllocateNorLock)
{
    TavikMeterAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    MessageLoop::flush();
    auto& set = *processor.getParameterSet();

    const auto counts = processWhileChanging (processor, [&] (int round)
    {
        using P = MeterPosition;
        moveValues (set, { P::gain, P::ditherType, P::ditherFilter, P::ditherFrequency, P::ditherRelease, P::bitDepth }, round);
        // Dither is on for two rounds of three, so its settings move both while it runs and while
        // it is off.
        set.at (P::ditherEnable)->setValue (round % 3 != 0 ? 1 : 0);
        set.at (P::gainBypass)->setValue (round % 11 == 10 ? 1 : 0);
    });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
}
