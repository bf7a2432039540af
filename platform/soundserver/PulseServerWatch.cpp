/*
 * Holds one libpulse connection on a threaded main loop and turns the server's answers into
 * numbered readings that other threads copy out. Going ready subscribes to events and starts a
 * reading; an event or a refresh starts another or, while one is under way, asks for a repeat.
 * Three answers fill the pending reading, and the last of them publishes it under the mutex, wakes
 * waiting callers, then passes the queued events to the listeners. The loop's lock is taken before
 * the mutex, never while holding it, because the callbacks run under the loop's lock and take the
 * mutex themselves.
 */
#include "PulseServerWatch.h"

#include "PulseWait.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace
{
    // Null gives `otherwise`, so the readers below can pass on libpulse strings that may be
    // absent.
    juce::String text (const char* s, const char* otherwise = "")
    {
        return juce::String::fromUTF8 (s != nullptr ? s : otherwise);
    }

    SinkInfo readSink (const pa_sink_info& info)
    {
        SinkInfo sink;
        sink.name = text (info.name);
        sink.description = text (info.description != nullptr ? info.description : info.name);
        sink.index = info.index;
        sink.ownerModule = info.owner_module;
        sink.sampleRate = (double) info.sample_spec.rate;
        sink.channels = info.sample_spec.channels;
        sink.muted = info.mute != 0;
        sink.hardware = (info.flags & PA_SINK_HARDWARE) != 0;
        // Compared with 1 because pa_proplist_contains answers a negative number on failure, which
        // would otherwise count as true.
        sink.loadedByVelmor = info.proplist != nullptr
                              && pa_proplist_contains (info.proplist, SinkInfo::ownerProperty) == 1;
        return sink;
    }

    SourceInfo readSource (const pa_source_info& info)
    {
        SourceInfo source;
        source.index = info.index;
        source.name = text (info.name);
        source.description = text (info.description != nullptr ? info.description : info.name);
        source.channels = info.sample_spec.channels;
        source.sampleRate = (double) info.sample_spec.rate;

        // PA_INVALID_INDEX means the source is no sink's monitor; monitorOf then stays empty.
        if (info.monitor_of_sink != PA_INVALID_INDEX)
            source.monitorOf = text (info.monitor_of_sink_name);

        return source;
    }
}

// libpulse's callbacks, all on the watch's thread.
struct PulseServerWatch::Callbacks
{
    // The states on the way to ready match neither branch and change nothing; failed and
    // terminated end in markLost.
    static void stateChanged (pa_context* c, void* userData)
    {
        auto* watch = static_cast<PulseServerWatch*> (userData);
        const auto state = pa_context_get_state (c);

        if (state == PA_CONTEXT_READY)
        {
            {
                // Released before the calls below, since markLost and readAll lock this
                // non-recursive mutex themselves.
                const std::lock_guard<std::mutex> lock (watch->mutex);
                watch->wasReady = true;
            }

            const auto mask = (pa_subscription_mask_t) (PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);

            // Without the subscription the readings would go stale unseen.
            if (auto* operation = pa_context_subscribe (c, mask, subscribed, watch))
                pa_operation_unref (operation);
            else
                watch->markLost();

            // Asked for after the subscription, so a change too late for this reading brings an
            // event, and with it another reading.
            watch->readAll();
        }
        else if (! PA_CONTEXT_IS_GOOD (state))
        {
            watch->markLost();
        }
    }

    static void subscribed (pa_context*, int success, void* userData)
    {
        if (success == 0)
            static_cast<PulseServerWatch*> (userData)->markLost();
    }

    static void eventArrived (pa_context*, pa_subscription_event_type_t event, uint32_t index, void* userData)
    {
        auto* watch = static_cast<PulseServerWatch*> (userData);
        // One number carries both what changed and how: 0x21 splits into facility 1 (a source) and
        // type 0x20 (removed). The event is queued here and told only when a complete reading is
        // published.
        watch->eventsWaiting.push_back ({ (int) (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK),
                                          (int) (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK), index });
        watch->readAll();
    }

    static void serverRead (pa_context*, const pa_server_info* info, void* userData)
    {
        auto* watch = static_cast<PulseServerWatch*> (userData);

        if (info != nullptr)
        {
            watch->pending.defaultSink = text (info->default_sink_name);
            watch->pending.defaultSource = text (info->default_source_name);
            watch->pending.sampleRate = (double) info->sample_spec.rate;
            watch->pending.serverName = text (info->server_name);
        }

        watch->partRead (info != nullptr);
    }

    // Called once for each sink with eol 0, then a last time with eol positive at the end of the
    // list or negative on failure. Two sinks make three calls, and only the third counts as a
    // part.
    static void sinkRead (pa_context*, const pa_sink_info* info, int eol, void* userData)
    {
        auto* watch = static_cast<PulseServerWatch*> (userData);

        if (eol == 0 && info != nullptr)
            watch->pending.sinks.push_back (readSink (*info));
        else
            watch->partRead (eol > 0);
    }

    static void sourceRead (pa_context*, const pa_source_info* info, int eol, void* userData)
    {
        auto* watch = static_cast<PulseServerWatch*> (userData);

        if (eol == 0 && info != nullptr)
            watch->pending.sources.push_back (readSource (*info));
        else
            watch->partRead (eol > 0);
    }
};

// The static pointer is weak, so the connection closes when its last user lets go. The guard is
// held through construction, so two threads asking at once get the same watch. Holders of a lost
// watch keep it until they ask again.
std::shared_ptr<PulseServerWatch> PulseServerWatch::shared()
{
    static std::mutex guard;
    static std::weak_ptr<PulseServerWatch> current;

    const std::lock_guard<std::mutex> lock (guard);

    if (auto watch = current.lock(); watch != nullptr && ! watch->isLost())
        return watch;

    std::shared_ptr<PulseServerWatch> watch (new PulseServerWatch());
    current = watch;
    return watch;
}

PulseServerWatch::PulseServerWatch()
{
    mainloop = pa_threaded_mainloop_new();

    if (mainloop != nullptr)
        context = pa_context_new (pa_threaded_mainloop_get_api (mainloop), "Velmor Lumo+");

    if (context == nullptr)
    {
        lost = true;
        return;
    }

    // Set before connecting, so that no change of state goes unheard.
    pa_context_set_state_callback (context, Callbacks::stateChanged, this);
    pa_context_set_subscribe_callback (context, Callbacks::eventArrived, this);

    // Connected before the loop runs, so nothing here needs the loop's lock.
    if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || pa_threaded_mainloop_start (mainloop) < 0)
        lost = true;
}

// Must not run on the watch's thread, which pa_threaded_mainloop_stop waits for, nor with the
// loop's lock held.
PulseServerWatch::~PulseServerWatch()
{
    if (mainloop == nullptr)
        return;

    // Once the loop's thread has ended no callback can run.
    pa_threaded_mainloop_stop (mainloop);

    if (context != nullptr)
    {
        // Disconnecting changes the state, which would call back into an object being destroyed;
        // the callbacks go first.
        pa_context_set_state_callback (context, nullptr, nullptr);
        pa_context_set_subscribe_callback (context, nullptr, nullptr);
        pa_context_disconnect (context);
        pa_context_unref (context);
    }

    pa_threaded_mainloop_free (mainloop);
}

std::optional<ServerReading> PulseServerWatch::latest() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return lost ? std::nullopt : reading;
}

bool PulseServerWatch::isLost() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return lost;
}

// A later number will do, since numbers can be skipped: if reading 5 is dropped because an event
// came during it, a caller waiting from 5 is satisfied by 6.
bool PulseServerWatch::readingFrom (uint64_t from) const
{
    return ! lost && reading.has_value() && readingNumber >= from;
}

uint64_t PulseServerWatch::refresh()
{
    if (mainloop == nullptr || context == nullptr)
        return 0;

    MainloopLock lock (mainloop);

    // Not connected yet: the first reading comes once it is.
    if (pa_context_get_state (context) != PA_CONTEXT_READY)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return readingsBegun + 1;
    }

    // One under way may have been read before the change: the one after it counts.
    if (partsLeft > 0)
    {
        // With reading 4 under way the caller gets 5: partRead drops 4 when its answers are in and
        // begins 5 at once.
        readAgain = true;
        const std::lock_guard<std::mutex> guard (mutex);
        return readingsBegun + 1;
    }

    readAll();
    const std::lock_guard<std::mutex> guard (mutex);
    return readingsBegun;
}

std::optional<ServerReading> PulseServerWatch::waitForReading (uint64_t from, int timeoutMs)
{
    {
        // Let go before the loop's lock is taken below; holding it there could deadlock with a
        // callback that has the loop's lock and wants the mutex.
        const std::lock_guard<std::mutex> lock (mutex);

        if (lost)
            return std::nullopt;

        if (readingFrom (from))
            return reading;
    }

    if (mainloop == nullptr)
        return std::nullopt;

    MainloopLock lock (mainloop);
    waitOnMainloop (mainloop, timeoutMs, [this, from]
    {
        // Loss ends the wait too, so a failed connection does not use up the whole timeout.
        const std::lock_guard<std::mutex> guard (mutex);
        return lost || readingFrom (from);
    });

    const std::lock_guard<std::mutex> guard (mutex);
    return readingFrom (from) ? reading : std::nullopt;
}

std::optional<ServerReading> PulseServerWatch::waitForReading (uint64_t from, int timeoutMs,
                                                              const std::function<bool (const ServerReading&)>& shows, int showMs)
{
    auto fresh = waitForReading (from, timeoutMs);

    if (! fresh.has_value() || ! shows || shows (*fresh))
        return fresh;

    // Each of the server's events starts a reading; the one after the event that tells of
    // the change shows it.
    MainloopLock lock (mainloop);
    // Here `shows` runs with the loop's lock and the mutex held, so it must be quick and must not
    // call the watch. The two timeouts add up: 2000 and 500 can take 2500 ms.
    waitOnMainloop (mainloop, showMs, [this, &shows]
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return lost || (reading.has_value() && shows (*reading));
    });

    const std::lock_guard<std::mutex> guard (mutex);
    return lost ? std::nullopt : reading;
}

bool PulseServerWatch::isConnected() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return ! lost && reading.has_value();
}

bool PulseServerWatch::perform (const std::function<pa_operation* (pa_context*)>& start, int timeoutMs)
{
    if (mainloop == nullptr || context == nullptr)
        return false;

    MainloopLock lock (mainloop);

    // Checked under the loop's lock, so the state cannot change on the loop's thread before the
    // operation starts.
    if (isLost() || pa_context_get_state (context) != PA_CONTEXT_READY)
        return false;

    auto* operation = start (context);

    if (operation == nullptr)
        return false;

    // Set before the loop runs again (its lock is held): the end of the operation, however it
    // ends (done, or cancelled by a failing connection), wakes the wait.
    pa_operation_set_state_callback (operation, [] (pa_operation*, void* loop)
                                     { pa_threaded_mainloop_signal (static_cast<pa_threaded_mainloop*> (loop), 0); },
                                     mainloop);

    const bool ended = waitOnMainloop (mainloop, timeoutMs, [operation] { return pa_operation_get_state (operation) != PA_OPERATION_RUNNING; });
    // Done means that the server answered, not that it agreed; a refusal reaches only the callback
    // that `start` gave the operation.
    const bool done = pa_operation_get_state (operation) == PA_OPERATION_DONE;

    // After this the operation's own callback is not called, so it cannot touch data of a caller
    // that has already returned.
    if (! ended)
        pa_operation_cancel (operation);

    pa_operation_set_state_callback (operation, nullptr, nullptr);
    pa_operation_unref (operation);

    if (! ended)
        giveUpLocked();

    return done;
}

juce::String PulseServerWatch::lastError() const
{
    if (mainloop == nullptr || context == nullptr)
        return "no connection";

    // The context belongs to the loop's thread, so reading its error needs the lock.
    MainloopLock lock (mainloop);
    return text (pa_strerror (pa_context_errno (context)));
}

void PulseServerWatch::abandon()
{
    if (mainloop == nullptr || context == nullptr)
        return;

    MainloopLock lock (mainloop);
    giveUpLocked();
}

// Disconnecting ends the subscription and every operation under way; the state callback
// marks the watch lost.
void PulseServerWatch::giveUpLocked()
{
    if (pa_context_get_state (context) != PA_CONTEXT_TERMINATED && pa_context_get_state (context) != PA_CONTEXT_FAILED)
        pa_context_disconnect (context);

    // Does nothing if the state callback has already marked the loss.
    markLost();
}

int PulseServerWatch::addListener (Listener listener)
{
    const std::lock_guard<std::mutex> lock (listenerMutex);
    listeners.emplace_back (nextListenerId, std::move (listener));
    return nextListenerId++;
}

// Waits for a round of calls in progress, as listenerMutex is held throughout it. For the same
// reason a listener must not add or remove listeners from within its call.
void PulseServerWatch::removeListener (int id)
{
    const std::lock_guard<std::mutex> lock (listenerMutex);
    listeners.erase (std::remove_if (listeners.begin(), listeners.end(), [id] (const auto& l) { return l.first == id; }),
                     listeners.end());
}

// Only the first call has an effect, so the listeners hear of the loss once. The mutex is released
// before they are called, which lets them ask the watch for its state.
void PulseServerWatch::markLost()
{
    bool tell = false;

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (lost)
            return;

        lost = true;
        tell = wasReady;
        reading.reset();
    }

    // Wakes the callers in waitOnMainloop, whose conditions test `lost`.
    pa_threaded_mainloop_signal (mainloop, 0);

    if (! tell)
        return;

    ServerEvent event;
    event.lost = true;
    const std::lock_guard<std::mutex> lock (listenerMutex);

    for (auto& listener : listeners)
        listener.second ({ event });
}

void PulseServerWatch::readAll()
{
    if (partsLeft > 0)
    {
        readAgain = true;
        return;
    }

    pending = {};
    pendingComplete = true;
    // Set before the requests go out, because one that cannot start counts itself down at once in
    // the loop below.
    partsLeft = 3;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        pendingNumber = ++readingsBegun;
    }

    // All three requests are made before the loop body first runs. Dropping our reference does not
    // cancel them, as the context keeps its own until the answer comes.
    for (auto* operation : { pa_context_get_server_info (context, Callbacks::serverRead, this),
                             pa_context_get_sink_info_list (context, Callbacks::sinkRead, this),
                             pa_context_get_source_info_list (context, Callbacks::sourceRead, this) })
    {
        if (operation != nullptr)
            pa_operation_unref (operation);
        else
            partRead (false);
    }
}

void PulseServerWatch::partRead (bool complete)
{
    // One failed part spoils the whole reading: server and sinks read but sources failed gives
    // false, and nothing is published.
    pendingComplete = pendingComplete && complete;

    if (--partsLeft > 0)
        return;

    if (readAgain)
    {
        readAgain = false;
        readAll();
        return;
    }

    // The previous reading stays in place, and the waiting events stay queued for the next
    // complete one.
    if (! pendingComplete)
        return;

    {
        // Reading and number change together under the mutex, so no waiter can match a new number
        // with an old reading.
        const std::lock_guard<std::mutex> lock (mutex);
        reading = std::move (pending);
        readingNumber = pendingNumber;
    }

    pa_threaded_mainloop_signal (mainloop, 0);

    // Every event waiting came before this reading was begun (one during it would have
    // begun another), so it shows them all.
    if (! eventsWaiting.empty())
    {
        std::vector<ServerEvent> events;
        // Empties the queue, so each event is told with one reading only.
        events.swap (eventsWaiting);

        const std::lock_guard<std::mutex> lock (listenerMutex);

        for (auto& listener : listeners)
            listener.second (events);
    }
}
