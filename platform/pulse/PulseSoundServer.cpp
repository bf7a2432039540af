#include "PulseSoundServer.h"

#include "Log.h"
#include "PulseWait.h"

#include "PipeWireGraph.h"
#include "SoundServerKind.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace
{
    // A server that restarts answers again within a second or two; trying to reach a
    // missing socket costs next to nothing.
    constexpr int reconnectIntervalMs = 150;
    // How long the message thread waits for the server: to connect, and for one answer. A
    // server that takes longer is treated as gone (and tried again) rather than waited for.
    constexpr int connectTimeoutMs = 5000;
    constexpr int answerTimeoutMs = 8000;
    // The first connection is made at the start, before any window shows, and decides whether
    // the program can run at all: a server that has the socket but is slow to answer (a
    // machine busy with other work) is waited for longer than later calls wait, rather than
    // taken for missing. A missing server fails at once either way.
    constexpr int firstConnectTimeoutMs = 20000;
    // After an action, how much longer a read waits for the shared watch's readings to show
    // what the action did (PipeWire's pulse server tells the watch's connection of a new or
    // changed sink a little later than the one that acted).
    constexpr int changeShownWithinMs = 2000;
}

struct PulseSoundServer::Callbacks
{
    static void contextState (pa_context*, void*);
};

struct PulseSoundServer::Delivery
{
    PulseSoundServer* owner = nullptr;   // message thread only
    Listener* listener = nullptr;        // message thread only
};

namespace
{
    struct MainloopLock
    {
        explicit MainloopLock (pa_threaded_mainloop* m) : mainloop (m) { pa_threaded_mainloop_lock (mainloop); }
        ~MainloopLock() { pa_threaded_mainloop_unlock (mainloop); }
        pa_threaded_mainloop* mainloop;
    };

    struct Request
    {
        pa_threaded_mainloop* mainloop = nullptr;
        bool success = false;
        uint32_t index = PA_INVALID_INDEX;
        std::vector<PlaybackStreamInfo> streams;
        std::vector<RecordingStreamInfo> recordings;
        std::vector<uint32_t> monitors;
    };

    void successCallback (pa_context*, int success, void* userData)
    {
        auto* request = static_cast<Request*> (userData);
        request->success = success != 0;
        pa_threaded_mainloop_signal (request->mainloop, 0);
    }

    void indexCallback (pa_context*, uint32_t index, void* userData)
    {
        auto* request = static_cast<Request*> (userData);
        request->index = index;
        request->success = index != PA_INVALID_INDEX;
        pa_threaded_mainloop_signal (request->mainloop, 0);
    }

    void sinkInputListCallback (pa_context*, const pa_sink_input_info* info, int eol, void* userData)
    {
        auto* request = static_cast<Request*> (userData);

        if (eol != 0 || info == nullptr)
        {
            request->success = eol > 0;
            pa_threaded_mainloop_signal (request->mainloop, 0);
            return;
        }

        PlaybackStreamInfo stream;
        stream.index = info->index;
        stream.sinkIndex = info->sink;

        if (auto* name = info->proplist != nullptr ? pa_proplist_gets (info->proplist, PA_PROP_APPLICATION_NAME) : nullptr)
            stream.applicationName = juce::String::fromUTF8 (name);

        request->streams.push_back (std::move (stream));
    }

    void sourceOutputListCallback (pa_context*, const pa_source_output_info* info, int eol, void* userData)
    {
        auto* request = static_cast<Request*> (userData);

        if (eol != 0 || info == nullptr)
        {
            request->success = eol > 0;
            pa_threaded_mainloop_signal (request->mainloop, 0);
            return;
        }

        RecordingStreamInfo stream;
        stream.index = info->index;
        stream.sourceIndex = info->source;
        request->recordings.push_back (stream);
    }

    void sourceListCallback (pa_context*, const pa_source_info* info, int eol, void* userData)
    {
        auto* request = static_cast<Request*> (userData);

        if (eol != 0 || info == nullptr)
        {
            request->success = eol > 0;
            pa_threaded_mainloop_signal (request->mainloop, 0);
            return;
        }

        if (info->monitor_of_sink != PA_INVALID_INDEX)
            request->monitors.push_back (info->index);
    }

    // Module arguments are split at spaces; values are quoted, and quotes inside are
    // dropped so a name cannot smuggle in further arguments.
    juce::String quoted (const juce::String& value)
    {
        return "\"" + value.removeCharacters ("\"'\\") + "\"";
    }
}

PulseSoundServer::PulseSoundServer (const juce::String& name)
    : clientName (name),
      delivery (std::make_shared<Delivery>())
{
    delivery->owner = this;
    mainloop = pa_threaded_mainloop_new();

    if (mainloop != nullptr && pa_threaded_mainloop_start (mainloop) < 0)
    {
        pa_threaded_mainloop_free (mainloop);
        mainloop = nullptr;
    }

    // The first reading belongs to the connection: the calls after it answer at once.
    const auto started = juce::Time::getMillisecondCounter();

    if (connectWithin (firstConnectTimeoutMs))
    {
        askForFreshReading();
        watch->waitForReading (freshFrom, juce::jmax (answerTimeoutMs, firstConnectTimeoutMs - (int) (juce::Time::getMillisecondCounter() - started)));
    }
}

PulseSoundServer::~PulseSoundServer()
{
    stopTimer();

    if (watch != nullptr)
        watch->removeListener (watchListener);

    delivery->owner = nullptr;
    delivery->listener = nullptr;

    if (mainloop != nullptr)
    {
        {
            MainloopLock lock (mainloop);
            disconnectLocked();
        }
        pa_threaded_mainloop_stop (mainloop);
        pa_threaded_mainloop_free (mainloop);
    }
}

void PulseSoundServer::disconnectLocked()
{
    if (context == nullptr)
        return;

    pa_context_set_state_callback (context, nullptr, nullptr);
    pa_context_set_subscribe_callback (context, nullptr, nullptr);
    pa_context_disconnect (context);
    pa_context_unref (context);
    context = nullptr;
    wasReady = false;
}

bool PulseSoundServer::connect()
{
    if (! connectWithin (connectTimeoutMs))
        return false;

    askForFreshReading();
    watch->waitForReading (freshFrom, answerTimeoutMs);
    return true;
}

bool PulseSoundServer::connectWithin (int timeoutMs)
{
    if (mainloop == nullptr)
        return false;

    MainloopLock lock (mainloop);

    if (context != nullptr && pa_context_get_state (context) == PA_CONTEXT_READY && wasReady)
        return true;

    if (! startConnectingLocked())
        return false;

    const bool settled = waitOnMainloop (mainloop, timeoutMs, [this]
    {
        auto state = pa_context_get_state (context);
        return state == PA_CONTEXT_READY || ! PA_CONTEXT_IS_GOOD (state);
    });

    if (! settled)
        velmor::logLine ("Velmor: sound server: no connection within %d ms", timeoutMs);
    else if (pa_context_get_state (context) != PA_CONTEXT_READY)
        velmor::logLine ("Velmor: sound server: no connection: %s", pa_strerror (pa_context_errno (context)));

    // The subscription completes the connection, so it has what is left of the connection's
    // time (and never less than any call has): the first connection's patience with a busy
    // server would be lost if its first answer were held to the shorter bound.
    const auto spent = (int) (juce::Time::getMillisecondCounter() - connectStartedMs);
    return finishConnectingLocked (juce::jmax (answerTimeoutMs, timeoutMs - spent));
}

// Starts a connection without waiting for it. Called with the main loop locked.
bool PulseSoundServer::startConnectingLocked()
{
    disconnectLocked();

    auto* props = pa_proplist_new();
    pa_proplist_sets (props, PA_PROP_APPLICATION_NAME, clientName.toRawUTF8());
    context = pa_context_new_with_proplist (pa_threaded_mainloop_get_api (mainloop), clientName.toRawUTF8(), props);
    pa_proplist_free (props);

    if (context == nullptr)
        return false;

    pa_context_set_state_callback (context, Callbacks::contextState, this);

    if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    {
        disconnectLocked();
        return false;
    }

    connectStartedMs = juce::Time::getMillisecondCounter();
    return true;
}

// Once the connection is ready it is taken; one that failed or is still not ready is
// dropped. The server's events come through the watch. Called with the main loop locked;
// true when connected.
bool PulseSoundServer::finishConnectingLocked (int answerWithinMs)
{
    juce::ignoreUnused (answerWithinMs);

    if (context == nullptr || pa_context_get_state (context) != PA_CONTEXT_READY)
    {
        disconnectLocked();
        return false;
    }

    wasReady = true;
    return true;
}

bool PulseSoundServer::isConnected() const
{
    if (mainloop == nullptr)
        return false;

    MainloopLock lock (mainloop);
    return context != nullptr && wasReady && pa_context_get_state (context) == PA_CONTEXT_READY;
}

// Called with the main loop locked; answers whether the operation completed. A server that
// does not answer in time is dropped: the calls after this one fail at once, and the
// listener hears that the server went away (it is tried again until it answers).
bool PulseSoundServer::waitForOperation (void* operationPointer)
{
    return waitForOperation (operationPointer, answerTimeoutMs);
}

bool PulseSoundServer::waitForOperation (void* operationPointer, int answerWithinMs)
{
    auto* operation = static_cast<pa_operation*> (operationPointer);

    if (operation == nullptr)
        return false;

    auto finished = [&]
    {
        return pa_operation_get_state (operation) != PA_OPERATION_RUNNING || pa_context_get_state (context) != PA_CONTEXT_READY;
    };

    const bool answered = waitOnMainloop (mainloop, answerWithinMs, finished);
    bool done = pa_operation_get_state (operation) == PA_OPERATION_DONE;

    if (! done)
        pa_operation_cancel (operation);

    pa_operation_unref (operation);

    if (! answered)
    {
        velmor::logLine ("Velmor: sound server: no answer within %d ms; connecting again", answerWithinMs);
        const bool wasConnected = wasReady;
        disconnectLocked();

        if (wasConnected)
            post (Event::disconnected, SinkInfo::noIndex);
    }

    return done;
}

void PulseSoundServer::reportFailure (const char* what)
{
    // No connection left: the call's wait dropped a server that did not answer in time.
    const char* reason = context != nullptr ? pa_strerror (pa_context_errno (context)) : "no answer in time";
    velmor::logLine ("Velmor: sound server: %s failed: %s", what, reason);
}

// The watch's reading, once it shows what this object changed last; without a round trip
// to the server when it does (the watch reads again after each of the server's events).
// A reading that does not come in time is taken as a server that does not answer.
std::optional<ServerReading> PulseSoundServer::currentReading()
{
    if (! isConnected())
        return std::nullopt;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) answerTimeoutMs;

    // A watch found lost (the server restarted under it) is replaced once.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (watch == nullptr || watch->isLost())
            askForFreshReading();

        const auto left = (int) (deadline - juce::Time::getMillisecondCounter());

        if (auto reading = watch->waitForReading (freshFrom, juce::jmax (0, left), expectedChange, changeShownWithinMs))
        {
            expectedChange = nullptr;
            return reading;
        }

        if (! watch->isLost())
            break;
    }

    velmor::logLine ("Velmor: sound server: no reading of its lists within %d ms; connecting again", answerTimeoutMs);
    MainloopLock lock (mainloop);
    const bool wasConnected = wasReady;
    disconnectLocked();

    if (wasConnected)
        post (Event::disconnected, SinkInfo::noIndex);

    return std::nullopt;
}

// Reads after this see the server as it is now: the first watch reading begun later. Takes
// the process's watch when there is none yet or the last one was lost.
void PulseSoundServer::askForFreshReading()
{
    if (watch == nullptr || watch->isLost())
    {
        if (watch != nullptr)
            watch->removeListener (watchListener);

        watch = PulseServerWatch::shared();
        std::weak_ptr<Delivery> target = delivery;

        watchListener = watch->addListener ([target] (const std::vector<PulseServerWatch::ServerEvent>& events)
        {
            Posted posted;

            for (auto& e : events)
            {
                if (e.facility == PA_SUBSCRIPTION_EVENT_SERVER)
                    posted.emplace_back (Event::serverChanged, SinkInfo::noIndex);
                else if (e.facility == PA_SUBSCRIPTION_EVENT_SINK)
                    posted.emplace_back (e.type == PA_SUBSCRIPTION_EVENT_NEW      ? Event::sinkAdded
                                       : e.type == PA_SUBSCRIPTION_EVENT_REMOVE   ? Event::sinkRemoved
                                                                                   : Event::sinkChanged,
                                         e.index);
            }

            if (! posted.empty())
                postEvents (target, std::move (posted));
        });
    }

    freshFrom = watch->refresh();
}

// After an action: when it changed the server, the reads after it wait for a reading that
// shows the change (begun after it, and holding `shows` where the change is known well
// enough to say, for at most changeShownWithinMs more: see PulseServerWatch::waitForReading).
bool PulseSoundServer::changedServer (bool succeeded, std::function<bool (const ServerReading&)> shows)
{
    if (succeeded)
    {
        askForFreshReading();
        expectedChange = std::move (shows);
    }

    return succeeded;
}

std::vector<SinkInfo> PulseSoundServer::getSinks()
{
    auto reading = currentReading();
    return reading.has_value() ? std::move (reading->sinks) : std::vector<SinkInfo>();
}

juce::String PulseSoundServer::getDefaultSink()
{
    auto reading = currentReading();
    return reading.has_value() ? reading->defaultSink : juce::String();
}

juce::String PulseSoundServer::getDefaultSource()
{
    auto reading = currentReading();
    return reading.has_value() ? reading->defaultSource : juce::String();
}

bool PulseSoundServer::setDefaultSink (const juce::String& sinkName)
{
    if (! isConnected())
        return false;

    return changedServer ([&]
    {
        MainloopLock lock (mainloop);
        Request request;
        request.mainloop = mainloop;

        if (! waitForOperation (pa_context_set_default_sink (context, sinkName.toRawUTF8(), successCallback, &request)) || ! request.success)
        {
            reportFailure ("setting the default sink");
            return false;
        }

        return true;
    }());
}

// The watch reads the server again at each of its events; the reading after the event that
// tells of the new default shows it.
bool PulseSoundServer::waitForDefaultSink (const juce::String& sinkName, int timeoutMs)
{
    if (! isConnected())
        return false;

    if (watch == nullptr || watch->isLost())
        askForFreshReading();

    const auto reading = watch->waitForReading (freshFrom, timeoutMs, [&sinkName] (const ServerReading& r) { return r.defaultSink == sinkName; },
                                                timeoutMs);
    return reading.has_value() && reading->defaultSink == sinkName;
}

bool PulseSoundServer::setSinkMute (const juce::String& sinkName, bool shouldBeMuted)
{
    if (! isConnected())
        return false;

    return changedServer ([&]
    {
        MainloopLock lock (mainloop);
        Request request;
        request.mainloop = mainloop;

        if (! waitForOperation (pa_context_set_sink_mute_by_name (context, sinkName.toRawUTF8(), shouldBeMuted ? 1 : 0, successCallback, &request))
            || ! request.success)
        {
            reportFailure ("setting the sink mute");
            return false;
        }

        return true;
    }(), [sinkName, shouldBeMuted] (const ServerReading& reading)
    {
        for (auto& sink : reading.sinks)
            if (sink.name == sinkName)
                return sink.muted == shouldBeMuted;

        return true;   // gone meanwhile: nothing more to wait for
    });
}

std::optional<uint32_t> PulseSoundServer::loadNullSink (const juce::String& sinkName, const juce::String& description, int sampleRate)
{
    if (! isConnected())
        return std::nullopt;

    auto properties = "device.description=" + quoted (description) + " " + SinkInfo::ownerProperty + "=1";
    auto arguments = "sink_name=" + quoted (sinkName)
                   + " sink_properties='" + properties.removeCharacters ("'") + "'";

    arguments << " format=float32le";

    if (sampleRate > 0)
        arguments << " rate=" << sampleRate;

    Request request;
    request.mainloop = mainloop;

    const bool loaded = changedServer ([&]
    {
        MainloopLock lock (mainloop);

        if (! waitForOperation (pa_context_load_module (context, "module-null-sink", arguments.toRawUTF8(), indexCallback, &request))
            || ! request.success)
        {
            reportFailure ("loading the null sink");
            return false;
        }

        return true;
    }(), [sinkName] (const ServerReading& reading)
    {
        return std::any_of (reading.sinks.begin(), reading.sinks.end(), [&] (const SinkInfo& sink) { return sink.name == sinkName; });
    });

    return loaded ? std::optional<uint32_t> (request.index) : std::nullopt;
}

bool PulseSoundServer::unloadModule (uint32_t moduleIndex)
{
    if (! isConnected())
        return false;

    return changedServer ([&]
    {
        MainloopLock lock (mainloop);
        Request request;
        request.mainloop = mainloop;

        if (! waitForOperation (pa_context_unload_module (context, moduleIndex, successCallback, &request)) || ! request.success)
        {
            reportFailure ("unloading a module");
            return false;
        }

        return true;
    }(), [moduleIndex] (const ServerReading& reading)
    {
        return std::none_of (reading.sinks.begin(), reading.sinks.end(), [&] (const SinkInfo& sink) { return sink.ownerModule == moduleIndex; });
    });
}

std::vector<PlaybackStreamInfo> PulseSoundServer::getPlaybackStreams()
{
    if (! isConnected())
        return {};

    MainloopLock lock (mainloop);
    Request request;
    request.mainloop = mainloop;

    if (! waitForOperation (pa_context_get_sink_input_info_list (context, sinkInputListCallback, &request)) || ! request.success)
    {
        reportFailure ("listing playback streams");
        return {};
    }

    return std::move (request.streams);
}

bool PulseSoundServer::moveStream (uint32_t streamIndex, const juce::String& sinkName)
{
    if (! isConnected())
        return false;

    MainloopLock lock (mainloop);
    Request request;
    request.mainloop = mainloop;

    return waitForOperation (pa_context_move_sink_input_by_name (context, streamIndex, sinkName.toRawUTF8(), successCallback, &request))
        && request.success;
}

std::vector<RecordingStreamInfo> PulseSoundServer::getRecordingStreams()
{
    if (! isConnected())
        return {};

    MainloopLock lock (mainloop);
    Request request;
    request.mainloop = mainloop;

    if (! waitForOperation (pa_context_get_source_output_info_list (context, sourceOutputListCallback, &request)) || ! request.success
        || ! waitForOperation (pa_context_get_source_info_list (context, sourceListCallback, &request)) || ! request.success)
    {
        reportFailure ("listing recording streams");
        return {};
    }

    for (auto& stream : request.recordings)
        stream.recordsMonitor = std::find (request.monitors.begin(), request.monitors.end(), stream.sourceIndex) != request.monitors.end();

    return std::move (request.recordings);
}

bool PulseSoundServer::keepRecordingStreamOn (uint32_t streamIndex, uint32_t sourceIndex)
{
    if (! isConnected())
        return false;

    // The pulse layer's index of a stream or a device is the node's serial. A move through
    // it to the default source would make the stream follow the defaults again, so on
    // PipeWire the session manager is told the target instead, and moves it there itself.
    if (SoundServerKind::current() == SoundServerKind::Kind::pipeWire)
    {
        PipeWireGraph graph;

        if (! graph.connect ("Velmor Lumo+ routing", 1000))
            return false;

        PipeWireGraph::Lock lock (graph);
        return graph.setStreamTarget (streamIndex, sourceIndex);
    }

    for (auto& stream : getRecordingStreams())
    {
        if (stream.index != streamIndex)
            continue;

        if (stream.sourceIndex == sourceIndex)
            return true;

        MainloopLock lock (mainloop);
        Request request;
        request.mainloop = mainloop;

        return waitForOperation (pa_context_move_source_output_by_index (context, streamIndex, sourceIndex, successCallback, &request))
            && request.success;
    }

    return false;
}

void PulseSoundServer::setListener (Listener* newListener)
{
    delivery->listener = newListener;

    if (newListener != nullptr && ! isConnected())
        startTimer (reconnectIntervalMs);
}

// Tries to reach the server again without waiting on the message thread: each tick starts
// a connection or looks at the one under way, which is given a few seconds.
void PulseSoundServer::timerCallback()
{
    if (delivery->listener == nullptr || mainloop == nullptr)
    {
        stopTimer();
        return;
    }

    bool nowConnected = false;

    {
        MainloopLock lock (mainloop);
        auto state = context != nullptr ? pa_context_get_state (context) : PA_CONTEXT_FAILED;

        if (state == PA_CONTEXT_READY && wasReady)
            nowConnected = true;
        else if (state == PA_CONTEXT_READY)
            nowConnected = finishConnectingLocked (answerTimeoutMs);
        else if (! PA_CONTEXT_IS_GOOD (state) || state == PA_CONTEXT_UNCONNECTED
                 || juce::Time::getMillisecondCounter() - connectStartedMs > (juce::uint32) connectTimeoutMs)
            startConnectingLocked();
    }

    if (nowConnected)
    {
        stopTimer();
        askForFreshReading();
        delivery->listener->soundServerEvent (Event::connected, SinkInfo::noIndex);
    }
}

void PulseSoundServer::post (Event event, uint32_t sinkIndex)
{
    postEvents (delivery, { { event, sinkIndex } });
}

// Any thread: the events reach the listener on the message thread, in order.
void PulseSoundServer::postEvents (const std::weak_ptr<Delivery>& target, Posted events)
{
    juce::MessageManager::callAsync ([target, events = std::move (events)]
    {
        for (auto& [event, sinkIndex] : events)
        {
            auto d = target.lock();

            if (d == nullptr || d->owner == nullptr)
                return;

            if (event == Event::disconnected && d->listener != nullptr)
                d->owner->startTimer (reconnectIntervalMs);

            if (d->listener != nullptr)
                d->listener->soundServerEvent (event, sinkIndex);
        }
    });
}

void PulseSoundServer::Callbacks::contextState (pa_context* c, void* userData)
{
    auto* self = static_cast<PulseSoundServer*> (userData);
    auto state = pa_context_get_state (c);

    if (! PA_CONTEXT_IS_GOOD (state) && self->wasReady)
    {
        self->wasReady = false;
        self->post (Event::disconnected, SinkInfo::noIndex);
    }

    pa_threaded_mainloop_signal (self->mainloop, 0);
}
