#pragma once

#include "PulseServerWatch.h"
#include "SoundServer.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

struct pa_threaded_mainloop;
struct pa_context;

// SoundServer on libpulse (PulseAudio, or PipeWire's pulse server). The server's sinks and
// defaults are answered from the process's PulseServerWatch, without a round trip; its events
// are posted to the message thread once the watch's reading shows them. Actions (a default, a
// mute, a module, a stream's move) are made over a connection of this object's own, on one
// threaded main loop: they lock it and wait for their answer, for a few seconds at most, and
// the reads after an action that changed the server wait for a reading begun after it. When
// the server goes away or stops answering, a timer on the message thread tries to reach it
// again while a listener is set, without waiting for it.
class PulseSoundServer final : public SoundServer,
                               private juce::Timer
{
public:
    explicit PulseSoundServer (const juce::String& clientName = "Velmor Lumo+");
    ~PulseSoundServer() override;

    // Tries once to reach the server; true when connected.
    bool connect();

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
    bool connectWithin (int timeoutMs);

    struct Delivery;
    using Posted = std::vector<std::pair<Event, uint32_t>>;
    static void postEvents (const std::weak_ptr<Delivery>&, Posted);

    void timerCallback() override;
    void disconnectLocked();
    bool startConnectingLocked();
    bool finishConnectingLocked (int answerWithinMs);
    std::optional<ServerReading> currentReading();
    void askForFreshReading();
    bool changedServer (bool succeeded, std::function<bool (const ServerReading&)> shows = {});
    bool waitForOperation (void* operation);
    bool waitForOperation (void* operation, int answerWithinMs);
    void post (Event, uint32_t sinkIndex);
    void reportFailure (const char* what);

    struct Callbacks;
    friend struct Callbacks;

    juce::String clientName;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    bool wasReady = false;   // main-loop thread, under the main-loop lock
    juce::uint32 connectStartedMs = 0;
    std::shared_ptr<Delivery> delivery;
    // Message thread: the watch the reads answer from, and the number of the first of its
    // readings that shows what this object changed last.
    std::shared_ptr<PulseServerWatch> watch;
    int watchListener = 0;
    uint64_t freshFrom = 0;
    // What the next reading should show of that change, if known; cleared once a reading
    // has been taken.
    std::function<bool (const ServerReading&)> expectedChange;

    JUCE_DECLARE_NON_COPYABLE (PulseSoundServer)
};
