#pragma once

#include "PulseAudioIODevice.h"
#include "PulseServerWatch.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// The "PulseAudio" device type: outputs are the server's sinks (never the program's own
// "TavikStream" sink), inputs are its sources and sink monitors; the monitor of
// "TavikStream" is the input "TavikStream".
class PulseAudioIODeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "PulseAudio";

    PulseAudioIODeviceType();
    ~PulseAudioIODeviceType() override;

    // Asks the server for its sinks, sources and defaults and waits for the answer (a few
    // seconds at most): a reading of the process's PulseServerWatch begun now.
    void scanForDevices() override;
    // Takes the lists from the watch's last reading, without waiting for the server; scans
    // as above while there is none (no connection yet, or a lost one). The watch's reading is
    // the one the routing answers from, and its events come once that reading shows them, so
    // what is listed in answer to them shows the change.
    void scanWithoutWaiting();
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    const juce::Array<PulseEndpoint>& getOutputs() const noexcept { return outputs; }
    const juce::Array<PulseEndpoint>& getInputs() const noexcept { return inputs; }

private:
    void use (const ServerReading&);

    juce::Array<PulseEndpoint> outputs, inputs;
    juce::String defaultSink, defaultSource;
    bool scanned = false;
    std::shared_ptr<PulseServerWatch> watch;
};
