/*
 * Turns the state of JUCE's device manager into the lists a settings page shows, each with the
 * index of the entry in use. The devices are created only to be asked for their channels, rates
 * and buffer sizes; nothing here opens one or changes the setup. read() fills all the boxes for
 * the current device type, outputs() gives just its output names, and outputsOfAllTypes() numbers
 * the outputs across the supported types.
 */
#include "DeviceChoices.h"

#include "DeviceTypes.h"

#include <cmath>
#include <memory>

namespace DeviceChoices
{
namespace
{
    // Null both when there is no current type and when it is not a supported one; the callers then
    // return empty lists.
    juce::AudioIODeviceType* supportedType (juce::AudioDeviceManager& manager)
    {
        auto* type = manager.getCurrentDeviceTypeObject();
        return type != nullptr && DeviceTypes::isSupported (type->getTypeName()) ? type : nullptr;
    }

    // The rates of the device in use, the one it runs at (or the setup asks for) chosen.
    List ratesOf (juce::AudioIODevice& device, double setupRate)
    {
        List rates;
        // A setup rate of 0 leaves the choice to the device, so the device is asked for its own.
        const auto current = shownRate (setupRate > 0 ? setupRate : device.getCurrentSampleRate());

        for (auto rate : device.getAvailableSampleRates())
        {
            // Compared as whole numbers, so that 44099.9998 still matches 44100. If no rate
            // matches, chosen keeps its initial value.
            if (shownRate (rate) == current)
                rates.chosen = rates.items.size();

            rates.items.add (juce::String (shownRate (rate)) + " Hz");
            // The exact rate is kept beside the rounded text, so nothing is lost when the entry is
            // applied.
            rates.values.add (rate);
        }

        return rates;
    }

    // A channel as the user reads it: the device types' "Left" and "Right" and numbered
    // channels ("Channel 3", ALSA's "channel 3") in the chosen language; other names (JACK's
    // ports) as the device gives them.
    juce::String shownChannelName (const juce::String& name)
    {
        if (name == "Left")
            return TRANS ("Left");

        if (name == "Right")
            return TRANS ("Right");

        // "channel 3" yields "3" and is translated; "Channel 3b" fails the digit test and is
        // returned unchanged.
        const auto number = name.fromFirstOccurrenceOf (" ", false, false);

        if (name.upToFirstOccurrenceOf (" ", false, false).equalsIgnoreCase ("Channel")
            && number.isNotEmpty() && number.containsOnly ("0123456789"))
            return TRANS ("Channel NUMBER").replace ("NUMBER", number);

        return name;
    }

    // The channels in twos ("Left & Right"; an odd last one alone), the pair a setup uses
    // chosen: that of its lowest channel, or the first when it leaves the choice to the device.
    List pairsOf (const juce::StringArray& names, const juce::BigInteger& channels, bool useDefault)
    {
        List pairs;

        for (int j = 0; j < names.size(); j += 2)
            pairs.items.add (shownChannelName (names[j]) + " & " + (j + 1 < names.size() ? shownChannelName (names[j + 1]) : juce::String()));

        if (pairs.items.isEmpty())
            return pairs;

        // Bits 2 and 3, the third and fourth channels, both give pair 1. An empty set gives -1 and
        // so pair 0, as does a pair beyond the device's channels.
        const auto lowest = channels.findNextSetBit (0);
        const auto pair = useDefault || lowest < 0 ? 0 : lowest / 2;
        pairs.chosen = pair < pairs.items.size() ? pair : 0;
        return pairs;
    }
}

int shownRate (double rate)
{
    return (int) std::nearbyint (rate);
}

Boxes read (juce::AudioDeviceManager& manager)
{
    Boxes boxes;
    auto* type = supportedType (manager);

    if (type == nullptr)
        return boxes;

    const auto setup = manager.getAudioDeviceSetup();
    // Each holds the device found in use until the function returns. Being set also marks the
    // search as done, so a second device of the same name is not taken for it.
    std::unique_ptr<juce::AudioIODevice> outputInUse, inputInUse;

    for (auto& name : DeviceTypes::selectableOutputNames (*type))
    {
        std::unique_ptr<juce::AudioIODevice> probe (type->createDevice (name, {}));

        if (probe == nullptr)
            continue;

        const bool inUse = name == setup.outputDeviceName && outputInUse == nullptr;

        if (! probe->getOutputChannelNames().isEmpty())
        {
            // The size before the add is the index this name is about to get.
            if (inUse)
                boxes.outputs.chosen = boxes.outputs.items.size();

            boxes.outputs.items.add (name);
        }

        // Stands apart from the channel test above: the device in use has its rates and sizes read
        // even if it reports no output channels and is not listed.
        if (inUse)
        {
            boxes.outputRates = ratesOf (*probe, setup.sampleRate);

            // Only 2048 depends on the device; the other sizes are offered without asking it.
            for (auto size : bufferSizes)
                if (size != 2048 || probe->getAvailableBufferSizes().contains (2048))
                {
                    boxes.bufferSizes.items.add (juce::String (size));
                    boxes.bufferSizes.values.add (size);
                }

            // A size the page does not offer for this device shows the first.
            boxes.bufferSizes.chosen = juce::jmax (0, boxes.bufferSizes.values.indexOf ((double) setup.bufferSize));

            boxes.outputPairs = pairsOf (probe->getOutputChannelNames(), setup.outputChannels, setup.useDefaultOutputChannels);
            outputInUse = std::move (probe);
        }
    }

    for (auto& name : type->getDeviceNames (true))
    {
        // The mirror of the output loop: the name goes in as the second argument, with no output
        // device.
        std::unique_ptr<juce::AudioIODevice> probe (type->createDevice ({}, name));

        if (probe == nullptr)
            continue;

        const bool inUse = name == setup.inputDeviceName && inputInUse == nullptr;

        if (! probe->getInputChannelNames().isEmpty())
        {
            if (inUse)
                boxes.inputs.chosen = boxes.inputs.items.size();

            boxes.inputs.items.add (name);
        }

        if (inUse)
        {
            boxes.inputRates = ratesOf (*probe, setup.sampleRate);
            boxes.inputPairs = pairsOf (probe->getInputChannelNames(), setup.inputChannels, setup.useDefaultInputChannels);
            inputInUse = std::move (probe);
        }
    }

    return boxes;
}

List outputs (juce::AudioDeviceManager& manager)
{
    List list;
    auto* type = supportedType (manager);

    if (type == nullptr)
        return list;

    const auto inUse = manager.getAudioDeviceSetup().outputDeviceName;

    for (auto& name : DeviceTypes::selectableOutputNames (*type))
    {
        std::unique_ptr<juce::AudioIODevice> probe (type->createDevice (name, {}));

        if (probe == nullptr || probe->getOutputChannelNames().isEmpty())
            continue;

        // Only the first of several equal names is chosen.
        if (name == inUse && list.chosen < 0)
            list.chosen = list.items.size();

        list.items.add (name);
    }

    return list;
}

std::vector<NumberedOutput> outputsOfAllTypes (juce::AudioDeviceManager& manager)
{
    std::vector<NumberedOutput> outputs;
    const auto setup = manager.getAudioDeviceSetup();
    const auto currentType = manager.getCurrentAudioDeviceType();
    // Runs on across the types and counts only outputs that are listed, including those that can't
    // be selected. With two under the first type, the second type starts at 3.
    int number = 1;

    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (! DeviceTypes::isSupported (type->getTypeName()))
            continue;

        // The names can be asked for only after a scan, and a type that is not the current one may
        // not have had one.
        DeviceTypes::scanWithoutWaiting (*type);

        for (auto& name : type->getDeviceNames (false))
        {
            std::unique_ptr<juce::AudioIODevice> probe (type->createDevice (name, name));

            if (probe == nullptr || probe->getOutputChannelNames().isEmpty())
                continue;

            // The type is compared as well as the name, since two types can list a device under
            // the same name.
            outputs.push_back ({ type->getTypeName(), name, number++, DeviceTypes::isSelectableOutput (type->getTypeName(), name),
                                 type->getTypeName() == currentType && name == setup.outputDeviceName });
        }
    }

    return outputs;
}
}
