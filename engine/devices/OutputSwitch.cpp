#include "OutputSwitch.h"

#include "CDeviceManager.h"
#include "DeviceTypes.h"
#include "Log.h"
#include "TavikHardwareDevice.h"

namespace
{
    // Exactly the chosen pair: with the default flag left set, the device manager would pick
    // its own channels and the choice would never be heard. Empty when the device has no
    // channel at that pair.
    juce::BigInteger pairOf (int pair, int channelCount)
    {
        juce::BigInteger channels;
        channels.setRange (2 * pair, juce::jlimit (0, 2, channelCount - 2 * pair), true);
        return channels;
    }
}

OutputSwitch::OutputSwitch (juce::AudioDeviceManager& m, TavikHardwareDevice* r, CDeviceManager* list)
    : manager (m), routing (r), deviceList (list)
{
}

bool OutputSwitch::rateDiffers (const juce::String& outputName) const
{
    if (routing == nullptr)
        return false;

    // "TavikStream" runs at the rate the routing recorded for it.
    const auto recordedRate = routing->getSampleRate();
    const auto outputId = routing->findDeviceByName (outputName);
    const auto outputRate = outputId.isNotEmpty() ? routing->getNominalSampleRate (outputId) : recordedRate;
    return outputRate != recordedRate;
}

OutputSwitch::Result OutputSwitch::apply (const Request& request, RatePolicy policy)
{
    const auto previous = manager.getAudioDeviceSetup();
    const auto output = request.output.isNotEmpty() ? request.output : previous.outputDeviceName;
    auto* currentType = manager.getCurrentDeviceTypeObject();
    const auto typeName = request.typeName.isNotEmpty() ? request.typeName : currentType != nullptr ? currentType->getTypeName() : juce::String();

    // The routing would take the device's own closing and opening for changes to follow.
    const bool wasListening = routing != nullptr && routing->isListening();

    if (routing != nullptr)
        routing->setListening (false);

    Result result;

    if (policy == RatePolicy::askFirst && rateDiffers (output))
        result.outcome = Outcome::rateDiffers;
    else if (auto error = open (request, previous); error.isNotEmpty())
        result.error = error;
    else
        result.outcome = Outcome::switched;

    if (result.ok())
    {
        const auto inUse = manager.getAudioDeviceSetup().outputDeviceName;

        if (routing != nullptr && inUse != routing->getOutputDeviceName())
            routing->selectOutputDevice (inUse);

        if (deviceList != nullptr)
            for (size_t i = 0; i < deviceList->devices.size(); ++i)
                if (deviceList->devices[i]->name == inUse && deviceList->devices[i]->typeName == typeName)
                {
                    deviceList->current = (int) i;
                    break;
                }
    }

    if (routing != nullptr)
        routing->setListening (wasListening);

    return result;
}

juce::String OutputSwitch::open (const Request& request, const juce::AudioDeviceManager::AudioDeviceSetup& previous)
{
    const auto previousType = manager.getCurrentAudioDeviceType();
    // A device closed on purpose (no real output left, the server gone) is not opened again
    // by a failed switch: only a device that played is given back.
    const bool wasPlaying = manager.getCurrentAudioDevice() != nullptr;

    if (request.closeFirst)
        manager.closeAudioDevice();

    if (request.typeName.isNotEmpty() && request.typeName != previousType)
        manager.setCurrentAudioDeviceType (request.typeName, true);

    const auto started = juce::Time::getMillisecondCounterHiRes();

    // Devices plugged in since the last look are known to the type only after a scan. The
    // sound server's type ("PulseAudio" or "PipeWire") takes the lists of the server watch,
    // which follows the server, so it asks the server anew only for an output the watch's
    // last reading does not hold: three answers, which a busy server gives slowly.
    if (auto* type = manager.getCurrentDeviceTypeObject())
    {
        DeviceTypes::scanWithoutWaiting (*type);

        if (request.output.isNotEmpty() && ! type->getDeviceNames (false).contains (request.output))
            type->scanForDevices();
    }

    const auto scanned = juce::Time::getMillisecondCounterHiRes();

    auto setup = manager.getAudioDeviceSetup();

    // Another device starts on its own channels; the one in use keeps the chosen pair.
    if (request.output.isNotEmpty() && request.output != setup.outputDeviceName)
    {
        setup.outputDeviceName = request.output;
        setup.useDefaultOutputChannels = true;
    }

    if (request.input.isNotEmpty() && request.input != setup.inputDeviceName)
    {
        setup.inputDeviceName = request.input;
        setup.useDefaultInputChannels = true;
    }

    juce::String error;

    for (const bool isInput : { false, true })
    {
        const auto pair = isInput ? request.inputPair : request.outputPair;

        if (pair < 0)
            continue;

        auto channelCount = 2 * pair + 2;

        if (auto* device = manager.getCurrentAudioDevice())
            channelCount = (isInput ? device->getInputChannelNames() : device->getOutputChannelNames()).size();

        const auto channels = pairOf (pair, channelCount);

        if (channels.isZero())
        {
            error = "The device has no channel pair " + juce::String (pair + 1);
        }
        else if (isInput)
        {
            setup.inputChannels = channels;
            setup.useDefaultInputChannels = false;
        }
        else
        {
            setup.outputChannels = channels;
            setup.useDefaultOutputChannels = false;
        }
    }

    if (request.sampleRate > 0)
        setup.sampleRate = request.sampleRate;

    if (error.isEmpty())
        error = manager.setAudioDeviceSetup (setup, true);

    // What a change of output spends where, for whoever looks into a slow one.
    velmor::logLine ("Velmor: output switch to %s: device list %.0f ms, open %.0f ms", setup.outputDeviceName.toRawUTF8(),
                     scanned - started, juce::Time::getMillisecondCounterHiRes() - scanned);

    if (error.isEmpty())
        return {};

    velmor::logLine ("Velmor: the output %s could not be opened (%s); %s", setup.outputDeviceName.toRawUTF8(),
                     error.toRawUTF8(), wasPlaying ? ("back on " + previous.outputDeviceName).toRawUTF8() : "none plays");

    if (wasPlaying)
    {
        if (manager.getCurrentAudioDeviceType() != previousType)
            manager.setCurrentAudioDeviceType (previousType, true);

        manager.setAudioDeviceSetup (previous, true);
    }

    return error;
}
