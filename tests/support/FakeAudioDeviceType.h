#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>
#include <memory>
#include <vector>

// The one stand-in audio device type of the tests. Its devices play nothing, but opening,
// starting and stopping reach the device manager's callbacks as a real device does, and a
// test may run blocks through them (renderThroughDevice). Like the program's own types, it
// makes a device when the output or the input is one it lists (an unknown name is left
// out); a listed output that is `unavailable` cannot be made. Each device has the channels,
// rates and buffer sizes of its Description (`undescribed` for a device without one), and
// every open is recorded. The type may go under any type's name.
class FakeAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    struct Description
    {
        juce::StringArray outputChannels { "Left", "Right" }, inputChannels { "Left", "Right" };
        juce::Array<double> rates { 44100.0, 48000.0 };
        juce::Array<int> bufferSizes { 256, 512, 1024, 2048 };
        bool reportsOpen = true;   // false: opens without error but never says it is open
    };

    struct Opened
    {
        juce::String output, input;
        double sampleRate;
        int bufferSize;
        juce::BigInteger outputChannels, inputChannels;
    };

    explicit FakeAudioDeviceType (const juce::String& typeName = "Fake");
    FakeAudioDeviceType (juce::StringArray outputNames, juce::StringArray inputNames, const juce::String& typeName = "Fake");

    // Describes a device and lists it as an output and/or an input; remove takes it off
    // both lists.
    void add (const juce::String& name, Description description, bool asOutput = true, bool asInput = false);
    void remove (const juce::String& name);
    const Description& describe (const juce::String& name) const;

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? inputs : outputs; }
    int getDefaultDeviceIndex (bool) const override { return defaultIndex; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

    juce::StringArray outputs, inputs, unavailable;
    std::map<juce::String, Description> descriptions;
    Description undescribed { { "Left", "Right" }, { "Left", "Right" }, { 44100.0, 48000.0, 96000.0 }, { 256, 512 } };
    int defaultIndex = 0;
    std::vector<Opened> opened;
    int scans = 0;
};

// A type named "Test" as the start routine finds one: outputs "Speakers" (2 channels) and
// "Mono Speaker" (1), inputs "Microphone" (2) and, unless made without it, "TavikStream" (2);
// 44.1 and 48 kHz, blocks of 256 to 1024.
std::unique_ptr<FakeAudioDeviceType> makeTestDeviceType (bool withTavikStream = true, const juce::String& typeName = "Test");

// Opens the first output and "Microphone" as input at 48 kHz on a makeTestDeviceType, as the
// start routine leaves the device before the main content component is made.
void openTestDevice (juce::AudioDeviceManager& manager, bool withTavikStream = true,
                     const juce::String& output = "Speakers");

// Plays a signal through the open stand-in device in whole device blocks and returns what
// came out; empty when no stand-in device is open.
juce::AudioBuffer<float> renderThroughDevice (juce::AudioDeviceManager& manager, const juce::AudioBuffer<float>& input);
