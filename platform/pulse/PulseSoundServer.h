#pragma once

#include "PulseServerWatch.h"
#include "SoundServer.h"

#include <juce_events/juce_events.h>

#include <memory>

// SoundServer on libpulse (PulseAudio, or PipeWire's pulse server), over the process's one
// connection, its PulseServerWatch. The server's sinks and defaults are answered from the
// watch's reading, without a round trip; its events are posted to the message thread once
// the reading shows them. Actions (a default, a mute, a module, a stream's move) run on the
// watch's connection and wait for their answer, for a few seconds at most; the reads after
// an action that changed the server take a reading begun after it (and, for an unloaded
// module or a new default, one that shows it: see PulseServerWatch::waitForReading). A
// server that does not answer in time is given up; when the watch is lost, a timer on the
// message thread takes the process's next one while a listener is set, without waiting for
// it, and tells the listener once it is connected.
class PulseSoundServer final : public SoundServer,
                               private juce::Timer
{
public:
    PulseSoundServer();
    ~PulseSoundServer() override;

    bool isConnected() const override;
    std::vector<SinkInfo> getSinks() override;
    juce::String getDefaultSink() override;
    juce::String getDefaultSource() override;
    bool setDefaultSink (const juce::String& sinkName) override;
    bool waitForDefaultSink (const juce::String& sinkName, int timeoutMs) override;
    bool setSinkMute (const juce::String& sinkName, bool shouldBeMuted) override;
    std::optional<uint32_t> loadNullSink (const juce::String& sinkName, const juce::String& description, int sampleRate) override;
    bool unloadModule (uint32_t moduleIndex) override;
    std::vector<PlaybackStreamInfo> getPlaybackStreams() override;
    bool moveStream (uint32_t streamIndex, const juce::String& sinkName) override;
    std::vector<RecordingStreamInfo> getRecordingStreams() override;
    bool keepRecordingStreamOn (uint32_t streamIndex, uint32_t sourceIndex) override;
    void setListener (Listener* listener) override;

private:
    struct Delivery;
    struct Request;
    using Posted = std::vector<std::pair<Event, uint32_t>>;
    static void postEvents (const std::weak_ptr<Delivery>&, Posted);

    void timerCallback() override;
    void takeWatch();
    std::optional<ServerReading> currentReading();
    bool act (const char* what, const std::function<pa_operation* (pa_context*, Request&)>& start, Request& request);
    bool changedServer (bool succeeded, std::function<bool (const ServerReading&)> shows = {});

    std::shared_ptr<Delivery> delivery;
    // Message thread: the watch, and the number of the first of its readings that shows
    // what this object changed last.
    std::shared_ptr<PulseServerWatch> watch;
    int watchListener = 0;
    bool connected = false;   // the watch answered, and the listener (if any) has been told
    uint64_t freshFrom = 0;
    // What the next reading should show of that change, where the server makes it after its
    // answer; cleared once a reading has been taken.
    std::function<bool (const ServerReading&)> expectedChange;

    JUCE_DECLARE_NON_COPYABLE (PulseSoundServer)
};
