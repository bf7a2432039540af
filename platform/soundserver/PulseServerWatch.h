#pragma once

#include "SoundServer.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

// One input of the sound server (a PulseAudio source), as read.
struct SourceInfo
{
    uint32_t index = SinkInfo::noIndex;
    juce::String name;
    juce::String description;
    int channels = 0;
    double sampleRate = 0.0;
    juce::String monitorOf;   // the sink whose monitor it is, or empty
};

// The server's sinks, sources and defaults, each in the server's order.
struct ServerReading
{
    std::vector<SinkInfo> sinks;
    std::vector<SourceInfo> sources;
    juce::String defaultSink, defaultSource;
    double sampleRate = 0.0;   // the server's default rate; on PipeWire's pulse server, the graph's
    juce::String serverName;   // "pulseaudio", or "PulseAudio (on PipeWire 0.3.65)" from pipewire-pulse
};

// The process's one connection to the sound server, and the server's outputs, inputs and
// defaults as they are now. The connection is subscribed to the server's sink, source and
// server events: after each event its thread reads the three lists again (events that come
// meanwhile are taken together), and a complete reading replaces the last one. The routing
// (PulseSoundServer) and the server's device type (PulseAudio's, or PipeWire's through its
// pulse server) answer from it, so they never see the server differently, and the routing's
// actions go over the same connection (perform).
//
// Taking the last reading costs no round trip to the server: a list comes at once while the
// server is slow to answer (a swamped machine) or stopped. Whoever changed the server and
// must see the change asks for a reading begun after it (refresh) and waits for that one:
// the server answers one connection's requests in order, so that reading shows the change
// (but for the two changes the server makes after its answer: see waitForReading).
// Events reach the listeners only once a reading that shows them is in place, so whatever a
// listener reads in answer to an event shows it.
class PulseServerWatch
{
public:
    // A subscription event of the server, as libpulse gives it.
    struct ServerEvent
    {
        int facility = 0;   // PA_SUBSCRIPTION_EVENT_SINK, ..._SOURCE, ..._SERVER
        int type = 0;       // PA_SUBSCRIPTION_EVENT_NEW, ..._CHANGE, ..._REMOVE
        uint32_t index = 0;
        bool lost = false;  // the connection went away (told once, and only if it was up)
    };

    // Called on the watch's own thread, with events in the order they came, once the
    // reading that shows them is in place. It must not wait for anything (post it on).
    using Listener = std::function<void (const std::vector<ServerEvent>&)>;

    // How long the first reading of a new watch is waited for. It comes at the start, before
    // any window shows, and decides whether the program can run at all: a server that has the
    // socket but is slow to answer (a machine busy with other work) is waited for longer than
    // later calls wait, rather than taken for missing. A missing server fails at once.
    static constexpr int firstReadingTimeoutMs = 20000;

    // The process's watch; a new one (connecting) when there is none or the last one was
    // lost. Any thread.
    static std::shared_ptr<PulseServerWatch> shared();

    ~PulseServerWatch();

    // The last complete reading while the connection stands; never waits.
    std::optional<ServerReading> latest() const;

    // Asks for a reading begun after this call (one under way may have missed a change the
    // caller just made) and answers its number for waitForReading. Not on the watch's thread.
    uint64_t refresh();

    // The last complete reading once it is one numbered `from` or later (refresh), waiting for
    // the watch's thread up to timeoutMs for it; nothing when the time passes or the watch is
    // lost. Not on the watch's thread.
    std::optional<ServerReading> waitForReading (uint64_t from, int timeoutMs);

    // As waitForReading, and then for a later reading that `shows` holds for, up to showMs
    // more. Some changes show only after the server has answered the action that asked for
    // them: PulseAudio unloads a module after its answer, and PipeWire's session manager
    // makes an output the default after its pulse server has answered. When the time passes
    // the last reading is answered all the same.
    std::optional<ServerReading> waitForReading (uint64_t from, int timeoutMs,
                                                 const std::function<bool (const ServerReading&)>& shows, int showMs);

    // The connection failed or the server went away: shared() makes a new watch.
    bool isLost() const;
    // Connected, with a reading in place.
    bool isConnected() const;

    // An action over the connection: `start` is called under the main loop's lock and starts
    // one operation on the connection (answering it, or null when it could not start); the
    // call then waits for it to end, up to timeoutMs, and answers whether it completed. Its
    // callbacks run on the watch's thread. One that does not end in time is cancelled and the
    // connection given up (abandon). Not on the watch's thread.
    bool perform (const std::function<pa_operation* (pa_context*)>& start, int timeoutMs);
    // The server's word on the connection's last failure.
    juce::String lastError() const;
    // Gives up a connection whose server does not answer in time: it is lost (the listeners
    // hear it), and shared() makes a new one. Not on the watch's thread.
    void abandon();

    // Listeners, any thread; once removeListener returns, that listener is not called again.
    int addListener (Listener);
    void removeListener (int id);

private:
    PulseServerWatch();

    struct Callbacks;
    friend struct Callbacks;

    // The watch's thread.
    void readAll();
    void partRead (bool complete);
    void markLost();
    void giveUpLocked();   // under the loop's lock
    bool readingFrom (uint64_t from) const;   // under `mutex`

    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;

    // The watch's thread, or under the loop's lock.
    ServerReading pending;                 // the reading under way
    bool pendingComplete = true;
    int partsLeft = 0;                     // answers still to come for it
    bool readAgain = false;                // an event or a refresh came while it was under way
    uint64_t pendingNumber = 0;
    std::vector<ServerEvent> eventsWaiting;   // for the reading after them

    mutable std::mutex mutex;              // guards what follows, which other threads read
    std::optional<ServerReading> reading;
    uint64_t readingNumber = 0;            // readings are numbered in the order they were begun
    uint64_t readingsBegun = 0;
    bool lost = false;
    bool wasReady = false;                 // the connection came up

    std::mutex listenerMutex;
    std::vector<std::pair<int, Listener>> listeners;
    int nextListenerId = 1;

    JUCE_DECLARE_NON_COPYABLE (PulseServerWatch)
};
