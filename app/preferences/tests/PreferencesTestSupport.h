#pragma once

#include "CPreferencesComponent.h"
#include "FakeAudioDeviceType.h"
#include "FakeSoundServer.h"
#include "MainTestSupport.h"
#include "TavikHardwareDevice.h"

#include <memory>

// The main content component on stand-in devices of the type "PulseAudio" (so that the
// settings page takes it for the program's own type), with the device watcher on an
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
    FakeAudioDeviceType* type = nullptr;   // owned by deviceManager
    FakeSoundServer server;
    std::unique_ptr<TavikHardwareDevice> watcher;
    FakeMainWindow window { services };
    std::unique_ptr<KeshMainComponent> main;
};

// Chooses an entry as the user does (the box tells its listeners at once).
void choose (juce::ComboBox& box, int position);
juce::StringArray itemsOf (const juce::ComboBox& box);
