#pragma once

#include "Subprocess.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

// A private sound server for one test program: PulseAudio (tools/pulse-test-server), or
// PipeWire with wireplumber and pipewire-pulse (tools/pipewire-test-server) when the
// environment says VELMOR_TEST_SOUND_SERVER=pipewire. Its own HOME and XDG_RUNTIME_DIR,
// null sinks "TavikStream" and "velmor_test_output" (shown as "VelmorTestOutput", the
// default). The constructor points this process's environment at it; the destructor
// stops it by its process ids and removes its folder.
class PrivateSoundServer
{
public:
    static constexpr const char* outputSink = "velmor_test_output";
    static constexpr const char* outputDescription = "VelmorTestOutput";

    explicit PrivateSoundServer (int sampleRate = 48000);
    ~PrivateSoundServer();

    bool isRunning() const noexcept { return running; }

    // Whether this test run asked for PipeWire (VELMOR_TEST_SOUND_SERVER=pipewire).
    static bool onPipeWire();

    // Stops the server and starts a fresh one in the same place and on the same socket
    // names (what a desktop does when its sound server restarts): everything loaded at run
    // time is gone. On PipeWire the session bus and the test's own processes stay, and the
    // session manager may be made to start some seconds after the pulse layer answers (which
    // refuses a new default until then); the call returns once it is up.
    bool restart (int sessionManagerLateSeconds = 0);
    const juce::File& getDirectory() const noexcept { return directory; }
    // The process that serves the pulse protocol (pulseaudio, or pipewire-pulse), for tests
    // that stop and continue it; -1 when unknown.
    pid_t pulseProtocolProcess() const;
    // PipeWire's session manager (wireplumber), for tests that stop and continue it; -1 when
    // unknown or on PulseAudio.
    pid_t sessionManagerProcess() const;
    // PipeWire's daemon (pipewire), for tests that stop and continue it; -1 when unknown or
    // on PulseAudio.
    pid_t graphProcess() const;
    // What the last start said on failing, then the server's logs.
    juce::String getLog() const;
    juce::String describeState() const;

    // Runs pactl against the server; answers its standard output, or nothing on failure
    // (what it wrote to standard error in *errors, when given).
    static juce::String pactl (const juce::StringArray& arguments, bool* succeeded = nullptr, juce::String* errors = nullptr);
    // Runs any helper (pw-dump, pw-link, ...) the same way: bounded, in this environment.
    static juce::String runTool (const juce::StringArray& arguments, bool* succeeded = nullptr, juce::String* errors = nullptr);

private:
    bool start (const char* script = "start.sh", int sessionManagerLateSeconds = 0);
    static void stopServersOfEndedPrograms();
    // The server's processes by id, as its start recorded them.
    juce::StringArray serverProcesses() const;
    bool hasEnded (int pid) const;
    pid_t runningProcess (const juce::String& command) const;   // by its name in /proc/PID/comm

    juce::File directory;
    juce::String startErrors;   // what the last start or restart script wrote to standard error
    int rate = 48000;
    bool running = false;
};
