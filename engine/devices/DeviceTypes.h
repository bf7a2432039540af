#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The audio device types the program works with on this system, in order of preference.
namespace DeviceTypes
{
    // The sound server's type first: "PipeWire" when PipeWire serves the session (see
    // SoundServerKind), else "PulseAudio"; then "ALSA", "JACK".
    juce::StringArray supportedTypeNames();
    // Any of the types the program works with, whichever server runs now (stored settings may
    // name the other server's type).
    bool isSupported (const juce::String& typeName);
    // Registers with a device manager that has none yet the sound server's type and, when the
    // user chose "ALSA" or "JACK" (the type of the stored device state), that one after it.
    // Everything that lists devices walks the registered types, so a type not chosen is never
    // scanned or probed: the JACK library is not loaded (it prints to standard error when no
    // JACK server runs), nor is ALSA's "jack" device opened.
    void addSupportedTypes (juce::AudioDeviceManager& deviceManager, const juce::String& chosenTypeName = {});

    // Whether a device may be offered to the user as the program's output. Never the stream's
    // sink (SoundServer::streamSinkName) or its monitor (the output would feed back into the
    // input), and never the ALSA devices that play into the default sink ("default", "pulse",
    // "pipewire"), which is the stream's sink while the program runs. The settings page, the status icon's menu and the
    // remote all list outputs through this one rule.
    bool isSelectableOutput (const juce::String& typeName, const juce::String& deviceName);

    // Brings a type's device list up to date for a list the user waits for (the status icon's
    // menu, the settings page, the phone) or a switch: the PulseAudio and PipeWire types take
    // the lists the server watch keeps, so a slow server does not hold the list back; other
    // types scan.
    void scanWithoutWaiting (juce::AudioIODeviceType& type);

    // The output names of a device type that pass isSelectableOutput, in the type's order,
    // brought up to date as scanWithoutWaiting does.
    juce::StringArray selectableOutputNames (juce::AudioIODeviceType& type);
}
