#pragma once

#include "SoundServer.h"

#include <juce_events/juce_events.h>

#include <memory>

// An in-memory sound server for tests. Changes made through the SoundServer calls and
// through the test's own calls (the "user" or another program acting on the server)
// are announced to the listener the way the real server does: later, on the message
// thread, each change as its own event.
class FakeSoundServer final : public SoundServer
{
public:
    FakeSoundServer();
    ~FakeSoundServer() override;

    // SoundServer
    bool isConnected() const override { return connected; }
    std::vector<SinkInfo> getSinks() override;
    juce::String getDefaultSink() override;
    juce::String getDefaultSource() override;
    bool setDefaultSink (const juce::String& sinkName) override;
    // Reads until the lag has passed, for timeoutMs at most.
    bool waitForDefaultSink (const juce::String& sinkName, int timeoutMs) override;
    bool setSinkMute (const juce::String& sinkName, bool shouldBeMuted) override;
    std::optional<uint32_t> loadNullSink (const juce::String& sinkName, const juce::String& description, int sampleRate) override;
    bool unloadModule (uint32_t moduleIndex) override;
    void setListener (Listener* newListener) override;
    std::vector<PlaybackStreamInfo> getPlaybackStreams() override;
    bool moveStream (uint32_t streamIndex, const juce::String& sinkName) override;

    // What other programs and the user do.
    SinkInfo& addSink (const juce::String& name, const juce::String& description, double sampleRate = 48000.0, bool hardware = true);
    void removeSink (const juce::String& name);
    void changeSampleRate (const juce::String& name, double newRate);
    void userSetsDefaultSink (const juce::String& name);
    void setConnected (bool shouldBeConnected);
    // An application starts playing into a sink; answers the stream's index.
    uint32_t addPlaybackStream (const juce::String& applicationName, const juce::String& sinkName);
    // The sink a stream plays into, or empty.
    juce::String sinkOfStream (uint32_t streamIndex);

    SinkInfo* sink (const juce::String& name);

    // Failure injection and counters.
    bool failSetDefault = false;
    bool failMute = false;
    bool failLoad = false;
    // A default set through setDefaultSink reads as the one before for this many more
    // reads, as on PipeWire, whose session manager makes it current a moment later.
    int defaultLagReads = 0;
    // Whether a change the user makes is announced: PipeWire's pulse layer folds events
    // together, so a change may come with no event of its own.
    bool announceUserChanges = true;
    int setDefaultCalls = 0;
    int loadCalls = 0;
    int unloadCalls = 0;
    int listenerRegistrations = 0;
    juce::String defaultSource = "alsa_input.builtin";
    std::vector<uint32_t> unloadedModules;

private:
    void announce (Event, uint32_t index);

    std::vector<SinkInfo> sinks;
    std::vector<PlaybackStreamInfo> streams;
    uint32_t nextStreamIndex = 1;
    juce::String defaultSink, defaultBeforeSet;
    int lagReadsLeft = 0;
    bool connected = true;
    uint32_t nextSinkIndex = 1, nextModuleIndex = 100;
    std::shared_ptr<Listener*> listener;
};
