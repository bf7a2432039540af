#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

// One output of the sound server (a PulseAudio sink), as far as the routing needs it.
struct SinkInfo
{
    static constexpr uint32_t noIndex = 0xffffffffu;
    // Sink-property key that marks a sink this program loaded.
    static constexpr const char* ownerProperty = "velmor.lumo.owner";

    juce::String name;          // the server's key, e.g. "alsa_output.pci-0000_00_1f.3.analog-stereo"
    juce::String description;   // what the user sees, e.g. "Built-in Audio Analog Stereo"
    uint32_t index = noIndex;
    uint32_t ownerModule = noIndex;
    double sampleRate = 0.0;
    int channels = 0;
    bool muted = false;
    bool hardware = false;
    bool loadedByVelmor = false;  // made by loadNullSink of this program (now or in an earlier run)
};

// One application's playback stream (a PulseAudio sink input).
struct PlaybackStreamInfo
{
    uint32_t index = SinkInfo::noIndex;
    uint32_t sinkIndex = SinkInfo::noIndex;
    juce::String applicationName;
};

// One application's recording stream (a PulseAudio source output).
struct RecordingStreamInfo
{
    uint32_t index = SinkInfo::noIndex;
    uint32_t sourceIndex = SinkInfo::noIndex;
    bool recordsMonitor = false;   // the source is an output's monitor
};

// The few calls the program makes on the system's sound server. Every call is made on
// the message thread and answers synchronously; the listener is called on the message
// thread only, never on the server's own thread.
class SoundServer
{
public:
    // The program's own output: the null sink the system's sound is routed to, and whose
    // monitor the program reads. The device types list its monitor as the input of this name.
    static constexpr const char* streamSinkName = "TavikStream";

    enum class Event
    {
        serverChanged,   // default sink or default source may have changed
        sinkAdded,
        sinkChanged,     // sample rate, mute, volume, description ...
        sinkRemoved,
        connected,       // the server answers (again)
        disconnected     // the server went away
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void soundServerEvent (Event event, uint32_t sinkIndex) = 0;
    };

    virtual ~SoundServer() = default;

    virtual bool isConnected() const = 0;

    virtual std::vector<SinkInfo> getSinks() = 0;
    virtual juce::String getDefaultSink() = 0;
    virtual juce::String getDefaultSource() = 0;
    virtual bool setDefaultSink (const juce::String& sinkName) = 0;
    // Whether the server shows sinkName as its default within timeoutMs: PipeWire's session
    // manager makes a default that was set current a moment later. Wakes at the server's
    // changes, not on a clock.
    virtual bool waitForDefaultSink (const juce::String& sinkName, int timeoutMs)
    {
        juce::ignoreUnused (timeoutMs);
        return getDefaultSink() == sinkName;
    }
    virtual bool setSinkMute (const juce::String& sinkName, bool shouldBeMuted) = 0;

    // Loads a null sink marked as this program's, in float samples; sampleRate 0 takes the
    // server's default.
    // Answers the module index, or nothing when the server refused.
    virtual std::optional<uint32_t> loadNullSink (const juce::String& sinkName,
                                                  const juce::String& description,
                                                  int sampleRate = 0) = 0;
    virtual bool unloadModule (uint32_t moduleIndex) = 0;

    // Applications' playback streams, and moving one to another sink. A server without
    // them answers none and refuses the move.
    virtual std::vector<PlaybackStreamInfo> getPlaybackStreams() { return {}; }
    virtual bool moveStream (uint32_t streamIndex, const juce::String& sinkName) { juce::ignoreUnused (streamIndex, sinkName); return false; }

    // Applications' recording streams, and keeping one on a source (by index) whatever the
    // default output does: moved back there when it is elsewhere, and where the server's
    // session manager would move it on its own (PipeWire's, for a stream that records the
    // default output's monitor), the source is named as its target. A server without them
    // answers none and refuses.
    virtual std::vector<RecordingStreamInfo> getRecordingStreams() { return {}; }
    virtual bool keepRecordingStreamOn (uint32_t streamIndex, uint32_t sourceIndex) { juce::ignoreUnused (streamIndex, sourceIndex); return false; }

    // At most one listener; null removes it. The server keeps one subscription whatever
    // the number of calls.
    virtual void setListener (Listener* listener) = 0;

    std::optional<SinkInfo> findSink (const juce::String& sinkName)
    {
        for (auto& sink : getSinks())
            if (sink.name == sinkName)
                return sink;
        return std::nullopt;
    }
};
