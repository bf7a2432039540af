#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

// What the program offers to choose among its audio devices, read from a device manager:
// the settings page's boxes, the status icon's outputs and the phone's output list share it.
// A device's channels, rates and buffer sizes come from a probe, a device made and never
// opened. Outputs are only those DeviceTypes lets the user choose. Message thread.
namespace DeviceChoices
{
    // Entries in order, with the one in use; `values` holds the numbers of a rate or size list.
    struct List
    {
        juce::StringArray items;
        juce::Array<double> values;
        int chosen = -1;   // -1: none in use
    };

    // The settings page's boxes, for the current device type when the program supports it
    // (else all empty). The rates, sizes and channel pairs are those of the devices in use.
    struct Boxes
    {
        List outputs, outputRates, bufferSizes, outputPairs;
        List inputs, inputRates, inputPairs;
    };

    Boxes read (juce::AudioDeviceManager& manager);

    // The outputs of the current device type that can play: the page's and the phone's list.
    List outputs (juce::AudioDeviceManager& manager);

    // Every output of every supported type that can play, numbered from 1 across the types.
    // An output the user may not choose keeps its number (so the numbers stay those of the
    // devices), and is marked so. The status icon's menu: each type's list is brought up to
    // date without waiting for a slow sound server (DeviceTypes::scanWithoutWaiting).
    struct NumberedOutput
    {
        juce::String typeName, name;
        int number = 0;
        bool selectable = false;
        bool inUse = false;
    };

    std::vector<NumberedOutput> outputsOfAllTypes (juce::AudioDeviceManager& manager);

    // A rate as the boxes show it: its nearest integer, ties to even, in hertz.
    int shownRate (double rate);

    // The buffer sizes the page offers, in order.
    inline constexpr int bufferSizes[] = { 512, 1024, 2048 };
}
