/*
 * Lists the PipeWire server's outputs and inputs under their shown names and plays through one
 * filter node that is linked, port by port, to the chosen pair. A scan takes its lists from the
 * pulse server's watch, or from the graph when the watch gives no reading, and createDevice turns
 * names back into endpoints. open makes buffers, connection, ports and links in that order, start
 * hands over the JUCE callback, and PipeWire's realtime thread then runs process once per cycle.
 * stop takes the callback away and waits for that thread to leave it, so close stops first and
 * removes the node afterwards.
 */
#include "PipeWireAudioIODeviceType.h"

#include "DeviceNaming.h"
#include "PipeWireHeaders.h"

#include <algorithm>
#include <thread>

namespace
{
    // The PipeWire name of channel i of n, as the adapters name their ports.
    juce::String channelTag (int i, int n)
    {
        if (n == 1)
            return "MONO";

        if (n == 2)
            return i == 0 ? "FL" : "FR";

        // The first eight channels take these names in order and the rest count on from AUX0, so
        // channel 9 of 10 is "AUX1". A node whose ports are named otherwise is still linked, by
        // position, in linkPorts.
        static const char* const surround[] = { "FL", "FR", "FC", "LFE", "RL", "RR", "SL", "SR" };
        return i < 8 ? surround[i] : "AUX" + juce::String (i - 8);
    }

    juce::StringArray channelNames (int channels)
    {
        if (channels == 2)
            return { "Left", "Right" };

        juce::StringArray names;
        for (int i = 0; i < channels; ++i)
            names.add ("Channel " + juce::String (i + 1));
        return names;
    }

    // Shown by its description until the naming names it.
    PipeWireEndpoint endpoint (const juce::String& description, const juce::String& nodeName, bool monitor, int channels)
    {
        // The description goes in twice, the second time as the shown name. nameLists sorts by
        // that shown name before applyNaming replaces it.
        return { description, nodeName, monitor, channels, description };
    }

    // A sink's monitor is named as the pulse layer names it, apart from the sink.
    juce::String namingKey (const PipeWireEndpoint& e)
    {
        // The suffix also separates the two inputs readGraph makes of one duplex node, its source
        // and its monitor, which share a node name.
        return e.monitor ? e.nodeName + ".monitor" : e.nodeName;
    }

    // The shown names by the program's one naming rule; the program's own input keeps its name.
    void applyNaming (juce::Array<PipeWireEndpoint>& endpoints, DeviceNaming& naming)
    {
        std::vector<NamedDevice> devices;

        // The fixed name needs both the monitor flag and the node name, so another source that
        // merely has the same description does not get it.
        for (auto& e : endpoints)
            devices.push_back ({ e.description, namingKey (e), e.monitor && e.nodeName == SoundServer::streamSinkName });

        // The names come back in the order of devices, which is the order of endpoints, so they
        // can be written back by position.
        const auto shown = naming.name (devices);

        for (int i = 0; i < endpoints.size(); ++i)
            endpoints.getReference (i).shownName = shown[i];
    }

    // The program's own input first where a name repeats, then the shown names.
    void nameLists (juce::Array<PipeWireEndpoint>& outputs, juce::Array<PipeWireEndpoint>& inputs)
    {
        // The sort must be stable: the other inputs keep the server's order, and createDevice
        // counts in that order when it reads a stored "Description (2)".
        std::stable_sort (inputs.begin(), inputs.end(), [] (const PipeWireEndpoint& a, const PipeWireEndpoint& b)
                          { return a.shownName == SoundServer::streamSinkName
                                && b.shownName != SoundServer::streamSinkName; });

        // Outputs and inputs have namings of their own, so a headset listed once in each keeps its
        // plain description in both.
        applyNaming (outputs, DeviceNaming::outputs());
        applyNaming (inputs, DeviceNaming::inputs());
    }

    // The ports of an endpoint's node that carry its audio: a sink's inputs for an output,
    // a source's outputs or a sink's monitor outputs for an input.
    std::vector<PipeWireGraph::Port> endpointPorts (const PipeWireGraph& graph, uint32_t nodeId, bool forOutput, bool monitor)
    {
        // The direction is the node's own: an output is played into through the node's input
        // ports, so forOutput asks for its inputs.
        auto all = graph.portsOf (nodeId, ! forOutput);

        // A duplex node has source outputs and monitor outputs side by side, and an endpoint
        // stands for one kind of them.
        if (! forOutput)
            all.erase (std::remove_if (all.begin(), all.end(), [monitor] (const PipeWireGraph::Port& p) { return p.monitor != monitor; }),
                       all.end());

        return all;
    }
}

struct PipeWireAudioIODevice::Callbacks
{
    static void stateChanged (void* data, pw_filter_state, pw_filter_state state, const char* error)
    {
        // data is the device that open passed to pw_filter_add_listener.
        auto* device = static_cast<PipeWireAudioIODevice*> (data);
        device->filterState = (int) state;

        // open keeps this text in preference to its general message that the node did not start.
        if (state == PW_FILTER_STATE_ERROR)
            device->lastError = "The PipeWire node failed: " + juce::String::fromUTF8 (error != nullptr ? error : "");

        // Signalled after the state and the error are written, because open waits on filterState
        // and then reads lastError.
        device->graph.signal();
    }

    static void process (void* data, spa_io_position* position)
    {
        static_cast<PipeWireAudioIODevice*> (data)->process (position);
    }
};

// A rate of zero or less becomes 48000 until open learns the graph's own. alive holds a pointer to
// this device for messages still in the queue: the destructor sets it to null, so a late message
// finds null or an expired token.
PipeWireAudioIODevice::PipeWireAudioIODevice (const juce::String& deviceName, const PipeWireEndpoint& out,
                                              const PipeWireEndpoint& in, double rate)
    : juce::AudioIODevice (deviceName, PipeWireAudioIODeviceType::typeName),
      output (out),
      input (in),
      graphRate (rate > 0 ? rate : 48000.0),
      alive (std::make_shared<PipeWireAudioIODevice*> (this))
{
}

PipeWireAudioIODevice::~PipeWireAudioIODevice()
{
    // Closing comes first, while the members the PipeWire callbacks use still exist.
    close();
    *alive = nullptr;
}

juce::StringArray PipeWireAudioIODevice::getOutputChannelNames()
{
    // An empty node name is how createDevice marks a side without a device.
    return output.nodeName.isEmpty() ? juce::StringArray() : channelNames (output.channels);
}

juce::StringArray PipeWireAudioIODevice::getInputChannelNames()
{
    return input.nodeName.isEmpty() ? juce::StringArray() : channelNames (input.channels);
}

// The graph runs at one rate; a node at another would be resampled.
juce::Array<double> PipeWireAudioIODevice::getAvailableSampleRates()
{
    return { graphRate };
}

juce::Array<int> PipeWireAudioIODevice::getAvailableBufferSizes()
{
    // These are the sizes offered. open also takes others and limits them to the range from 16 to
    // maxQuantum.
    return { 64, 128, 256, 512, 1024, 2048 };
}

int PipeWireAudioIODevice::getOutputLatencyInSamples()
{
    // quantum is 0 from open until the first cycle. After that the graph's real cycle counts: with
    // a block of 256 in a graph running 1024, the answer is 1024.
    auto q = quantum.load();
    return q > 0 ? q : blockSize;
}

// Returns an empty text on success. On a failure the text is also kept in lastError, and a
// connection already begun is taken down again. The requested rate is ignored, since the graph's
// rate applies.
juce::String PipeWireAudioIODevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                          double, int bufferSizeSamples)
{
    // The node of an earlier open has to be gone before the maps and buffers its process callback
    // reads are replaced.
    close();
    lastError.clear();
    serverGone = false;
    linked = false;
    cycles = 0;
    quantum = 0;
    missedInputs = 0;
    missedOutputs = 0;

    blockSize = juce::jlimit (16, maxQuantum, bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize());

    activeInputs = input.nodeName.isEmpty() ? juce::BigInteger() : inputChannels;
    // Clears the bits at and above the channel count. With 2 channels and bits 0 to 3 set, the
    // highest bit is 3, so 3 + 1 - 2 = 2 bits from bit 2 are cleared. With no bit set the length
    // would be negative and becomes 0.
    activeInputs.setRange (input.channels, juce::jmax (0, activeInputs.getHighestBit() + 1 - input.channels), false);
    activeOutputs = output.nodeName.isEmpty() ? juce::BigInteger() : outputChannels;
    activeOutputs.setRange (output.channels, juce::jmax (0, activeOutputs.getHighestBit() + 1 - output.channels), false);

    if (output.nodeName.isEmpty())
        return lastError = "The PipeWire device needs an output";

    // The maps lead from the callback's channel numbers, which have no gaps, to the ports. If only
    // bit 1 is active the map is { 1 }, and the callback's channel 0 is port 1.
    inputMap.clear();
    outputMap.clear();
    for (int i = 0; i < input.channels; ++i)
        if (activeInputs[i])
            inputMap.push_back (i);
    for (int i = 0; i < output.channels; ++i)
        if (activeOutputs[i])
            outputMap.push_back (i);

    // Everything the process callback touches is made here.
    silence.calloc ((size_t) maxQuantum);
    // One block of maxQuantum samples per output channel, used where a port gives no buffer. The
    // size follows maxQuantum and not blockSize because the graph may run longer cycles than were
    // asked for.
    scratch.calloc ((size_t) maxQuantum * (size_t) juce::jmax (1, output.channels));
    inputBuffers.calloc ((size_t) juce::jmax (1, input.channels));
    inputPointers.calloc ((size_t) juce::jmax (1, input.channels));
    outputBuffers.calloc ((size_t) juce::jmax (1, output.channels));
    outputPointers.calloc ((size_t) juce::jmax (1, output.channels));

    if (! graph.connect ("Velmor Lumo+", 2000, true))
    {
        closeConnection();
        return lastError = "PipeWire does not answer";
    }

    {
        PipeWireGraph::Lock lock (graph);

        // The rate from the scan may be out of date. It is settled here because the node's latency
        // property and the callback's preparation both use it.
        if (graph.getDefaultRate() > 0)
            graphRate = graph.getDefaultRate();
    }

    sampleRate = graphRate;

    // The token is held weakly and the callback is looked up when the message runs. A device
    // deleted or stopped in the meantime is therefore not told of the failure.
    graph.onFailure = [this, token = std::weak_ptr<PipeWireAudioIODevice*> (alive)]
    {
        serverGone = true;
        linked = false;

        juce::MessageManager::callAsync ([token]
        {
            if (auto p = token.lock(); p != nullptr && *p != nullptr)
                if (auto* cb = (*p)->callback.load())
                    cb->audioDeviceError ("The PipeWire daemon went away");
        });
    };

    {
        // PipeWire objects may be touched from this thread only with the loop locked, so the lock
        // is held until the links are made.
        PipeWireGraph::Lock lock (graph);

        auto* props = pw_properties_new (PW_KEY_MEDIA_TYPE, "Audio",
                                         PW_KEY_MEDIA_CATEGORY, "Duplex",
                                         PW_KEY_MEDIA_ROLE, "DSP",
                                         PW_KEY_NODE_NAME, "velmor_lumo",
                                         PW_KEY_NODE_DESCRIPTION, "Velmor Lumo+",
                                         PW_KEY_APP_NAME, "Velmor Lumo+",
                                         nullptr);
        // The wish goes out as a fraction, for example "256/48000". The graph may choose another
        // cycle length, which process copes with.
        pw_properties_setf (props, PW_KEY_NODE_LATENCY, "%d/%d", blockSize, (int) sampleRate);
        filter = pw_filter_new (graph.getCore(), "Velmor Lumo+", props);

        if (filter == nullptr)
        {
            lastError = "PipeWire refused the node";
        }
        else
        {
            // Static because PipeWire keeps the pointer to this table, not a copy, for as long as
            // the listener exists.
            static const pw_filter_events events = []
            {
                pw_filter_events e {};
                e.version = PW_VERSION_FILTER_EVENTS;
                e.state_changed = Callbacks::stateChanged;
                e.process = Callbacks::process;
                return e;
            }();
            filterHook = std::make_unique<spa_hook>();
            // The listener is added before the node connects, so its first state changes are not
            // missed.
            pw_filter_add_listener (filter, filterHook.get(), &events, this);

            auto addPorts = [this] (std::vector<PortData*>& ports, pw_direction direction, int count)
            {
                for (int i = 0; i < count; ++i)
                {
                    auto tag = channelTag (i, count);
                    auto* portProps = pw_properties_new (PW_KEY_FORMAT_DSP, "32 bit float mono audio",
                                                         PW_KEY_AUDIO_CHANNEL, tag.toRawUTF8(), nullptr);
                    pw_properties_setf (portProps, PW_KEY_PORT_NAME, "%s_%s", direction == PW_DIRECTION_INPUT ? "input" : "output", tag.toRawUTF8());
                    // PipeWire allocates the PortData with the port and returns a pointer to it.
                    // That memory belongs to the filter and goes when the filter is destroyed.
                    auto* port = static_cast<PortData*> (pw_filter_add_port (filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS,
                                                                             sizeof (PortData), portProps, nullptr, 0));
                    if (port != nullptr)
                        port->channel = i;
                    // A null port is added too. It is found by the check below, and the positions
                    // stay equal to the channel numbers.
                    ports.push_back (port);
                }
            };

            // Every channel of an endpoint gets a port, active or not, and process picks the
            // active ones through the maps. The port count then fits the channel tags of the
            // device.
            addPorts (inPorts, PW_DIRECTION_INPUT, input.nodeName.isEmpty() ? 0 : input.channels);
            addPorts (outPorts, PW_DIRECTION_OUTPUT, output.channels);

            // The order of these steps counts: the ports exist before the node connects, and links
            // are made once it is paused or streaming. The wait also ends on the error state,
            // which is why that state is tested again after it.
            if (std::find (inPorts.begin(), inPorts.end(), nullptr) != inPorts.end()
                || std::find (outPorts.begin(), outPorts.end(), nullptr) != outPorts.end())
                lastError = "PipeWire refused the node's ports";
            else if (pw_filter_connect (filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0)
                lastError = "The PipeWire node did not connect";
            else if (! graph.waitUntil ([this] { return filterState == PW_FILTER_STATE_PAUSED || filterState == PW_FILTER_STATE_STREAMING
                                                        || filterState == PW_FILTER_STATE_ERROR; }, 5000)
                     || filterState == PW_FILTER_STATE_ERROR)
                lastError = lastError.isNotEmpty() ? lastError : juce::String ("The PipeWire node did not start");
            else if (! linkPorts())
                lastError = lastError.isNotEmpty() ? lastError : juce::String ("The PipeWire node could not be linked");
        }
    }

    // Done after the block above has released its lock, as closeConnection takes the lock itself
    // and then disconnects.
    if (lastError.isNotEmpty())
    {
        closeConnection();
        return lastError;
    }

    opened = true;
    return {};
}

// Links the input's ports to the node's inputs and the node's outputs to the output's
// ports, channel by channel. Called with the loop locked.
bool PipeWireAudioIODevice::linkPorts()
{
    // open calls this after the node has reached a connected state, because before that it has no
    // id to link to.
    const auto nodeId = pw_filter_get_node_id (filter);

    auto ownPorts = [&] (bool outputs, size_t wanted)
    {
        std::vector<PipeWireGraph::Port> found;
        // When the time runs out, the ports seen so far are returned. The loops below then skip a
        // channel that has no port.
        graph.waitUntil ([&] { found = graph.portsOf (nodeId, outputs); return found.size() >= wanted; }, 5000);
        return found;
    };

    auto findByChannel = [] (const std::vector<PipeWireGraph::Port>& ports, const juce::String& tag, size_t index) -> const PipeWireGraph::Port*
    {
        for (auto& p : ports)
            if (p.channel == tag)
                return &p;
        // No port has this tag, so the position decides. On a sink with FL, FR, RL and RR, the
        // third of four channels is tagged FC, is not found, and goes to port 2, which is RL.
        return index < ports.size() ? &ports[index] : nullptr;
    };

    auto link = [this] (uint32_t outNode, uint32_t outPort, uint32_t inNode, uint32_t inPort)
    {
        // Without linger a link lives no longer than this client's connection, so none is left
        // behind if the program ends abruptly.
        auto* props = pw_properties_new ("object.linger", "false", nullptr);
        pw_properties_setf (props, PW_KEY_LINK_OUTPUT_NODE, "%u", outNode);
        pw_properties_setf (props, PW_KEY_LINK_OUTPUT_PORT, "%u", outPort);
        pw_properties_setf (props, PW_KEY_LINK_INPUT_NODE, "%u", inNode);
        pw_properties_setf (props, PW_KEY_LINK_INPUT_PORT, "%u", inPort);
        auto* proxy = static_cast<pw_proxy*> (pw_core_create_object (graph.getCore(), "link-factory", PW_TYPE_INTERFACE_Link,
                                                                       PW_VERSION_LINK, &props->dict, 0));
        // The properties are read during the call and remain this function's to free, unlike those
        // given to pw_filter_new.
        pw_properties_free (props);

        // No text is set here, so open reports that the node could not be linked.
        if (proxy == nullptr)
            return false;

        links.push_back (proxy);
        return true;
    };

    auto* outNode = graph.findNode (output.nodeName);

    if (outNode == nullptr)
    {
        lastError = "The output \"" + output.shownName + "\" is gone";
        return false;
    }

    // A node that has just appeared (an output plugged in, a sink made again after the
    // server restarted) announces its ports a moment later: linking before them would
    // link nothing and play silence.
    auto endpointPortsOnceShown = [&] (uint32_t nodeId, bool forOutput, bool monitor, int wanted)
    {
        std::vector<PipeWireGraph::Port> found;
        // At least one port is awaited even where no channel count is known. If the node has fewer
        // ports than wanted, the wait lasts the full 2000 ms and the linking goes on with those
        // found.
        graph.waitUntil ([&] { found = endpointPorts (graph, nodeId, forOutput, monitor);
                               return (int) found.size() >= juce::jmax (1, wanted); }, 2000);
        return found;
    };

    // The id is copied before the waits, during which the graph's list of nodes may change.
    // outNode is not used after this.
    auto outNodeId = outNode->id;
    auto sinkPorts = endpointPortsOnceShown (outNodeId, true, false, output.channels);
    auto mine = ownPorts (true, outPorts.size());

    if (sinkPorts.empty())
    {
        lastError = "The output \"" + output.shownName + "\" shows no ports";
        return false;
    }

    for (size_t i = 0; i < outPorts.size(); ++i)
    {
        auto tag = channelTag ((int) i, (int) outPorts.size());
        auto* from = findByChannel (mine, tag, i);
        auto* to = findByChannel (sinkPorts, tag, i);

        // A channel with no port on one side is left out, while a link that cannot be created ends
        // the whole attempt.
        if (from != nullptr && to != nullptr && ! link (nodeId, from->id, outNodeId, to->id))
            return false;
    }

    if (! inPorts.empty())
    {
        auto* inNode = graph.findNode (input.nodeName);

        if (inNode == nullptr)
        {
            lastError = "The input \"" + input.shownName + "\" is gone";
            return false;
        }

        auto inNodeId = inNode->id;
        // The monitor flag decides between the source's own outputs and a sink's monitor outputs.
        auto sourcePorts = endpointPortsOnceShown (inNodeId, false, input.monitor, input.channels);
        auto myInputs = ownPorts (false, inPorts.size());

        if (sourcePorts.empty())
        {
            lastError = "The input \"" + input.shownName + "\" shows no ports";
            return false;
        }

        for (size_t i = 0; i < inPorts.size(); ++i)
        {
            auto tag = channelTag ((int) i, (int) inPorts.size());
            // The direction is turned round here: sound leaves the source's port and enters the
            // node's input.
            auto* from = findByChannel (sourcePorts, tag, i);
            auto* to = findByChannel (myInputs, tag, i);

            if (from != nullptr && to != nullptr && ! link (inNodeId, from->id, nodeId, to->id))
                return false;
        }
    }

    // The links exist once the daemon has handled their creation; an error names the cause.
    auto errorBefore = graph.getError();

    // Creating a link only sends a request. The round trip brings the daemon's answer, and
    // comparing with the earlier text singles out an error these requests caused.
    if (! graph.roundTrip (5000) || graph.getError() != errorBefore)
    {
        lastError = "PipeWire refused a link: " + graph.getError();
        return false;
    }

    // From here on process counts missing buffers; before the links exist they are to be expected.
    linked = true;
    return true;
}

void PipeWireAudioIODevice::closeConnection()
{
    // Without a loop no connection was made, so there are no links and no filter to destroy.
    if (graph.getLoop() != nullptr)
    {
        PipeWireGraph::Lock lock (graph);

        // The links go before the filter whose ports they join, and both go under the lock.
        for (auto* l : links)
            pw_proxy_destroy (l);

        links.clear();

        if (filter != nullptr)
        {
            pw_filter_destroy (filter);
            filter = nullptr;
        }
    }

    // The entries point into memory that went with the filter. They are cleared after it is
    // destroyed because process walks these lists while the filter lives.
    inPorts.clear();
    outPorts.clear();
    // Removed before the disconnect, so that closing on purpose is not reported as a lost daemon.
    graph.onFailure = nullptr;
    graph.disconnect();
    // The hook may be freed only now, as the filter still used it while being destroyed.
    filterHook.reset();
    filterState = 0;
    linked = false;
}

void PipeWireAudioIODevice::close()
{
    // The callback is told it has stopped before the node goes. All of this may be repeated: open
    // and the destructor both call close, whether or not the device is open.
    stop();
    closeConnection();
    opened = false;
}

void PipeWireAudioIODevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // Starting the same callback again changes nothing, so it is not stopped and prepared a second
    // time.
    if (! opened || newCallback == nullptr || newCallback == callback.load())
        return;

    stop();
    // The callback prepares itself before it is stored; stored earlier, it could be called by the
    // realtime thread while unprepared.
    newCallback->audioDeviceAboutToStart (this);
    callback.store (newCallback);
}

void PipeWireAudioIODevice::stop()
{
    // The pointer is taken away before the wait. process raises inCallback before it reads the
    // pointer, so it either finds null or is seen by the loop below. Swapping either order would
    // let the old callback run after it was told to stop.
    auto* old = callback.exchange (nullptr);

    // The realtime thread may be inside the old callback: wait until it has left.
    while (inCallback.load())
        std::this_thread::yield();

    // exchange gives the old callback to one caller only, so a second stop finds null and reports
    // nothing.
    if (old != nullptr)
        old->audioDeviceStopped();
}

// PipeWire's realtime thread, once per graph cycle: no allocation, lock or I/O here.
void PipeWireAudioIODevice::process (spa_io_position* position)
{
    // The cycle length is the graph's and can change from one cycle to the next. Without a
    // position it counts as 0 and the cycle is passed over.
    const auto frames = position != nullptr ? (int) position->clock.duration : 0;

    // The silence and scratch blocks hold maxQuantum samples per channel, so a longer cycle would
    // run past their ends.
    if (frames <= 0 || frames > maxQuantum)
        return;

    quantum.store (frames, std::memory_order_relaxed);
    cycles.fetch_add (1, std::memory_order_relaxed);

    bool inputMissing = false;

    for (size_t i = 0; i < inPorts.size(); ++i)
    {
        auto* data = static_cast<const float*> (pw_filter_get_dsp_buffer (inPorts[i], (uint32_t) frames));
        // A port without a buffer, such as one not linked, reads the shared silence, so the
        // callback gets no null input.
        inputMissing = inputMissing || data == nullptr;
        inputBuffers[i] = data != nullptr ? data : silence.get();
    }

    // A cycle counts once, however many of its ports had no buffer.
    if (inputMissing && linked.load (std::memory_order_relaxed))
        missedInputs.fetch_add (1, std::memory_order_relaxed);

    bool outputMissing = false;

    for (size_t i = 0; i < outPorts.size(); ++i)
    {
        auto* data = static_cast<float*> (pw_filter_get_dsp_buffer (outPorts[i], (uint32_t) frames));
        outputMissing = outputMissing || data == nullptr;
        // Each port has its own part of scratch: port 1 starts at maxQuantum, port 2 at twice
        // that.
        outputBuffers[i] = data != nullptr ? data : scratch.get() + i * (size_t) maxQuantum;
        // Cleared first, so that inactive channels, and cycles without a callback, play silence
        // and not what the buffer held before.
        std::fill (outputBuffers[i], outputBuffers[i] + frames, 0.0f);
    }

    if (outputMissing && linked.load (std::memory_order_relaxed))
        missedOutputs.fetch_add (1, std::memory_order_relaxed);

    inCallback.store (true);

    if (auto* cb = callback.load())
    {
        const auto numIns = (int) inputMap.size();
        const auto numOuts = (int) outputMap.size();
        juce::AudioIODeviceCallbackContext context {};

        // The callback gets at most blockSize samples at a time, whatever the graph's cycle. 1024
        // frames with a block of 256 make four calls, 1000 frames make 256, 256, 256 and 232, and
        // 128 frames make one call of 128.
        for (int offset = 0; offset < frames; offset += blockSize)
        {
            const auto chunk = std::min (blockSize, frames - offset);

            for (int k = 0; k < numIns; ++k)
                inputPointers[k] = inputBuffers[inputMap[(size_t) k]] + offset;

            for (int k = 0; k < numOuts; ++k)
                outputPointers[k] = outputBuffers[outputMap[(size_t) k]] + offset;

            cb->audioDeviceIOCallbackWithContext (inputPointers.get(), numIns, outputPointers.get(), numOuts, chunk, context);
        }
    }

    // Lowered even when there was no callback, or stop would wait for ever.
    inCallback.store (false);
}

PipeWireAudioIODeviceType::PipeWireAudioIODeviceType()
    : juce::AudioIODeviceType (typeName)
{
}

PipeWireAudioIODeviceType::~PipeWireAudioIODeviceType() = default;

// How long a scan waits for the watch: to connect, and to read the lists.
static constexpr int scanTimeoutMs = 13000;

void PipeWireAudioIODeviceType::scanForDevices()
{
    // Set before the result is known, so an attempt that finds nothing also keeps createDevice
    // from scanning again.
    scanned = true;

    // A watch that has lost its server is replaced; otherwise the same one serves later scans.
    if (watch == nullptr || watch->isLost())
        watch = PulseServerWatch::shared();

    // The wait is for the reading this refresh asks for, not for an older one. If none comes in
    // time, the graph is read directly.
    if (auto reading = watch->waitForReading (watch->refresh(), scanTimeoutMs))
        use (*reading);
    else
        readGraph();
}

void PipeWireAudioIODeviceType::scanWithoutWaiting()
{
    // Takes the last reading the watch has, which may be older than the server's present state.
    // Without one it falls through to the full scan, and that can wait.
    if (watch != nullptr)
    {
        if (auto reading = watch->latest())
        {
            scanned = true;
            use (*reading);
            return;
        }
    }

    scanForDevices();
}

// On PipeWire's pulse server a sink is named by its node's node.name and described by its
// node.description, and its monitor is the source "<node.name>.monitor".
void PipeWireAudioIODeviceType::use (const ServerReading& reading)
{
    outputs.clear();
    inputs.clear();
    defaultSink = reading.defaultSink;

    // A reading without a rate leaves the earlier one in place.
    if (reading.sampleRate > 0)
        graphRate = reading.sampleRate;

    // An unknown channel count is taken as stereo.
    auto channels = [] (int n) { return n > 0 ? n : 2; };

    // The program's own stream sink is not offered as an output; its monitor appears among the
    // inputs below.
    for (auto& sink : reading.sinks)
        if (sink.name != SoundServer::streamSinkName)
            outputs.add (endpoint (sink.description, sink.name, false, channels (sink.channels)));

    for (auto& source : reading.sources)
    {
        // A monitor is stored under its sink's node name with the flag set, not under the source's
        // name, because linkPorts looks for the node and takes its monitor ports. namingKey puts
        // ".monitor" back for the naming.
        if (source.monitorOf.isEmpty())
            inputs.add (endpoint (source.description, source.name, false, channels (source.channels)));
        else
            inputs.add (endpoint (source.monitorOf == SoundServer::streamSinkName ? juce::String (SoundServer::streamSinkName) : source.description,
                                  source.monitorOf, true, channels (source.channels)));
    }

    nameLists (outputs, inputs);
}

// PipeWire without its pulse server (nothing answers the watch): the graph's own listing,
// over a connection of its own.
void PipeWireAudioIODeviceType::readGraph()
{
    // Cleared before the connection is tried, so a failure leaves empty lists and not devices from
    // an earlier scan.
    outputs.clear();
    inputs.clear();
    defaultSink.clear();

    PipeWireGraph graph;

    if (! graph.connect ("Velmor Lumo+ device scan"))
        return;

    // Declared after graph, so the lock is released before the graph is destroyed.
    PipeWireGraph::Lock lock (graph);
    defaultSink = graph.getDefaultSink();

    if (graph.getDefaultRate() > 0)
        graphRate = graph.getDefaultRate();

    for (auto& node : graph.getNodes())
    {
        const bool isSink = node.mediaClass == "Audio/Sink" || node.mediaClass == "Audio/Duplex";
        // The test by prefix also takes in classes such as "Audio/Source/Virtual". A duplex node
        // is both sink and source.
        const bool isSource = node.mediaClass.startsWith ("Audio/Source") || node.mediaClass == "Audio/Duplex";
        auto channelsOf = [&] (bool forOutput, bool monitor)
        {
            auto n = (int) endpointPorts (graph, node.id, forOutput, monitor).size();
            return n > 0 ? n : 2;
        };

        // A sink gives an output and, through its monitor, an input. The stream sink gives the
        // input alone.
        if (isSink)
        {
            if (node.name != SoundServer::streamSinkName)
                outputs.add (endpoint (node.description, node.name, false, channelsOf (true, false)));

            inputs.add (endpoint (node.name == SoundServer::streamSinkName ? juce::String (SoundServer::streamSinkName) : "Monitor of " + node.description,
                                  node.name, true, channelsOf (false, true)));
        }

        if (isSource)
            inputs.add (endpoint (node.description, node.name, false, channelsOf (false, false)));
    }

    nameLists (outputs, inputs);
}

juce::StringArray PipeWireAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;

    // The order is that of the endpoint lists, which getDefaultDeviceIndex and getIndexOfDevice
    // also count in.
    for (auto& e : wantInputNames ? inputs : outputs)
        names.add (e.shownName);

    return names;
}

int PipeWireAudioIODeviceType::getDefaultDeviceIndex (bool forInput) const
{
    auto& list = forInput ? inputs : outputs;

    // The default input is the program's own stream, which its fixed shown name identifies. The
    // default output is the server's default sink, found by node name.
    for (int i = 0; i < list.size(); ++i)
        if (forInput ? list[i].shownName == SoundServer::streamSinkName : list[i].nodeName == defaultSink)
            return i;

    // With no match the first device stands in, and an empty list gives -1.
    return list.isEmpty() ? -1 : 0;
}

int PipeWireAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* d = dynamic_cast<PipeWireAudioIODevice*> (device))
    {
        auto& wanted = asInput ? d->getInputEndpoint() : d->getOutputEndpoint();
        auto& list = asInput ? inputs : outputs;

        // Compared by node and monitor flag, not by name, so a device opened before a rescan is
        // found even if its shown name changed. A side without a device matches nothing.
        for (int i = 0; i < list.size(); ++i)
            if (wanted.nodeName.isNotEmpty() && list[i].nodeName == wanted.nodeName && list[i].monitor == wanted.monitor)
                return i;
    }

    return -1;
}

juce::AudioIODevice* PipeWireAudioIODeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (! scanned)
        scanForDevices();

    // A shown name, or a name stored by an earlier version (the stored device state).
    auto find = [this] (const juce::Array<PipeWireEndpoint>& list, const juce::String& name) -> const PipeWireEndpoint*
    {
        std::vector<NamedDevice> devices;
        juce::StringArray shown;

        for (auto& e : list)
        {
            devices.push_back ({ e.description, namingKey (e) });
            shown.add (e.shownName);
        }

        // The position found counts in devices, and so in list. Where several devices fit a name,
        // the default sink is preferred.
        const auto i = DeviceNaming::resolve (name, devices, shown, { defaultSink }, DeviceNaming::Numbered::nthInListOrder);
        return i >= 0 ? &list.getReference (i) : nullptr;
    };

    auto* out = find (outputs, outputDeviceName);
    auto* in = find (inputs, inputDeviceName);

    // One side found is enough to make a device; the other then has an empty node name and no
    // channels. open refuses a device without an output, but its names can still be asked for.
    if (out == nullptr && in == nullptr)
        return nullptr;

    // The device takes the output's shown name, or the input's where there is no output. The
    // caller owns the returned object, as JUCE expects of a device type.
    return new PipeWireAudioIODevice (out != nullptr ? out->shownName : in->shownName,
                                      out != nullptr ? *out : PipeWireEndpoint { {}, {}, false, 0 },
                                      in != nullptr ? *in : PipeWireEndpoint { {}, {}, false, 0 },
                                      graphRate);
}
