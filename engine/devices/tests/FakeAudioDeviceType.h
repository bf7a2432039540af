/*
 * Gives a juce::AudioDeviceManager named outputs and inputs that exist just in memory. The manager
 * asks the type for names, has it make a device for an output and input pair, then opens and
 * starts that device, which keeps the callback but never sends it audio blocks. Opening writes to
 * the type's own record through a reference, so the type must outlive its devices. Tests stage a
 * failure by adding a name to the unavailable list, which stops the making of the device and not
 * its listing.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// A device type whose devices open at any rate and play nothing, so a device manager can
// be driven in tests without sound hardware. It records what was opened. It may go under
// another type's name, and list devices that cannot be made (`unavailable`).
class FakeAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    struct Opened { juce::String output, input; double sampleRate; };

    FakeAudioDeviceType (juce::StringArray outputNames, juce::StringArray inputNames, const juce::String& typeName = "Fake")
        : juce::AudioIODeviceType (typeName), outputs (std::move (outputNames)), inputs (std::move (inputNames)) {}

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? inputs : outputs; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // Gives -1 for a null device, for one of another class, and for a name that is not in the
    // list, such as the empty input of an output-only device.
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        if (auto* device = dynamic_cast<Device*> (d))
            return (asInput ? inputs : outputs).indexOf (asInput ? device->input : device->output);
        return -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
    {
        // One known name of the two is enough to get a device. Only the output is looked up in
        // unavailable, so an input named there has no effect.
        if ((! outputs.contains (output) && ! inputs.contains (input)) || unavailable.contains (output))
            return nullptr;
        return new Device (*this, output, input);
    }

    juce::StringArray outputs, inputs, unavailable;
    // Gains an entry per call of open(), so opening one device again at another rate adds a
    // second; a device that could not be made adds none.
    std::vector<Opened> opened;
    int scans = 0;

private:
    struct Device final : juce::AudioIODevice
    {
        Device (FakeAudioDeviceType& t, const juce::String& o, const juce::String& i)
            : juce::AudioIODevice (o.isNotEmpty() ? o : i, t.getTypeName()), type (t), output (o), input (i) {}

        juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
        int getDefaultBufferSize() override { return 512; }
        // Takes over the channels, rate and size unchecked and reports success.
        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
        {
            activeIns = ins; activeOuts = outs; currentRate = rate; bufferSize = size; isOpened = true;
            type.opened.push_back ({ output, input, rate });
            return {};
        }
        void close() override { isOpened = false; }
        bool isOpen() override { return isOpened; }
        // The callback is stored after it has been told, so isPlaying() is still false during
        // audioDeviceAboutToStart.
        void start (juce::AudioIODeviceCallback* cb) override { if (cb) cb->audioDeviceAboutToStart (this); callback = cb; }
        // The pointer is cleared before the callback is told, so a second stop() tells nobody.
        void stop() override { if (auto* cb = std::exchange (callback, nullptr)) cb->audioDeviceStopped(); }
        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return bufferSize; }
        double getCurrentSampleRate() override { return currentRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
        juce::BigInteger getActiveInputChannels() const override { return activeIns; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        FakeAudioDeviceType& type;
        juce::String output, input;
        juce::BigInteger activeIns, activeOuts;
        double currentRate = 48000.0;
        int bufferSize = 512;
        bool isOpened = false;
        juce::AudioIODeviceCallback* callback = nullptr;
    };
};
