/*
 * Shuts down in order: the audio device is closed, then the listed devices go, then the shared
 * manager.
 */
#include "CDeviceManager.h"

std::unique_ptr<juce::AudioDeviceManager> sharedAudioDeviceManager;

CDeviceManager::~CDeviceManager()
{
    if (sharedAudioDeviceManager != nullptr)
        sharedAudioDeviceManager->closeAudioDevice();

    current = 0;

    while (! devices.empty())
        devices.pop_back();

    sharedAudioDeviceManager.reset();
}
