#include "DeviceTypes.h"

#include "PulseAudioIODeviceType.h"

namespace DeviceTypes
{
    juce::StringArray supportedTypeNames()
    {
        return { PulseAudioIODeviceType::typeName, "ALSA", "JACK" };
    }

    bool isSupported (const juce::String& typeName)
    {
        return supportedTypeNames().contains (typeName);
    }

    void addSupportedTypes (juce::AudioDeviceManager& deviceManager)
    {
        deviceManager.addAudioDeviceType (std::make_unique<PulseAudioIODeviceType>());

        if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
            deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (alsa));

        if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
            deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (jack));
    }
}
