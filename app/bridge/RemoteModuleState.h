#pragma once

#include <VelmorPlayerSDK/VelmorRemoteSDK.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

class VelmorRemoteManager;

// The settings as the bridge reads and writes them (through the application's services;
// nothing when none are installed). Message thread.
namespace RemoteSettings
{
    juce::var value (const juce::String& key, const juce::var& defaultValue = {});
    int intValue (const juce::String& key);                  // 0 when missing
    double doubleValue (const juce::String& key);            // 0 when missing or not a number
    juce::String text (const juce::String& key);
    void store (const juce::String& key, const juce::var& value);
}

// The module, volume, output-device and library requests of the phone, and the pushes of
// local changes, as they run on the message thread. Each does nothing when the module, its
// parameter set or the value it needs is missing.
namespace RemoteModuleState
{
    // An equaliser preset as the phone sends or receives it (texts owned here).
    struct Band
    {
        double order = 0, fband = 0, bband = 0, qband = 0;
        int filter = 0;
    };

    // Sends a changed watched value to the phones (the manager's value listener).
    void pushChange (VelmorRemoteManager&, juce::AudioProcessorGraph&, juce::Value& changed);

    // Equaliser.
    void setEQState (VelmorRemoteManager&, bool enabled);
    void setEQPreset (VelmorRemoteManager&, int id, const std::vector<Band>& bands);
    void getEQState (VelmorRemoteManager&);
    void getEQPresetList (VelmorRemoteManager&);
    void getEQCurrentPreset (VelmorRemoteManager&);

    // Room correction.
    void setZyrState (VelmorRemoteManager&, bool enabled);
    void setZyrPreset (VelmorRemoteManager&, int id);
    void getZyrState (VelmorRemoteManager&);
    void getZyrPresetList (VelmorRemoteManager&);
    void getZyrCurrentPreset (VelmorRemoteManager&);
    void getZyrGain (VelmorRemoteManager&);
    void setZyrGain (VelmorRemoteManager&, int level);

    // Noise reduction (the phone's "AC").
    void setACState (VelmorRemoteManager&, bool enabled);
    void getACState (VelmorRemoteManager&);

    // Volume and mute.
    void setVolumeLevel (VelmorRemoteManager&, int level);
    void getVolumeLevel (VelmorRemoteManager&);
    void setMuteState (VelmorRemoteManager&, bool muted);
    void getMuteState (VelmorRemoteManager&);
    void previous (VelmorRemoteManager&);

    // Output devices.
    void getOutputDeviceList (VelmorRemoteManager&);
    void setOutputDevice (VelmorRemoteManager&, const juce::String& name);

    // Library requests: placeholder items.
    enum class LibraryRequest { tracks, albums, artists, moods, mood, playnext, genres, genre, playlists, album };
    void answerLibrary (VelmorRemoteManager&, LibraryRequest, int index, int source);
    void answerSearch (VelmorRemoteManager&, const std::string& text);
}
