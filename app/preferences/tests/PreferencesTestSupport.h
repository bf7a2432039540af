#pragma once

#include "CPreferencesComponent.h"
#include "FakeSoundServer.h"
#include "MainTestSupport.h"
#include "TavikHardwareDevice.h"

#include <map>
#include <memory>
#include <vector>

// A device type of stand-in devices described by the test: channel names, rates and buffer
// sizes per device. It is named "PulseAudio" so that the settings page treats it as the
// program's own type. Devices open at whatever they are asked and record it.
class DescribedDeviceType final : public juce::AudioIODeviceType
{
public:
    struct Description
    {
        juce::StringArray outputChannels, inputChannels;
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

    DescribedDeviceType() : juce::AudioIODeviceType ("PulseAudio") {}

    void add (const juce::String& name, Description description, bool asOutput = true, bool asInput = false);
    void remove (const juce::String& name);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? inputNames : outputNames; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

    std::map<juce::String, Description> devices;
    juce::StringArray outputNames, inputNames;
    std::vector<Opened> opened;
};

// The main content component on the described devices, with the device watcher on an
// in-memory sound server whose sinks carry the devices' names, as the start routine leaves
// them: output "Speakers", input "TavikStream", 48 kHz, the watcher listening.
struct PreferencesRig
{
    PreferencesRig();
    ~PreferencesRig();

    // The compact view's settings page, made by showing the settings.
    CPreferencesComponent& showSettings();
    CPreferencesComponent* page() const;
    void closeSettings();

    juce::String applySetup (const juce::String& output, const juce::String& input, double rate, int bufferSize);

    FakeAppServices services;
    GraphTest::Formats formats;
    juce::AudioDeviceManager deviceManager;
    DescribedDeviceType* type = nullptr;   // owned by deviceManager
    FakeSoundServer server;
    std::unique_ptr<TavikHardwareDevice> watcher;
    FakeMainWindow window { services };
    std::unique_ptr<KeshMainComponent> main;
};

// Chooses an entry as the user does (the box tells its listeners at once).
void choose (juce::ComboBox& box, int position);
juce::StringArray itemsOf (const juce::ComboBox& box);
