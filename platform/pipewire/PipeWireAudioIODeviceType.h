#pragma once

#include "PipeWireGraph.h"
#include "PulseServerWatch.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

struct pw_filter;
struct pw_proxy;
struct spa_io_position;

// One input or output of the PipeWire graph as the device type shows it.
struct PipeWireEndpoint
{
    juce::String shownName;   // the description as DeviceNaming names it
    juce::String nodeName;    // node.name: what the pulse server calls the sink or source
    bool monitor = false;     // the monitor ports of a sink
    int channels = 2;
    // node.description (for a sink's monitor: "Monitor of ..."; "TavikStream" for the
    // stream sink's)
    juce::String description;
};

// Capture and playback as one node in the PipeWire graph: a filter with an input port per
// channel of the input and an output port per channel of the output, linked by the
// program itself (the session manager leaves a node with both alone). The filter runs in
// the graph driver's cycle, on PipeWire's realtime thread, and calls the JUCE callback
// there with that cycle's samples: the input and the output share the graph's clock, so
// nothing is buffered, resampled or corrected for drift. A quantum larger than the block
// size reported to JUCE is handed over in pieces of at most that size.
//
// The endpoints come from the device type's lists; what the node needs of the graph (the
// nodes by their node.name, their ports, the graph's rate) is read at open, on the device's
// own connection.
class PipeWireAudioIODevice final : public juce::AudioIODevice
{
public:
    // graphRate: the graph's rate as the lists knew it, until the open reads it.
    PipeWireAudioIODevice (const juce::String& deviceName, const PipeWireEndpoint& output,
                           const PipeWireEndpoint& input, double graphRate);
    ~PipeWireAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    // The input arrives in the cycle it was made; the output is played one quantum later.
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return missedInputs.load() + missedOutputs.load(); }

    // Figures for tests and the benchmark; any thread.
    int64_t getCycleCount() const noexcept { return cycles.load(); }
    int getQuantum() const noexcept { return quantum.load(); }              // frames in the last cycle
    int getMissedInputCount() const noexcept { return missedInputs.load(); } // cycles in which a linked input had no data
    int getMissedOutputCount() const noexcept { return missedOutputs.load(); } // cycles in which an output had no buffer to fill
    bool isLinked() const noexcept { return linked.load(); }

    const PipeWireEndpoint& getOutputEndpoint() const noexcept { return output; }
    const PipeWireEndpoint& getInputEndpoint() const noexcept { return input; }

private:
    struct Callbacks;
    friend struct Callbacks;
    struct PortData { int channel = 0; };

    bool linkPorts();
    void closeConnection();
    void process (spa_io_position* position);

    PipeWireEndpoint output, input;
    double graphRate = 48000.0;
    juce::String lastError;
    bool opened = false;

    PipeWireGraph graph;
    pw_filter* filter = nullptr;
    std::unique_ptr<struct spa_hook> filterHook;
    std::vector<PortData*> inPorts, outPorts;
    std::vector<pw_proxy*> links;
    int filterState = 0;

    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::BigInteger activeInputs, activeOutputs;
    std::vector<int> inputMap, outputMap;   // JUCE channel -> port index

    // Made at open; the process callback only points into them.
    static constexpr int maxQuantum = 8192;
    juce::HeapBlock<float> silence, scratch;
    juce::HeapBlock<const float*> inputBuffers, inputPointers;
    juce::HeapBlock<float*> outputBuffers, outputPointers;

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> inCallback { false };
    std::atomic<int64_t> cycles { 0 };
    std::atomic<int> quantum { 0 }, missedInputs { 0 }, missedOutputs { 0 };
    std::atomic<bool> linked { false }, serverGone { false };
    std::shared_ptr<PipeWireAudioIODevice*> alive;

    JUCE_DECLARE_NON_COPYABLE (PipeWireAudioIODevice)
};

// The "PipeWire" device type: outputs are the graph's audio sinks (never the program's own
// "TavikStream"), inputs are its sources and the sinks' monitors; the monitor of
// "TavikStream" is the input "TavikStream".
//
// The lists are those of the process's PulseServerWatch, read through PipeWire's pulse
// server (where a sink's name is its node.name and its description node.description), the
// reading the routing answers from: the type, the routing and what lists outputs for the
// user never see the graph differently. Only where no pulse server answers (PipeWire run
// without pipewire-pulse) are they read from the graph itself.
class PipeWireAudioIODeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "PipeWire";

    PipeWireAudioIODeviceType();
    ~PipeWireAudioIODeviceType() override;

    // A reading of the watch begun now, waited for (a few seconds at most); the graph's own
    // listing when there is none.
    void scanForDevices() override;
    // The watch's last reading, without waiting for the server; scans as above while there
    // is none (no connection yet, or a lost one). Whatever lists outputs in answer to the
    // routing's events, which come once that reading shows them, sees the change.
    void scanWithoutWaiting();
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    const juce::Array<PipeWireEndpoint>& getOutputs() const noexcept { return outputs; }
    const juce::Array<PipeWireEndpoint>& getInputs() const noexcept { return inputs; }
    double getGraphRate() const noexcept { return graphRate; }

private:
    void use (const ServerReading&);
    void readGraph();

    juce::Array<PipeWireEndpoint> outputs, inputs;
    juce::String defaultSink;
    double graphRate = 48000.0;
    bool scanned = false;
    std::shared_ptr<PulseServerWatch> watch;
};
