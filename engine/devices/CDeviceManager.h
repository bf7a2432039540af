#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

class CDeviceManager;

// One audio output device as the application lists it.
class CDevice
{
public:
    explicit CDevice (CDeviceManager* ownerToUse) : owner (ownerToUse) {}
    virtual ~CDevice() = default;

    CDeviceManager* owner = nullptr;
    int bufferSize = 512;
    int sampleRate = 48000;
    int state = 0;
    juce::String name;
    juce::String typeName;
    juce::StringArray channelPairNames;
    std::vector<int> sampleRates;
    std::vector<int> bufferSizes;
    int defaultBufferSize = 0;
};

// The one audio device manager of the program; made by whoever needs it first and
// freed by CDeviceManager's destructor.
extern std::unique_ptr<juce::AudioDeviceManager> sharedAudioDeviceManager;

// The application's list of output devices. Its destructor closes the audio device and
// frees the shared device manager.
class CDeviceManager
{
public:
    CDeviceManager() = default;
    virtual ~CDeviceManager();

    std::vector<std::unique_ptr<CDevice>> devices;
    int current = 0;

    JUCE_DECLARE_NON_COPYABLE (CDeviceManager)
};
