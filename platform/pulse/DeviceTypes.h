#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The audio device types the program works with on this system, in order of preference.
namespace DeviceTypes
{
    juce::StringArray supportedTypeNames();                    // "PulseAudio", "ALSA", "JACK"
    bool isSupported (const juce::String& typeName);
    // Registers the supported types with a device manager that has none yet, ours first.
    void addSupportedTypes (juce::AudioDeviceManager& deviceManager);
}
