// The room correction with the real engine, as a listener hears it: a filter change while a
// tone plays is a crossfade without a gap, and a module switched off stays dry bit for bit
// whatever is loaded or selected.
#include "FilterFile.h"
#include "MessageLoop.h"
#include "TavikZyrAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

constexpr int rate = 48000;
constexpr int fadeFrames = 1920;   // the engine's crossfade, 40 ms

juce::String fixture (const char* name)
{
    return juce::String (VELMOR_SOURCE_DIR) + "/room_correction/engine/fixtures/" + name;
}

// What the audio thread does while the message thread loads a filter; set by a test.
std::function<void()>& whileLoading()
{
    static std::function<void()> action;
    return action;
}

// The real engine, except that each load first lets the audio run on for a few blocks, as it
// does while a file is read and prepared.
const ZyrEngineApi& engineThatPlaysWhileLoading()
{
    static const ZyrEngineApi api = [] {
        ZyrEngineApi table = dapEngineApi();
        table.loadFilterFromFile = [] (dap_handle handle, const char* path) {
            if (whileLoading())
                whileLoading()();
            return dap_loadFilterFromFile (handle, path);
        };
        return table;
    }();
    return api;
}

// A processor at 48 kHz with the process-wide real engine, and a folder with the fixture's
// room filter, a quieter copy of it (the same phase everywhere, so a crossfade between the
// two cannot cancel) and an identical copy under another name.
struct Listening : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile folderHolder;
    juce::File folder;
    TavikZyrAudioProcessor processor { engineThatPlaysWhileLoading() };
    int block = 512;
    std::vector<float> input[2], output[2];

    Listening()
    {
        folder = folderHolder.getFile();
        folder.createDirectory();
        dap::FilterSet room;
        EXPECT_EQ (dap::readFilterFile (fixture ("room.filter").toRawUTF8(), room), DAP_OK);
        dap::FilterSet quieter = room;
        for (auto& response : quieter.responses)
            for (float& s : response.samples)
                s *= 0.7f;
        std::string error;
        EXPECT_TRUE (dap::writeFileAtomically (path ("quieter.filter").toStdString(), dap::encodeFilter (quieter), error)) << error;
        EXPECT_TRUE (juce::File (fixture ("room.filter")).copyFileTo (folder.getChildFile ("again.filter")));

        zyrEngineHandle = nullptr;
        processor.initialise();
        processor.prepareToPlay (rate, block);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE (createZyrEngine (&processor, engineThatPlaysWhileLoading()));
        ::testing::internal::GetCapturedStderr();
    }

    ~Listening() override
    {
        whileLoading() = nullptr;
        dap_destroy (zyrEngineHandle.exchange (nullptr));
        zyrEngineContext = nullptr;
        processor.adoptEngine (nullptr);
        folder.deleteRecursively();
    }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }
    CParamValue& value (int position) { return *processor.getParameterSet()->at (position); }

    void setSlot (int slot, const juce::String& file, double gainDb)
    {
        value (1 + slot) = file;
        value (5 + slot) = gainDb;
    }

    // A slot's button, as the panels press it: the processor loads at once, then Preset follows.
    void click (int slot)
    {
        ::testing::internal::CaptureStderr();
        processor.setFilter (slot);
        value (9) = slot;
        MessageLoop::runFor (30);
        ::testing::internal::GetCapturedStderr();
    }

    void change (const std::function<void()>& act)
    {
        ::testing::internal::CaptureStderr();
        act();
        MessageLoop::runFor (30);
        ::testing::internal::GetCapturedStderr();
    }

    int frames() const { return int (output[0].size()); }

    // Plays so many frames of a 1 kHz tone at -20 dBFS (the right channel a quarter period
    // behind) through the processor in blocks.
    void play (int count)
    {
        juce::MidiBuffer midi;
        for (int done = 0; done < count; done += block)
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int i = 0; i < block; ++i)
            {
                const double phase = 2.0 * M_PI * 1000.0 * double (frames() + i) / rate;
                buffer.setSample (0, i, float (0.1 * std::sin (phase)));
                buffer.setSample (1, i, float (0.1 * std::cos (phase)));
            }
            for (int c = 0; c < 2; ++c)
                input[c].insert (input[c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + block);
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                output[c].insert (output[c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + block);
        }
    }

    // The first frame from which the output differs from the input, or -1.
    int firstWet (int from) const
    {
        for (int i = from; i < frames(); ++i)
            for (int c = 0; c < 2; ++c)
                if (output[c][size_t (i)] != input[c][size_t (i)])
                    return i;
        return -1;
    }
};

} // namespace

// A slot's button, a file loaded into the selected slot and the same filter loaded again:
// each goes through the engine's crossfade. The audio never stops while the file loads, no
// run of zeros, no step larger than the filtered tone's own (a crossfade between two
// filterings of a tone in the same phase steps no more than the louder one), no dip in level.
TEST_F (Listening, AFilterChangeWhileATonePlaysIsACrossfadeWithoutAGap)
{
    for (int size : { 256, 512, 1024 })
    {
        SCOPED_TRACE ("block " + std::to_string (size));
        block = size;
        for (auto* v : { &input[0], &input[1], &output[0], &output[1] })
            v->clear();
        setSlot (0, fixture ("room.filter"), 0.0);
        setSlot (1, path ("quieter.filter"), -3.0);
        change ([&] { value (0) = 0; });
        click (0);
        whileLoading() = [this] { play (4 * block); };

        const int second = rate;
        play (second);
        std::vector<std::pair<int, int>> steady { { second / 2, second } };   // ranges of settled output
        const std::function<void()> changes[] = {
            [&] { click (1); },                                  // another slot
            [&] { change ([&] { value (2) = path ("again.filter"); }); },   // a file for the selected slot
            [&] { click (0); },                                  // back to a slot with the same filter
        };
        for (const auto& act : changes)
        {
            act();
            const int start = frames();
            play (second * 6 / 10);
            steady.emplace_back (start + second * 4 / 10, frames());
        }

        for (int c = 0; c < 2; ++c)
        {
            const auto& y = output[size_t (c)];
            double ownStep = 0.0, quietestSteady = 1e9;
            for (const auto& [from, to] : steady)
            {
                double sum = 0.0;
                for (int i = from; i < to; ++i)
                {
                    ownStep = std::max (ownStep, double (std::abs (y[size_t (i)] - y[size_t (i) - 1])));
                    sum += double (y[size_t (i)]) * y[size_t (i)];
                }
                quietestSteady = std::min (quietestSteady, 10.0 * std::log10 (sum / (to - from)));
            }

            double largestStep = 0.0, quietest = 1e9;
            int zeros = 0, longestZeros = 0;
            const int window = rate / 200;   // 5 ms: whole periods of the tone
            for (int i = second / 2; i < frames(); ++i)
            {
                largestStep = std::max (largestStep, double (std::abs (y[size_t (i)] - y[size_t (i) - 1])));
                zeros = y[size_t (i)] == 0.0f ? zeros + 1 : 0;
                longestZeros = std::max (longestZeros, zeros);
            }
            for (int w = second / 2; w + window <= frames(); w += window)
            {
                double sum = 0.0;
                for (int i = w; i < w + window; ++i)
                    sum += double (y[size_t (i)]) * y[size_t (i)];
                quietest = std::min (quietest, 10.0 * std::log10 (sum / window + 1e-30));
            }
            EXPECT_LE (longestZeros, 1) << "channel " << c;
            EXPECT_LE (largestStep, 1.5 * ownStep) << "channel " << c;
            EXPECT_GE (quietest, quietestSteady - 0.5) << "channel " << c;
        }
        whileLoading() = nullptr;
    }
}

// Switched off, the output is the input bit for bit once the engine's fade has run, whatever
// slot is pressed, loaded, given a file or a gain; switched on again, a slot without a filter
// stays dry, and a slot with one is heard.
TEST_F (Listening, SwitchedOffTheOutputIsTheInputBitForBit)
{
    setSlot (0, fixture ("room.filter"), 0.0);
    setSlot (1, path ("quieter.filter"), -6.0);
    setSlot (2, "-", 0.0);
    setSlot (3, path ("again.filter"), 3.0);
    change ([&] { value (0) = 0; });
    click (0);
    play (rate / 2);
    EXPECT_NE (firstWet (0), -1);   // the filter is heard

    change ([&] { value (0) = 1; });
    whileLoading() = [this] { play (2 * block); };
    play (fadeFrames + block);
    const int dryFrom = frames();

    const std::function<void()> actions[] = {
        [&] { click (1); },
        [&] { change ([&] { value (9) = 3; }); },                        // Preset from the remote
        [&] { change ([&] { value (4) = path ("quieter.filter"); }); },  // a file for the selected slot
        [&] { change ([&] { value (8) = -12.0; }); },                    // the selected slot's gain
        [&] { click (2); },                                             // no filter
        [&] { change ([&] { value (0) = 0; }); },                        // on, with no filter selected
    };
    for (const auto& act : actions)
    {
        act();
        play (rate / 4);
        ASSERT_EQ (firstWet (dryFrom), -1) << "after action " << (&act - actions);
        EXPECT_EQ (processor.isBypassed(), (bool) value (0).getValue());
    }

    const int on = frames();
    click (0);
    play (rate / 2);
    EXPECT_GE (firstWet (on), on);
}

// A new processor's Bypass value reads 1 (every view shows "off"); the filter of its stored
// slot, loaded as the engine is created at start, is not heard until it is switched on.
TEST_F (Listening, AStoredFilterLoadedAtStartIsNotHeardWhileOff)
{
    dap_destroy (zyrEngineHandle.exchange (nullptr));
    processor.adoptEngine (nullptr);
    TavikZyrAudioProcessor fresh { engineThatPlaysWhileLoading() };
    fresh.initialise();
    fresh.prepareToPlay (rate, block);
    fresh.getParameterSet()->at (1)->setValue (fixture ("room.filter"));
    MessageLoop::runFor (30);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE (createZyrEngine (&fresh, engineThatPlaysWhileLoading()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE (fresh.isFilterActive());
    EXPECT_TRUE (fresh.isBypassed());

    juce::MidiBuffer midi;
    for (int n = 0; n < 50; ++n)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, float (std::sin (0.01 * (n * block + i) + c)));
        const juce::AudioBuffer<float> in (buffer);
        fresh.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (buffer.getSample (c, i), in.getSample (c, i)) << n;
    }
    fresh.adoptEngine (nullptr);
}
