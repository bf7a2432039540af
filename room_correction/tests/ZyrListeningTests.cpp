// The room correction with the real engine, as a listener hears it: a filter change while a
// tone plays is a crossfade without a gap, and a module switched off stays dry bit for bit
// whatever is loaded or selected, also while its audio thread plays as the engine is made.
#include "FilterFile.h"
#include "MessageLoop.h"
#include "TavikZyrAudioProcessor.h"
#include "ZyrParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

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
    CParamValue& value (ZyrPosition position) { return *processor.getParameterSet()->at (position); }

    void setSlot (int slot, const juce::String& file, double gainDb)
    {
        value (ZyrParam::path (slot)) = file;
        value (ZyrParam::gain (slot)) = gainDb;
    }

    // A slot's button, as the panels press it: the processor loads at once, then Preset follows.
    void click (int slot)
    {
        ::testing::internal::CaptureStderr();
        processor.setFilter (slot);
        value (ZyrPosition::preset) = slot;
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
        change ([&] { value (ZyrPosition::bypass) = 0; });
        click (0);
        whileLoading() = [this] { play (4 * block); };

        const int second = rate;
        play (second);
        std::vector<std::pair<int, int>> steady { { second / 2, second } };   // ranges of settled output
        const std::function<void()> changes[] = {
            [&] { click (1); },                                  // another slot
            [&] { change ([&] { value (ZyrParam::path (1)) = path ("again.filter"); }); },   // a file for the selected slot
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
    change ([&] { value (ZyrPosition::bypass) = 0; });
    click (0);
    play (rate / 2);
    EXPECT_NE (firstWet (0), -1);   // the filter is heard

    change ([&] { value (ZyrPosition::bypass) = 1; });
    whileLoading() = [this] { play (2 * block); };
    play (fadeFrames + block);
    const int dryFrom = frames();

    const std::function<void()> actions[] = {
        [&] { click (1); },
        [&] { change ([&] { value (ZyrPosition::preset) = 3; }); },                        // Preset from the remote
        [&] { change ([&] { value (ZyrParam::path (3)) = path ("quieter.filter"); }); },  // a file for the selected slot
        [&] { change ([&] { value (ZyrParam::gain (3)) = -12.0; }); },                    // the selected slot's gain
        [&] { click (2); },                                             // no filter
        [&] { change ([&] { value (ZyrPosition::bypass) = 0; }); },                        // on, with no filter selected
    };
    for (const auto& act : actions)
    {
        act();
        play (rate / 4);
        ASSERT_EQ (firstWet (dryFrom), -1) << "after action " << (&act - actions);
        EXPECT_EQ (processor.isBypassed(), (bool) value (ZyrPosition::bypass).getValue());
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
    fresh.getParameterSet()->at (ZyrParam::path (0))->setValue (fixture ("room.filter"));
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

namespace
{

// A correction filter as measurement programs make them: the main tap 20 ms late and a short
// decaying tail. Started with empty history it is silent for 20 ms, which makes a filter
// switched in without its crossfade plain to see.
dap::ImpulseResponse lateCorrection()
{
    constexpr int delay = 960;
    dap::ImpulseResponse ir;
    ir.sampleRate = rate;
    ir.channels = 2;
    ir.taps = 1536;
    ir.samples.assign (2 * size_t (ir.taps), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        float* h = ir.samples.data() + size_t (c * ir.taps);
        h[delay - 1] = h[delay + 1] = 0.05f;
        h[delay] = 0.9f;
        for (int i = delay + 2; i < ir.taps; ++i)
            h[i] = (c == 0 ? 0.02f : -0.02f) * (i % 2 == 0 ? 1.0f : -1.0f) * std::exp (-float (i - delay) / 60.0f);
    }
    return ir;
}

// Run on the message thread before and after each of the engine's control calls; set by a test.
std::function<void()>& aroundControlCalls()
{
    static std::function<void()> action;
    return action;
}

void aroundControlCall()
{
    if (aroundControlCalls())
        aroundControlCalls()();
}

// The real engine, with the audio thread given its turn on either side of every control call
// the processor makes on the message thread (enable and process are the audio thread's own).
const ZyrEngineApi& engineWithAudioAroundControlCalls()
{
    static const ZyrEngineApi api = [] {
        ZyrEngineApi table = dapEngineApi();
        table.getContext = [] {
            aroundControlCall();
            const dap_context* context = dap_getContext();
            aroundControlCall();
            return context;
        };
        table.create = [] (dap_handle* handle, const dap_context* context, int maxRates, int partition, int major, int minor) {
            aroundControlCall();
            const int result = dap_create (handle, context, maxRates, partition, major, minor);
            aroundControlCall();
            return result;
        };
        table.loadFilterFromFile = [] (dap_handle handle, const char* path) {
            aroundControlCall();
            const int result = dap_loadFilterFromFile (handle, path);
            aroundControlCall();
            return result;
        };
        table.getFilterSamplerates = [] (dap_handle handle, int* rates, int count) {
            aroundControlCall();
            const int result = dap_getFilterSamplerates (handle, rates, count);
            aroundControlCall();
            return result;
        };
        table.setSamplerate = [] (dap_handle handle, int sampleRate) {
            aroundControlCall();
            const int result = dap_setSamplerate (handle, sampleRate);
            aroundControlCall();
            return result;
        };
        return table;
    }();
    return api;
}

// The processor's audio thread: plays blocks of white noise at -14 dBFS (RMS), different on
// each channel, through it when asked, and keeps what went in and what came out.
class AudioThread
{
public:
    static constexpr float peak = 0.3456f;   // uniform in [-peak, peak]: RMS -14 dBFS

    AudioThread (TavikZyrAudioProcessor& p, int blockFrames) : processor (p), block (blockFrames) {}

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    // Plays count blocks on the audio thread and returns when they are done.
    void play (int count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        requested += count;
        wake.notify_all();
        wake.wait (lock, [this] { return played == requested; });
    }

    // Read only between calls to play.
    std::vector<float> input[2], output[2];

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            wake.wait (lock, [this] { return stopping || played < requested; });
            if (stopping)
                return;
            lock.unlock();
            playBlock();
            lock.lock();
            ++played;
            wake.notify_all();
        }
    }

    void playBlock()
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, peak * uniform (random));
        for (int c = 0; c < 2; ++c)
            input[c].insert (input[c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + block);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            output[c].insert (output[c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + block);
    }

    TavikZyrAudioProcessor& processor;
    const int block;
    std::mt19937 random { 45 };
    std::uniform_real_distribution<float> uniform { -1.0f, 1.0f };
    std::mutex mutex;
    std::condition_variable wake;
    int requested = 0, played = 0;
    bool stopping = false;
    std::thread thread { [this] { run(); } };   // last: starts once everything else is made
};

struct FromTheFirstBlock : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile file { ".filter" };
    std::vector<float> input[2], output[2];

    FromTheFirstBlock()
    {
        dap::FilterSet filter;
        filter.responses.push_back (lateCorrection());
        std::string error;
        EXPECT_TRUE (dap::writeFileAtomically (file.getFile().getFullPathName().toStdString(), dap::encodeFilter (filter), error)) << error;
        zyrEngineHandle = nullptr;
    }

    ~FromTheFirstBlock() override
    {
        aroundControlCalls() = nullptr;
        file.getFile().deleteFile();
    }

    struct Case
    {
        const char* name;
        bool on;
        bool stored;                      // the stored slot has the filter; otherwise it is chosen later
        bool audioDuringControlCalls;     // otherwise only before the engine is made and after
    };

    // A processor at 48 kHz whose audio thread plays before the engine exists, on either side
    // of each control call while the engine is made and its first filter loaded (stored, or
    // chosen by a slot's button), and on until any crossfade has long ended.
    void start (TavikZyrAudioProcessor& processor, const Case& c, int block)
    {
        processor.initialise();
        processor.prepareToPlay (rate, block);
        auto& set = *processor.getParameterSet();
        set.at (ZyrPosition::bypass)->setValue (c.on ? 0 : 1);
        if (c.stored)
        {
            set.at (ZyrParam::path (0))->setValue (file.getFile().getFullPathName());
            set.at (ZyrPosition::preset)->setValue (0);
        }
        MessageLoop::runFor (30);

        AudioThread audio (processor, block);
        audio.play (8);
        if (c.audioDuringControlCalls)
            aroundControlCalls() = [&audio] { audio.play (2); };
        ::testing::internal::CaptureStderr();
        const bool created = createZyrEngine (&processor, engineWithAudioAroundControlCalls());
        if (! c.stored)
        {
            audio.play (4);
            set.at (ZyrParam::path (0))->setValue (file.getFile().getFullPathName());
            processor.setFilter (0);
            set.at (ZyrPosition::preset)->setValue (0);
            MessageLoop::runFor (30);
        }
        ::testing::internal::GetCapturedStderr();
        aroundControlCalls() = nullptr;
        audio.play (12000 / block + 2);
        EXPECT_TRUE (created);
        EXPECT_TRUE (processor.isFilterActive());
        EXPECT_EQ (processor.getStatusText(), "");
        for (int ch = 0; ch < 2; ++ch)
        {
            input[ch] = std::move (audio.input[ch]);
            output[ch] = std::move (audio.output[ch]);
        }
    }

    int frames() const { return int (output[0].size()); }
};

} // namespace

// The engine is made and the stored filter loaded (or the first one chosen) while the audio
// thread plays on. Switched off, the output is the input bit for bit from the first block.
// Switched on, the first filter fades in from the dry signal, as every later change does: the
// input bit for bit until the engine's raised-cosine crossfade starts, then the crossfade from
// the input to the input through the filter (computed here directly, in double), no run of
// near-silence anywhere.
TEST_F (FromTheFirstBlock, TheFirstFilterIsUnheardWhileOffAndFadesInWhileOn)
{
    const Case cases[] = {
        { "stored filter, off", false, true, true },
        { "stored filter, on", true, true, true },
        { "stored filter, on, first heard once loaded", true, true, false },
        { "stored filter, off, first heard once loaded", false, true, false },
        { "first filter chosen, off", false, false, true },
        { "first filter chosen, on", true, false, true },
    };
    const dap::ImpulseResponse h = lateCorrection();
    int firstTap = 0;
    while (h.channel (0)[firstTap] == 0.0f && h.channel (1)[firstTap] == 0.0f)
        ++firstTap;
    for (int block : { 256, 512, 1024 })
        for (const Case& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + ", block " + std::to_string (block));
            {
                TavikZyrAudioProcessor processor { engineWithAudioAroundControlCalls() };
                start (processor, c, block);
                dap_destroy (zyrEngineHandle.exchange (nullptr));
                zyrEngineContext = nullptr;
                processor.adoptEngine (nullptr);
            }
            const int n = frames();

            int firstWet = -1;
            for (int i = 0; i < n && firstWet < 0; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    if (output[ch][size_t (i)] != input[ch][size_t (i)])
                        firstWet = i;
            if (! c.on)
            {
                EXPECT_EQ (firstWet, -1);
                continue;
            }
            ASSERT_GE (firstWet, 0) << "the filter is never heard";
            ASSERT_LE (firstWet + fadeFrames + 1000, n) << "the crossfade has not ended";

            // No 64-frame window more than 12 dB below the input's level (a filter switched in
            // hard is silent here for the 960 frames before its main tap).
            const double inputPower = double (AudioThread::peak) * AudioThread::peak / 3.0;
            int quietWindow = -1;
            for (int w = 0; w + 64 <= n && quietWindow < 0; w += 64)
            {
                double sum = 0.0;
                for (int i = w; i < w + 64; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        sum += double (output[ch][size_t (i)]) * output[ch][size_t (i)];
                if (sum / 128.0 < inputPower / 16.0)
                    quietWindow = w;
            }
            EXPECT_EQ (quietWindow, -1) << "first frame of a near-silent window";

            double squaredError = 0.0, largestError = 0.0;
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* taps = h.channel (ch);
                for (int i = firstWet; i < n; ++i)
                {
                    double filtered = 0.0;
                    for (int k = firstTap; k < h.taps && k <= i; ++k)
                        filtered += double (taps[k]) * input[ch][size_t (i - k)];
                    const int f = i - firstWet;
                    const double g = f < fadeFrames ? 0.5 - 0.5 * std::cos (M_PI * (f + 0.5) / fadeFrames) : 1.0;
                    const double dry = input[ch][size_t (i)];
                    const double error = output[ch][size_t (i)] - (dry + g * (filtered - dry));
                    squaredError += error * error;
                    largestError = std::max (largestError, std::abs (error));
                }
            }
            // -40 dB and -20 dB below the input's RMS level (0.2): what the engine leaves of
            // the history before it began to filter is below -50 dB.
            EXPECT_LE (std::sqrt (squaredError / (2.0 * (n - firstWet))), 0.002);
            EXPECT_LE (largestError, 0.02);
        }
}
