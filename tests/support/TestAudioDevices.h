#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// A device type of stand-in devices for tests: nothing is played, but opening, starting and
// stopping reach the device manager's callbacks as a real device does, with the channel
// counts of the named devices. Outputs: "Speakers" (2 channels), "Mono Speaker" (1).
// Inputs: "TavikStream" (2) and "Microphone" (2), unless made without "TavikStream".
class TestAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit TestAudioDeviceType (bool withTavikStream = true);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

    static int channelsOf (const juce::String& deviceName);

private:
    juce::StringArray inputs, outputs;
};

// Opens the first output and "Microphone" as input at 48 kHz, as the start routine leaves
// the device before the main content component is made.
void openTestDevice (juce::AudioDeviceManager& manager, bool withTavikStream = true,
                     const juce::String& output = "Speakers");

// Plays a signal through the open stand-in device in whole device blocks and returns what
// came out; empty when no stand-in device is open.
juce::AudioBuffer<float> renderThroughDevice (juce::AudioDeviceManager& manager, const juce::AudioBuffer<float>& input);
