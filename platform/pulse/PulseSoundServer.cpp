#include "PulseSoundServer.h"

#include "Log.h"

#include "PipeWireGraph.h"
#include "SoundServerKind.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace
{
    // While the watch is lost: how often the message thread looks for the process's next one
    // (a server that restarts answers again within a second or two).
    constexpr int reconnectIntervalMs = 150;
    // How long the message thread waits for one answer of the server. A server that takes
    // longer is given up (and reached again) rather than waited for.
    constexpr int answerTimeoutMs = 8000;
    // After an action whose change the server makes after its answer, how much longer a read
    // waits for a reading that shows it.
    constexpr int changeShownWithinMs = 2000;
}

struct PulseSoundServer::Delivery
{
    PulseSoundServer* owner = nullptr;   // message thread only
    Listener* listener = nullptr;        // message thread only
};

// What an action's callbacks fill in, on the watch's thread while the caller waits.
struct PulseSoundServer::Request
{
    bool success = false;
    uint32_t index = PA_INVALID_INDEX;
    std::vector<PlaybackStreamInfo> streams;
    std::vector<RecordingStreamInfo> recordings;
};

namespace
{
    template <typename RequestType>
    void successCallback (pa_context*, int success, void* userData)
    {
        static_cast<RequestType*> (userData)->success = success != 0;
    }

    template <typename RequestType>
    void indexCallback (pa_context*, uint32_t index, void* userData)
    {
        auto* request = static_cast<RequestType*> (userData);
        request->index = index;
        request->success = index != PA_INVALID_INDEX;
    }

    template <typename RequestType>
    void sinkInputListCallback (pa_context*, const pa_sink_input_info* info, int eol, void* userData)
    {
        auto* request = static_cast<RequestType*> (userData);

        if (eol != 0 || info == nullptr)
        {
            request->success = eol > 0;
            return;
        }

        PlaybackStreamInfo stream;
        stream.index = info->index;
        stream.sinkIndex = info->sink;

        if (auto* name = info->proplist != nullptr ? pa_proplist_gets (info->proplist, PA_PROP_APPLICATION_NAME) : nullptr)
            stream.applicationName = juce::String::fromUTF8 (name);

        request->streams.push_back (std::move (stream));
    }

    template <typename RequestType>
    void sourceOutputListCallback (pa_context*, const pa_source_output_info* info, int eol, void* userData)
    {
        auto* request = static_cast<RequestType*> (userData);

        if (eol != 0 || info == nullptr)
        {
            request->success = eol > 0;
            return;
        }

        RecordingStreamInfo stream;
        stream.index = info->index;
        stream.sourceIndex = info->source;
        request->recordings.push_back (stream);
    }

    // Module arguments are split at spaces; values are quoted, and quotes inside are
    // dropped so a name cannot smuggle in further arguments.
    juce::String quoted (const juce::String& value)
    {
        return "\"" + value.removeCharacters ("\"'\\") + "\"";
    }
}

PulseSoundServer::PulseSoundServer()
    : delivery (std::make_shared<Delivery>())
{
    delivery->owner = this;
    takeWatch();

    // The first reading belongs to the connection: the calls after it answer at once.
    connected = watch->waitForReading (0, PulseServerWatch::firstReadingTimeoutMs).has_value();
}

PulseSoundServer::~PulseSoundServer()
{
    stopTimer();

    if (watch != nullptr)
        watch->removeListener (watchListener);

    delivery->owner = nullptr;
    delivery->listener = nullptr;
}

// Takes the process's watch (a new one, connecting, when the last one was lost) and hears
// its events on the message thread.
void PulseSoundServer::takeWatch()
{
    if (watch != nullptr)
        watch->removeListener (watchListener);

    watch = PulseServerWatch::shared();
    connected = false;
    freshFrom = 0;   // any reading of this watch comes after what was changed over the last one
    expectedChange = nullptr;
    std::weak_ptr<Delivery> target = delivery;

    watchListener = watch->addListener ([target] (const std::vector<PulseServerWatch::ServerEvent>& events)
    {
        Posted posted;

        for (auto& e : events)
        {
            if (e.lost)
                posted.emplace_back (Event::disconnected, SinkInfo::noIndex);
            else if (e.facility == PA_SUBSCRIPTION_EVENT_SERVER)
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

bool PulseSoundServer::isConnected() const
{
    return connected && watch != nullptr && watch->isConnected();
}

// The watch's reading, once it is one begun after what this object changed last; without a
// round trip to the server when it is (the watch reads again after each of the server's
// events). A reading that does not come in time is taken as a server that does not answer.
std::optional<ServerReading> PulseSoundServer::currentReading()
{
    if (! isConnected())
        return std::nullopt;

    if (auto reading = watch->waitForReading (freshFrom, answerTimeoutMs, expectedChange, changeShownWithinMs))
    {
        expectedChange = nullptr;
        return reading;
    }

    if (! watch->isLost())
    {
        velmor::logLine ("Velmor: sound server: no reading of its lists within %d ms; connecting again", answerTimeoutMs);
        watch->abandon();
    }

    return std::nullopt;
}

// An action over the watch's connection; `what` names it for the log when it fails.
bool PulseSoundServer::act (const char* what, const std::function<pa_operation* (pa_context*, Request&)>& start, Request& request)
{
    if (! isConnected())
        return false;

    if (watch->perform ([&] (pa_context* context) { return start (context, request); }, answerTimeoutMs) && request.success)
        return true;

    if (watch->isLost())
        velmor::logLine ("Velmor: sound server: %s: no answer within %d ms; connecting again", what, answerTimeoutMs);
    else
        velmor::logLine ("Velmor: sound server: %s failed: %s", what, watch->lastError().toRawUTF8());

    return false;
}

// After an action: when it changed the server, the reads after it take a reading begun
// after it. On one connection the server answers requests in order, so that reading shows
// the change, but for a change the server makes after its answer: there `shows` tells what
// the reading should show, and the reads wait up to changeShownWithinMs more for it.
bool PulseSoundServer::changedServer (bool succeeded, std::function<bool (const ServerReading&)> shows)
{
    if (succeeded && watch != nullptr)
    {
        freshFrom = watch->refresh();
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
    // PipeWire's session manager makes the output the default after its pulse server answered.
    Request request;
    return changedServer (act ("setting the default sink", [&sinkName] (pa_context* c, Request& r)
    {
        return pa_context_set_default_sink (c, sinkName.toRawUTF8(), successCallback<Request>, &r);
    }, request), [sinkName] (const ServerReading& reading)
    {
        return reading.defaultSink == sinkName
            || std::none_of (reading.sinks.begin(), reading.sinks.end(), [&] (const SinkInfo& sink) { return sink.name == sinkName; });
    });
}

// The watch reads the server again at each of its events; the reading after the event that
// tells of the new default shows it.
bool PulseSoundServer::waitForDefaultSink (const juce::String& sinkName, int timeoutMs)
{
    if (! isConnected())
        return false;

    const auto reading = watch->waitForReading (freshFrom, timeoutMs, [&sinkName] (const ServerReading& r) { return r.defaultSink == sinkName; },
                                                timeoutMs);
    return reading.has_value() && reading->defaultSink == sinkName;
}

bool PulseSoundServer::setSinkMute (const juce::String& sinkName, bool shouldBeMuted)
{
    Request request;
    return changedServer (act ("setting the sink mute", [&sinkName, shouldBeMuted] (pa_context* c, Request& r)
    {
        return pa_context_set_sink_mute_by_name (c, sinkName.toRawUTF8(), shouldBeMuted ? 1 : 0, successCallback<Request>, &r);
    }, request));
}

std::optional<uint32_t> PulseSoundServer::loadNullSink (const juce::String& sinkName, const juce::String& description, int sampleRate)
{
    auto properties = "device.description=" + quoted (description) + " " + SinkInfo::ownerProperty + "=1";
    auto arguments = "sink_name=" + quoted (sinkName)
                   + " sink_properties='" + properties.removeCharacters ("'") + "'";

    arguments << " format=float32le";
    // Without rewinds PulseAudio's null sink renders 50 ms ahead while nothing asks it for a
    // latency, not two seconds: a capture of its monitor that connects a moment after the load
    // has its first frames then, not once that first long stretch is over. (The capture's own
    // latency holds it at a few milliseconds after that, so rewinds would gain nothing.)
    // PipeWire's pulse server ignores the argument.
    arguments << " norewinds=1";

    if (sampleRate > 0)
        arguments << " rate=" << sampleRate;

    // A sink made again under its name right after its module was unloaded (at another rate)
    // is loaded once the server shows the old one gone: PulseAudio unloads a module after its
    // answer, and a name still taken then makes the new sink "<name>.2".
    if (expectedChange != nullptr)
        currentReading();

    Request request;
    const bool loaded = changedServer (act ("loading the null sink", [&arguments] (pa_context* c, Request& r)
    {
        return pa_context_load_module (c, "module-null-sink", arguments.toRawUTF8(), indexCallback<Request>, &r);
    }, request));

    return loaded ? std::optional<uint32_t> (request.index) : std::nullopt;
}

bool PulseSoundServer::unloadModule (uint32_t moduleIndex)
{
    // PulseAudio unloads the module after its answer.
    Request request;
    return changedServer (act ("unloading a module", [moduleIndex] (pa_context* c, Request& r)
    {
        return pa_context_unload_module (c, moduleIndex, successCallback<Request>, &r);
    }, request), [moduleIndex] (const ServerReading& reading)
    {
        return std::none_of (reading.sinks.begin(), reading.sinks.end(), [&] (const SinkInfo& sink) { return sink.ownerModule == moduleIndex; });
    });
}

std::vector<PlaybackStreamInfo> PulseSoundServer::getPlaybackStreams()
{
    Request request;

    if (! act ("listing playback streams", [] (pa_context* c, Request& r)
               { return pa_context_get_sink_input_info_list (c, sinkInputListCallback<Request>, &r); }, request))
        return {};

    return std::move (request.streams);
}

bool PulseSoundServer::moveStream (uint32_t streamIndex, const juce::String& sinkName)
{
    Request request;
    return act ("moving a stream", [streamIndex, &sinkName] (pa_context* c, Request& r)
    {
        return pa_context_move_sink_input_by_name (c, streamIndex, sinkName.toRawUTF8(), successCallback<Request>, &r);
    }, request);
}

std::vector<RecordingStreamInfo> PulseSoundServer::getRecordingStreams()
{
    Request request;

    if (! act ("listing recording streams", [] (pa_context* c, Request& r)
               { return pa_context_get_source_output_info_list (c, sourceOutputListCallback<Request>, &r); }, request))
        return {};

    // Which sources are monitors: the watch's reading, as fresh as the list.
    const auto reading = currentReading();

    if (! reading.has_value())
        return {};

    for (auto& stream : request.recordings)
        stream.recordsMonitor = std::any_of (reading->sources.begin(), reading->sources.end(), [&] (const SourceInfo& source)
                                             { return source.index == stream.sourceIndex && source.monitorOf.isNotEmpty(); });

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

        Request request;
        return act ("moving a recording stream", [streamIndex, sourceIndex] (pa_context* c, Request& r)
        {
            return pa_context_move_source_output_by_index (c, streamIndex, sourceIndex, successCallback<Request>, &r);
        }, request);
    }

    return false;
}

void PulseSoundServer::setListener (Listener* newListener)
{
    delivery->listener = newListener;

    if (newListener != nullptr && ! isConnected())
        startTimer (reconnectIntervalMs);
}

// While the watch is lost, takes the process's next one at each tick, without waiting for
// it: the listener hears "connected" once it has its first reading.
void PulseSoundServer::timerCallback()
{
    if (delivery->listener == nullptr)
    {
        stopTimer();
        return;
    }

    if (watch == nullptr || watch->isLost())
        takeWatch();

    if (! watch->isConnected())
        return;

    stopTimer();
    connected = true;
    delivery->listener->soundServerEvent (Event::connected, SinkInfo::noIndex);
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
