#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_registry;

// One connection to the PipeWire daemon with its own loop thread, and what its registry
// shows of the graph: the audio nodes and their ports, and the default sink. Every member
// is used with the loop locked (Lock), from any thread but the loop's own, except in
// callbacks made on the loop thread.
class PipeWireGraph
{
public:
    struct Node
    {
        uint32_t id = 0;
        juce::String name, description, mediaClass;
        uint32_t serial = 0;   // object.serial: what the pulse layer calls the node's index
    };

    struct Port
    {
        uint32_t id = 0, node = 0;
        bool output = false, monitor = false;
        juce::String channel, name;   // "FL", "FR", ...; port.name
    };

    PipeWireGraph();
    ~PipeWireGraph();

    // Connects and waits until the registry's first listing has arrived; false when no
    // PipeWire daemon answers within the timeout. A realtime connection's data thread (where
    // the nodes it makes are processed) runs at realtime priority where the system allows.
    bool connect (const juce::String& clientName, int timeoutMs = 2000, bool realtime = false);
    // Waits (at most a few seconds) for the session manager to have answered the bind of
    // the "default" metadata before it lets the binding go: see disconnect().
    void disconnect();
    bool isConnected() const noexcept { return core != nullptr && ! failed; }

    // Waits for the daemon to have handled everything sent so far (and for the registry's
    // events up to then). Call with the loop locked.
    bool roundTrip (int timeoutMs = 2000);
    // Waits on the loop's condition (signalled by every event) until done() or the timeout.
    bool waitUntil (const std::function<bool()>& done, int timeoutMs);
    void signal();

    struct Lock
    {
        explicit Lock (PipeWireGraph& g);
        ~Lock();
        PipeWireGraph& graph;
    };

    pw_core* getCore() const noexcept { return core; }
    pw_thread_loop* getLoop() const noexcept { return loop; }

    const std::vector<Node>& getNodes() const noexcept { return nodes; }
    std::vector<Port> portsOf (uint32_t nodeId, bool output) const;   // in the order the ports were announced
    const Node* findNode (const juce::String& nodeName) const;
    juce::String getDefaultSink() const { return defaultSink; }
    // The node named by a "default.audio.sink" value, which any local client may write: the
    // "name" string of a JSON object such as {"name":"alsa_output.pci-0000_00_1f.3.analog-stereo"},
    // read as PipeWire reads it, without converting a number or recursing into nesting. Empty
    // when the value holds no such name (not JSON, no UTF-8, an escaped NUL, over 64 KiB).
    static juce::String nodeNameFromMetadata (const char* value);
    static constexpr size_t maxMetadataBytes = 64 * 1024;
    // The graph's rate when nothing asks for another ("default.clock.rate"), 0 if unknown.
    double getDefaultRate() const noexcept { return defaultRate; }
    juce::String getError() const { return error; }
    bool hasFailed() const noexcept { return failed; }
    bool wasRemoved (uint32_t globalId) const;

    // Names the node whose object.serial is targetSerial as the target of the stream node
    // whose object.serial is streamSerial (the session manager then keeps it there whatever
    // the defaults do); targetSerial 0 removes the target. False when either is not known or
    // there is no "default" metadata. Call with the loop locked.
    bool setStreamTarget (uint32_t streamSerial, uint32_t targetSerial);

    // Called on the loop thread when the daemon goes away or the connection breaks.
    std::function<void()> onFailure;

private:
    struct Listeners;
    friend struct Listeners;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    struct pw_proxy* metadata = nullptr;
    std::unique_ptr<Listeners> listeners;

    std::vector<Node> nodes;
    std::vector<Node> streams;   // stream nodes, known by id and serial only
    std::vector<Port> ports;
    std::vector<uint32_t> removed;
    juce::String defaultSink, error;
    double defaultRate = 0.0;
    int pendingSync = -1, metadataSync = -1;
    bool synced = false, failed = false, metadataSettled = true;
    static constexpr int bindSettleTimeoutMs = 5000;
};
