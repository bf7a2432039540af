/*
 * Mirrors the PipeWire graph into plain lists and lets a caller wait for it to settle. connect()
 * starts a loop thread and a daemon connection. The static callbacks then run on that thread, fill
 * the lists of nodes, streams and ports, and wake whoever waits through signal(). Other threads
 * read the lists or call the waiting methods with the loop's lock held; a wait gives the lock up
 * while it sleeps, so the callbacks can get on. disconnect() undoes it all and empties the lists,
 * also after a connect() that stopped halfway.
 */
#include "PipeWireGraph.h"

#include "PipeWireHeaders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace
{
    // A missing dictionary, a missing key and an empty value all come back as an empty string,
    // which the callers' number conversions turn into 0.
    juce::String property (const spa_dict* props, const char* key)
    {
        const char* value = props != nullptr ? spa_dict_lookup (props, key) : nullptr;
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    // Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): the tokenizer
    // only checks that lead and continuation bytes alternate.
    bool isUtf8 (const std::string& text)
    {
        for (size_t i = 0; i < text.size();)
        {
            const auto byte = (unsigned char) text[i];
            // The number of continuation bytes the lead byte asks for; 4 marks a byte that can't
            // lead. 0xc0 and 0xc1 are among those, as they could only begin overlong forms.
            const size_t extra = byte < 0x80 ? 0 : (byte >= 0xc2 && byte <= 0xdf) ? 1 : (byte >= 0xe0 && byte <= 0xef) ? 2
                               : (byte >= 0xf0 && byte <= 0xf4) ? 3 : 4;
            // The second test catches a sequence cut off by the end: a lead byte wanting 2 more
            // with 2 bytes left, itself included, gives 2 <= 2 and is refused. The reads below
            // therefore stay inside the text.
            if (extra == 4 || text.size() - i <= extra)
                return false;

            // Shifting the mask keeps just the lead byte's payload: 0x1f, 0x0f or 0x07 for 1, 2 or
            // 3 continuation bytes. For e2 82 ac that is 2, then 0x82, then 0x20ac.
            uint32_t codePoint = extra == 0 ? byte : byte & (0x3fu >> extra);
            for (size_t k = 1; k <= extra; ++k)
            {
                const auto next = (unsigned char) text[i + k];
                if ((next & 0xc0) != 0x80)
                    return false;
                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            static constexpr uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
            // Overlong forms and surrogates pass the byte tests and show only in the result: e0 80
            // 80 gives 0, below 0x800, and ed a0 80 gives 0xd800.
            if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;
            i += extra + 1;
        }
        return true;
    }

    // A JSON string token as spa_json_next gives it (quotes included), unescaped; nothing when
    // it is no string, holds a NUL (an escaped one) or is no UTF-8.
    std::optional<std::string> stringOf (const char* token, int length)
    {
        if (! spa_json_is_string (token, length))
            return std::nullopt;

        // The tokenizer hands out a string that the text ends inside as it is: only a closing
        // quote that no backslash escapes ends one.
        int backslashes = 0;
        // An even run of backslashes consists of escaped backslashes, so the quote after it closes
        // the string; an odd run escapes the quote. The count stops before index 0, the opening
        // quote.
        for (int i = length - 2; i > 0 && token[i] == '\\'; --i)
            ++backslashes;
        if (token[length - 1] != '"' || backslashes % 2 != 0)
            return std::nullopt;

        // Unescaping never lengthens the text. The tokenizer lets no 0xff through and no
        // escape makes one, so the first 0xff left in the buffer follows the terminating NUL.
        std::string text ((size_t) length + 1, '\xff');
        spa_json_parse_stringn (token, length, text.data(), length + 1);

        const auto end = text.find ('\xff');
        // For the token "ab" with its quotes the 5 byte buffer holds a, b, NUL, ff, ff: end is 3
        // and the first NUL is at 2, as it must be. An escaped NUL within the text puts the first
        // NUL earlier, and the string is refused.
        if (end == 0 || end == std::string::npos || text.find ('\0') != end - 1)
            return std::nullopt;
        text.resize (end - 1);

        if (! isUtf8 (text))
            return std::nullopt;
        return text;
    }
}

// Takes the "name" member out of a JSON object such as {"name":"some_sink"}. Null, oversized or
// malformed text and an object without that member all give an empty string.
juce::String PipeWireGraph::nodeNameFromMetadata (const char* value)
{
    if (value == nullptr)
        return {};

    const auto size = std::strlen (value);
    if (size > maxMetadataBytes)
        return {};

    spa_json top, object;
    spa_json_init (&top, value, size);
    if (spa_json_enter_object (&top, &object) <= 0)
        return {};

    // Members in turn; a member whose value is an object or array is stepped over whole by
    // the next call, however deep it nests.
    for (;;)
    {
        const char *key = nullptr, *member = nullptr;
        const int keyLength = spa_json_next (&object, &key);
        // Zero is the end of the object and a negative length a syntax error; either way no name
        // was found before it.
        if (keyLength <= 0)
            return {};
        const int memberLength = spa_json_next (&object, &member);
        if (memberLength <= 0)
            return {};

        // A key that stringOf refuses is an empty optional, which never equals "name", so the
        // member is passed over. The first "name" decides: if its value is no valid string the
        // result is empty, and later members are not looked at.
        if (stringOf (key, keyLength) == std::optional<std::string> ("name"))
        {
            const auto name = stringOf (member, memberLength);
            return name ? juce::String::fromUTF8 (name->data(), (int) name->size()) : juce::String();
        }
    }
}

// The hooks and callbacks of one connection. PipeWire calls them on the loop's thread with the
// loop's lock held, so they change the graph's fields without locking; data is the PipeWireGraph
// handed over with each listener.
struct PipeWireGraph::Listeners
{
    // PipeWire links these hooks into its own listener lists, so they must neither move nor be
    // freed while the proxies exist.
    spa_hook coreHook {}, registryHook {}, metadataHook {};

    static void coreInfo (void* data, const pw_core_info* info)
    {
        auto* graph = static_cast<PipeWireGraph*> (data);

        // The info event also comes for other changes, so the properties are read only when marked
        // as changed. A missing or unreadable rate converts to 0 and leaves defaultRate as it was.
        if (info != nullptr && (info->change_mask & PW_CORE_CHANGE_MASK_PROPS) != 0)
            if (auto rate = property (info->props, "default.clock.rate").getDoubleValue(); rate > 0)
                graph->defaultRate = rate;
    }

    static void coreDone (void* data, uint32_t id, int seq)
    {
        auto* graph = static_cast<PipeWireGraph*> (data);

        // The late answer to a round trip that has timed out carries an older number and is
        // ignored, so it can't end the next wait early.
        if (id == PW_ID_CORE && seq == graph->pendingSync)
        {
            graph->synced = true;
            graph->signal();
        }

        // The metadata's bind has a number of its own, so disconnect() can wait for its answer
        // independently of roundTrip().
        if (id == PW_ID_CORE && seq == graph->metadataSync)
        {
            graph->metadataSettled = true;
            graph->signal();
        }
    }

    static void coreError (void* data, uint32_t id, int, int res, const char* message)
    {
        auto* graph = static_cast<PipeWireGraph*> (data);
        graph->error = juce::String::fromUTF8 (message != nullptr ? message : "") + " (" + juce::String::fromUTF8 (spa_strerror (res)) + ")";

        // An error on a single object is only recorded; a broken pipe on the core means the
        // connection is gone, and failed then ends the waits. onFailure runs here on the loop's
        // thread, so it must not call disconnect(), which stops and joins that thread.
        if (id == PW_ID_CORE && res == -EPIPE)
        {
            graph->failed = true;

            if (graph->onFailure)
                graph->onFailure();
        }

        graph->signal();
    }

    // Called for the objects that exist when the registry is bound and afterwards for new ones, so
    // the lists keep following the graph after connect() returns.
    static void global (void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
    {
        auto* graph = static_cast<PipeWireGraph*> (data);

        if (std::strcmp (type, PW_TYPE_INTERFACE_Node) == 0)
        {
            auto mediaClass = property (props, PW_KEY_MEDIA_CLASS);

            // Global ids are used again after an object goes, serials are not; setStreamTarget()
            // finds its objects by serial for that reason.
            const auto serial = (uint32_t) property (props, PW_KEY_OBJECT_SERIAL).getLargeIntValue();

            if (mediaClass.startsWith ("Audio/"))
            {
                auto name = property (props, PW_KEY_NODE_NAME);
                auto description = property (props, PW_KEY_NODE_DESCRIPTION);
                graph->nodes.push_back ({ id, name, description.isNotEmpty() ? description : name, mediaClass, serial });
            }
            else if (mediaClass.startsWith ("Stream/"))
            {
                // Streams are kept apart from the nodes, so findNode() can't return one. Name and
                // description stay empty, as a stream is looked up by its serial.
                graph->streams.push_back ({ id, {}, {}, mediaClass, serial });
            }
        }
        else if (std::strcmp (type, PW_TYPE_INTERFACE_Port) == 0)
        {
            Port port;
            port.id = id;
            port.node = (uint32_t) property (props, PW_KEY_NODE_ID).getLargeIntValue();
            // A property that is absent reads as an input port and as no monitor.
            port.output = property (props, PW_KEY_PORT_DIRECTION) == "out";
            port.monitor = property (props, PW_KEY_PORT_MONITOR) == "true";
            port.channel = property (props, PW_KEY_AUDIO_CHANNEL);
            port.name = property (props, PW_KEY_PORT_NAME);
            graph->ports.push_back (port);
        }
        else if (std::strcmp (type, PW_TYPE_INTERFACE_Metadata) == 0 && graph->metadata == nullptr
                 && property (props, PW_KEY_METADATA_NAME) == "default")
        {
            // Binding makes the current properties arrive as events at metadataProperty(). Only
            // the metadata object named "default" is bound, and only one per connection.
            graph->metadata = static_cast<pw_proxy*> (pw_registry_bind (graph->registry, id, type, PW_VERSION_METADATA, 0));

            if (graph->metadata != nullptr)
            {
                static const pw_metadata_events events = [] { pw_metadata_events e {}; e.version = PW_VERSION_METADATA_EVENTS; e.property = metadataProperty; return e; }();
                pw_metadata_add_listener (reinterpret_cast<pw_metadata*> (graph->metadata), &graph->listeners->metadataHook, &events, graph);
                // The daemon holds back what this connection sends after the bind until
                // the metadata's owner has answered it, so this round trip ends after that.
                graph->metadataSettled = false;
                graph->metadataSync = pw_core_sync (graph->core, PW_ID_CORE, graph->metadataSync);
            }
        }

        graph->signal();
    }

    // The event gives an id without a type, so each list is searched for it.
    static void globalRemove (void* data, uint32_t id)
    {
        auto* graph = static_cast<PipeWireGraph*> (data);
        auto& n = graph->nodes;
        n.erase (std::remove_if (n.begin(), n.end(), [id] (const Node& x) { return x.id == id; }), n.end());
        auto& st = graph->streams;
        st.erase (std::remove_if (st.begin(), st.end(), [id] (const Node& x) { return x.id == id; }), st.end());
        auto& p = graph->ports;
        p.erase (std::remove_if (p.begin(), p.end(), [id] (const Port& x) { return x.id == id; }), p.end());
        graph->removed.push_back (id);
        graph->signal();
    }

    static int metadataProperty (void* data, uint32_t subject, const char* key, const char*, const char* value)
    {
        auto* graph = static_cast<PipeWireGraph*> (data);

        // A null key means that all properties of the subject were cleared, a null value that this
        // one was; both leave defaultSink empty.
        if (subject == PW_ID_CORE && (key == nullptr || std::strcmp (key, "default.audio.sink") == 0))
            graph->defaultSink = key != nullptr ? nodeNameFromMetadata (value) : juce::String();

        graph->signal();
        return 0;
    }
};

PipeWireGraph::PipeWireGraph() = default;

PipeWireGraph::~PipeWireGraph()
{
    // Can block for up to bindSettleTimeoutMs while the metadata's bind is unanswered.
    disconnect();
}

// Needs a loop, so connect() must have got as far as making one. The lock has to be released
// before disconnect(), which joins a thread that may be waiting for it.
PipeWireGraph::Lock::Lock (PipeWireGraph& g) : graph (g) { pw_thread_loop_lock (graph.loop); }
PipeWireGraph::Lock::~Lock() { pw_thread_loop_unlock (graph.loop); }

// True once both round trips were answered. Each has the full timeoutMs, so the call can take
// about twice that. After a timeout the connection stays up and the lists go on filling.
bool PipeWireGraph::connect (const juce::String& clientName, int timeoutMs, bool realtime)
{
    static std::once_flag initialised;
    std::call_once (initialised, [] { pw_init (nullptr, nullptr); });

    disconnect();
    listeners = std::make_unique<Listeners>();
    loop = pw_thread_loop_new ("velmor-pipewire", nullptr);

    if (loop == nullptr)
        return false;

    context = pw_context_new (pw_thread_loop_get_loop (loop),
                              realtime ? pw_properties_new (PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr) : nullptr, 0);

    if (context == nullptr || pw_thread_loop_start (loop) < 0)
    {
        disconnect();
        return false;
    }

    // The loop's thread is running from here on, so the core and its proxies may be touched only
    // under the lock.
    Lock lock (*this);
    auto* props = pw_properties_new (PW_KEY_APP_NAME, "Velmor Lumo+", nullptr);
    pw_properties_set (props, PW_KEY_CLIENT_NAME, clientName.toRawUTF8());
    core = pw_context_connect (context, props, 0);

    if (core == nullptr)
    {
        error = "no PipeWire daemon answers";
        // The loop and context stay until the next connect() or disconnect(); with core null,
        // roundTrip() returns false at once.
        return false;
    }

    // PipeWire keeps a pointer to an event table, not a copy, so the tables are static and shared
    // by all connections.
    static const pw_core_events coreEvents = [] { pw_core_events e {}; e.version = PW_VERSION_CORE_EVENTS; e.info = Listeners::coreInfo;
                                                  e.done = Listeners::coreDone; e.error = Listeners::coreError; return e; }();
    static const pw_registry_events registryEvents = [] { pw_registry_events e {}; e.version = PW_VERSION_REGISTRY_EVENTS;
                                                          e.global = Listeners::global; e.global_remove = Listeners::globalRemove; return e; }();
    pw_core_add_listener (core, &listeners->coreHook, &coreEvents, this);
    registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
    // The thread can't dispatch events while the lock is held, so none is lost between getting the
    // registry and listening to it.
    pw_registry_add_listener (registry, &listeners->registryHook, &registryEvents, this);

    // Two round trips: the first brings the globals, the second what the bound metadata says.
    return roundTrip (timeoutMs) && roundTrip (timeoutMs);
}

// The order matters: the proxies go under the lock, the thread is stopped without it, then the
// context and the loop are destroyed, and the hooks are freed last.
void PipeWireGraph::disconnect()
{
    if (loop != nullptr)
    {
        pw_thread_loop_lock (loop);

        // PipeWire 0.3.65 leaves every other client deaf to the metadata's changes for good
        // when a binding goes away before the owner (the session manager) has answered the
        // bind, so a connection that gave up waiting for it, or bound the metadata just as it
        // appeared, stays until the answer has come (within bounds).
        if (metadata != nullptr && core != nullptr && ! failed)
            waitUntil ([this] { return metadataSettled; }, bindSettleTimeoutMs);

        if (metadata != nullptr)
            pw_proxy_destroy (metadata);

        if (registry != nullptr)
            pw_proxy_destroy (reinterpret_cast<pw_proxy*> (registry));

        if (core != nullptr)
            pw_core_disconnect (core);

        metadata = nullptr;
        registry = nullptr;
        core = nullptr;
        pw_thread_loop_unlock (loop);
        // Joins the thread, which may need the lock to finish; stopping with the lock held would
        // deadlock.
        pw_thread_loop_stop (loop);
    }

    if (context != nullptr)
        pw_context_destroy (context);

    if (loop != nullptr)
        pw_thread_loop_destroy (loop);

    context = nullptr;
    loop = nullptr;
    listeners.reset();
    nodes.clear();
    ports.clear();
    removed.clear();
    failed = false;
    synced = false;
    // True stands for no bind being outstanding, so it is also the state without a connection.
    metadataSettled = true;
}

void PipeWireGraph::signal()
{
    if (loop != nullptr)
        pw_thread_loop_signal (loop, false);
}

// The caller holds the lock, and done is evaluated under it. A condition that already holds
// succeeds without waiting, even after a failure.
bool PipeWireGraph::waitUntil (const std::function<bool()>& done, int timeoutMs)
{
    timespec deadline {};
    // The deadline is a fixed point in time, so wakeups that don't satisfy done can't prolong the
    // wait.
    pw_thread_loop_get_time (loop, &deadline, (int64_t) timeoutMs * SPA_NSEC_PER_MSEC);

    while (! done())
        if (failed || pw_thread_loop_timed_wait_full (loop, &deadline) != 0)
            return done();

    return true;
}

// The daemon handles a connection's requests in order, so its answer shows that those sent earlier
// have been handled. The caller holds the lock.
bool PipeWireGraph::roundTrip (int timeoutMs)
{
    if (core == nullptr || failed)
        return false;

    synced = false;
    // The answer can't be processed before pendingSync is stored, because the lock is given up
    // only inside the wait.
    pendingSync = pw_core_sync (core, PW_ID_CORE, pendingSync);
    return waitUntil ([this] { return synced; }, timeoutMs);
}

// Returns copies in the order the ports were announced, so they outlast the lock. For a sink,
// output = true selects its monitor ports.
std::vector<PipeWireGraph::Port> PipeWireGraph::portsOf (uint32_t nodeId, bool output) const
{
    std::vector<Port> result;

    for (auto& p : ports)
        if (p.node == nodeId && p.output == output)
            result.push_back (p);

    return result;
}

// The pointer leads into nodes, which the callbacks grow and shrink: use it only under the lock
// and not across a wait. Of several nodes with the same name the first announced is returned.
const PipeWireGraph::Node* PipeWireGraph::findNode (const juce::String& nodeName) const
{
    for (auto& n : nodes)
        if (n.name == nodeName)
            return &n;

    return nullptr;
}

// Covers this connection only. As ids are used again, true means that an object with this id has
// gone, not that none has it now.
bool PipeWireGraph::wasRemoved (uint32_t globalId) const
{
    return std::find (removed.begin(), removed.end(), globalId) != removed.end();
}

// Asks for a stream to be moved to the node with the given serial; 0 withdraws the request. The
// caller holds the lock. An unknown stream or target gives false and nothing is sent.
bool PipeWireGraph::setStreamTarget (uint32_t streamSerial, uint32_t targetSerial)
{
    if (metadata == nullptr)
        return false;

    auto stream = std::find_if (streams.begin(), streams.end(), [&] (const Node& n) { return n.serial == streamSerial; });
    auto target = std::find_if (nodes.begin(), nodes.end(), [&] (const Node& n) { return n.serial == targetSerial; });

    if (stream == streams.end() || (targetSerial != 0 && target == nodes.end()))
        return false;

    auto* m = reinterpret_cast<pw_metadata*> (metadata);
    const auto value = juce::String (targetSerial);

    // The subject is the stream's global id but the value is the target's serial: for a stream
    // with id 85 and a target with serial 57, "57" is set on 85. A null value removes the
    // property.
    pw_metadata_set_property (m, stream->id, "target.object", targetSerial != 0 ? "Spa:Id" : nullptr,
                              targetSerial != 0 ? value.toRawUTF8() : nullptr);
    // True means that the daemon has answered, not that the stream has already been linked to its
    // new target.
    return roundTrip();
}
