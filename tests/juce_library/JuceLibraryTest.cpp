// Checks that the one JUCE library is built the way the program needs it: the codecs
// Debian strips from JUCE come from the system libraries, values notify through the
// message loop, and a window can be made on the test display.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

TEST (JuceLibrary, RegistersWavAiffFlacAndOggVorbis)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Collected first so that a failure can list the formats that are there.
    juce::StringArray names;
    for (auto* f : formats)
        names.add (f->getFormatName());
    for (auto* expected : { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file" })
        EXPECT_TRUE (names.contains (expected)) << expected << " missing from " << names.joinIntoString (", ");
}

TEST (JuceLibrary, FlacRoundTripThroughSystemLibFlac)
{
    // Outlives both the writer and the reader; the reader's stream refers to this memory without
    // copying it.
    juce::MemoryBlock block;
    {
        // The inner scope matters: destroying the writer finishes the FLAC stream and writes out
        // what is left, so the block is complete only after the closing brace.
        juce::FlacAudioFormat flac;
        // On success the writer owns the output stream and deletes it.
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> buffer (1, 1000);
        for (int i = 0; i < 1000; ++i)
            buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, 1000));
    }
    juce::FlacAudioFormat flac;
    // The last argument makes JUCE delete the stream if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::MemoryInputStream (block, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000);
}

TEST (JuceLibrary, ValueListenerHearsChangeAfterMessageLoopRuns)
{
    struct Counter : juce::Value::Listener
    {
        int calls = 0;
        void valueChanged (juce::Value&) override { ++calls; }
    } counter;
    juce::Value value (juce::var (1));
    value.addListener (&counter);
    value = 2;
    // Assigning only posts the change, so the listener has not been called yet.
    EXPECT_EQ (counter.calls, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (counter.calls, 1);
    // The listener is taken off before either object goes out of scope.
    value.removeListener (&counter);
}

TEST (JuceLibrary, WindowOpensOnTestDisplay)
{
    juce::Component window;
    window.setSize (200, 100);
    // Creates the native window, so getPeer stays null if the display refuses it.
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    EXPECT_NE (window.getPeer(), nullptr);
    window.removeFromDesktop();
}
