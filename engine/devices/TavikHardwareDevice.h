#pragma once

#include "DeviceNaming.h"
#include "SoundServer.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The steps of a sample-rate switch of TavikHardwareDevice, in milliseconds.
struct RoutingTimings
{
    int settleMs = 1000;       // from the rate change (output muted) to the switch
    int reopenDelayMs = 1000;  // before the device is opened at the new rate
    int unmuteDelayMs = 1500;  // before the output is unmuted
    int restoreConfirmMs = 200; // at quit, the longest wait for the server to show the restored default
    int handOverMs = 3000;      // at start, the longest wait for the audio device to carry audio
    int defaultRetryMs = 15000; // after a (re)start of the server, how long "TavikStream" is asked for as the default
};

// Keeps the system's default output on the virtual device "TavikStream" while the
// program runs: remembers the real output the program plays to, follows the user's
// choice of default output (which becomes the real output when the program follows the
// system's output, and the default goes back to "TavikStream"), follows sample-rate changes of "TavikStream" (mute, wait, reopen
// at the new rate, unmute) and puts everything back at quit. Devices are known by their
// server key (the sink name, "...Id") and shown by the name DeviceNaming gives them ("...Name").
// Everything runs on the message thread.
class TavikHardwareDevice final : private juce::Timer,
                                  private SoundServer::Listener
{
public:

    // The kinds of change the sound server reports.
    enum class Change { defaultInput, defaultOutput, deviceList, sampleRate, otherProperty };

    enum class SwitchState { idle, muting, reopening, unmuting };

    // deviceManager may be null (no audio device to follow). stateFile, when given,
    // records the real default and what was muted, so the next start can repair a run
    // that ended without restoring them.
    TavikHardwareDevice (SoundServer& server, juce::AudioDeviceManager* deviceManager,
                         const juce::File& stateFile = {}, RoutingTimings timings = {});
    ~TavikHardwareDevice() override;

    // "Driver present": the server answers and "TavikStream" exists; loads the sink when
    // the server answers and it is missing (unloaded again by restoreSystemOutput).
    bool ensureStreamDevice();

    juce::String findTavikStreamDevice();
    // The name an output is shown by (DeviceNaming, as the device types show it), from its
    // server key; empty for a key the server does not know.
    juce::String getDeviceName (const juce::String& deviceId);
    juce::String findBuiltInSpeakerDevice();
    // The server key of the output a name stands for: its shown name or server key, or a
    // name stored by an earlier version (DeviceNaming::resolve; an earlier version's
    // "Description (N)" read as `numbered` says; where a name fits several, the output in
    // use, else the default). Empty when none fits.
    juce::String findDeviceByName (const juce::String& name,
                                   DeviceNaming::Numbered numbered = DeviceNaming::Numbered::asDescription);
    double getNominalSampleRate (const juce::String& deviceId = {});

    void selectOutputDevice (const juce::String& name);
    // Streams of other programs that record an output's monitor keep their sources: a
    // server would move them along with the default output (PulseAudio at once, where its
    // default source follows the default output's monitor; PipeWire's session manager a
    // moment later), so they are held where they are, or moved back.
    bool setDefaultOutputDevice (const juce::String& name);

    // Counts the audio device's blocks from now on, afresh at each start of the device, until
    // the hand-over below is done (or the quit). The start calls it as soon as the device is
    // open, so that the blocks the device runs while the rest of the start is built count.
    void countDeviceBlocks();

    // Makes "TavikStream" the system's default output once the audio device carries audio
    // (its callback has run a few blocks since it last started, counted from this call or
    // from countDeviceBlocks; the PulseAudio device's input also plays): what already plays
    // moves into a path that flows and goes on with no more gap than the path's latency. The
    // chain is in place by the call, so a device that has run since it is done at once;
    // otherwise the blocks are looked at again a hundred times a second. Without an open
    // device it is done at once, and a device that does not flow within timings.handOverMs is
    // not waited for longer. done, when given, hears on the message thread whether it was set.
    void makeStreamDefaultWhenFlowing (std::function<void (bool streamIsDefault)> done = {});
    bool isHandingOver() const noexcept { return handingOver; }
    // Gates the server's notices while the program itself changes devices; off, nothing is
    // followed or recovered, so it is switched off only for the moment of such a change.
    void setListening (bool shouldListen);

    // On (the default), an output the desktop picks as the default becomes the real output
    // the program plays to. Off, the output chosen in the program stays until the user
    // changes it or it disappears. Either way the default goes back to "TavikStream" and an
    // output that disappears is replaced.
    void setFollowingSystemOutput (bool shouldFollow) noexcept { followingSystemOutput = shouldFollow; }
    bool isFollowingSystemOutput() const noexcept { return followingSystemOutput; }
    void handlePropertyChange (Change change);

    // The real output to play to now: the one in use while it exists, else the server's
    // default when that is a real output, else the first real output (hardware first);
    // empty when only "TavikStream" is left. Never "TavikStream".
    juce::String chooseRealOutput();

    // Keeps the audio device playing to a real output: moves it when its output went away,
    // reopens it after the server came back, and closes it (the program waits, silent)
    // while no real output exists, rather than ever playing into "TavikStream". An output
    // that will not open yet (it has just appeared, the server is still settling) is tried
    // again a few times, a moment apart.
    void keepOutputPlaying();

    // At quit or on a quit signal: the default output back on the real device (or a
    // fallback when that is "TavikStream" or gone), unmutes what was muted here and
    // unloads the sink loaded here. Safe to call more than once.
    void restoreSystemOutput();

    const juce::String& getOutputDeviceName() const noexcept { return outputDeviceName; }
    const juce::String& getOutputDeviceId() const noexcept { return outputDeviceId; }
    const juce::String& getDefaultOutputName() const noexcept { return defaultOutputName; }
    const juce::String& getDefaultOutputId() const noexcept { return defaultOutputId; }
    const juce::String& getInputDeviceName() const noexcept { return inputDeviceName; }
    const juce::String& getStreamDeviceId() const noexcept { return streamDeviceId; }
    bool isListening() const noexcept { return listening; }
    double getSampleRate() const noexcept { return sampleRate; }
    SwitchState getSwitchState() const noexcept { return switchState; }

    // Called on the message thread after default-device, device-list and sample-rate changes.
    std::function<void()> clientCallback;

    static juce::File defaultStateFile();

private:
    // The server's outputs but "TavikStream" with their shown names, and "TavikStream".
    struct NamedOutputs
    {
        std::vector<NamedDevice> devices;
        juce::StringArray shown;
        std::optional<SinkInfo> stream;
    };

    NamedOutputs readOutputs();
    void soundServerEvent (SoundServer::Event event, uint32_t sinkIndex) override;
    void timerCallback() override;

    void propertyChanged (Change change);
    void reopenAudioDevice (double newSampleRate);
    void playOn (const juce::String& outputId);
    bool remakeStreamAtOutputRate();
    double sinkRate (const juce::String& sinkName);
    void setMuted (const juce::String& deviceId, bool shouldBeMuted);
    bool deviceExists (const juce::String& deviceId);
    void waitUntilDefaultIs (const juce::String& sinkName);
    bool setDefaultSinkKeepingRecorders (const juce::String& sinkName);
    void keepRecordersOnTheirSources();
    void checkHandOver();
    void finishHandOver();
    void makeStreamTheDefault (std::function<void (bool)> then);
    void tryStreamDefaultAgain();
    void checkStreamDefault (bool askAgain);
    void readState();
    void writeState();

    SoundServer& server;
    juce::AudioDeviceManager* deviceManager;
    juce::File stateFile;
    RoutingTimings timings;

    juce::String outputDeviceName, outputDeviceId;     // the real output the program plays to
    juce::String defaultOutputName, defaultOutputId;   // last made the system default here
    juce::String inputDeviceName, inputDeviceId;
    juce::String streamDeviceId;
    bool listening = false;
    bool followingSystemOutput = true;
    bool handlingChange = false;
    double sampleRate = 0.0;

    SwitchState switchState = SwitchState::idle;
    juce::StringArray mutedHere;                        // sinks this object muted and has not unmuted
    uint32_t loadedModule = 0xffffffffu;                // the "TavikStream" module loaded here
    juce::String lastDefaultSink, lastDefaultSource;    // as last seen, to tell server events apart
    uint32_t streamSinkIndex = 0xffffffffu;
    juce::String storedRealDefault;                     // from a run that did not restore
    bool restored = false;
    bool deviceLost = false;                            // the server went away under the audio device
    int openRetries = 0;                                // tries left to the output that would not open yet
    bool retrying = false;

    struct Poll final : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    };

    struct FlowWatch;
    std::unique_ptr<FlowWatch> flowWatch;                // counts the device's blocks until the hand-over
    void stopCountingBlocks();
    bool handingOver = false;
    std::function<void (bool)> handOverDone;
    juce::uint32 handOverStarted = 0;
    std::vector<RecordingStreamInfo> recordersBeforeSwitch;   // as they were before the default last changed here
    Poll handOverPoll, recorderPoll, openRetry, defaultRetry;
    int recorderChecksLeft = 0;
    juce::uint32 defaultRetryStarted = 0;
    std::function<void (bool)> defaultRetryDone;         // told whether "TavikStream" became the default
    bool streamDefaultWanted = false;                    // asked for until the server shows it
    juce::String defaultWhenAsked;                       // the default the server showed as it was asked

    JUCE_DECLARE_NON_COPYABLE (TavikHardwareDevice)
};
