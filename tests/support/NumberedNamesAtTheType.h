#pragma once

#include "MessageLoop.h"
#include "PrivateSoundServer.h"
#include "SinkTone.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Two outputs with one description (two identical headsets), listed twin_a then twin_b, and
// the default on another output. A device state stored by an earlier version names the
// second "USB Headset (2)": the type opens the second one the server lists. Where fewer are
// listed than the number says, or the name is a plain description, the type's rule for a
// name that fits several holds (the default, else the first by server name). `outputKey`
// answers the server's name of the output a device of the type plays on.
inline void expectNumberedNamesOpenTheOutputListedSo (juce::AudioIODeviceType& type,
                                                      const std::function<juce::String (juce::AudioIODevice&)>& outputKey)
{
    SinkTone::Unload twinA { SinkTone::loadSink ("twin_a", "USB Headset") };
    SinkTone::Unload twinB { SinkTone::loadSink ("twin_b", "USB Headset") };
    ASSERT_TRUE (twinA.module.isNotEmpty() && twinB.module.isNotEmpty());
    PrivateSoundServer::pactl ({ "set-default-sink", PrivateSoundServer::outputSink });
    ASSERT_TRUE (MessageLoop::waitFor ([] { return PrivateSoundServer::pactl ({ "get-default-sink" }).trim() == PrivateSoundServer::outputSink; },
                                       20000));

    type.scanForDevices();
    const auto outputs = type.getDeviceNames (false);
    ASSERT_TRUE (outputs.contains ("USB Headset (twin_a)") && outputs.contains ("USB Headset (twin_b)")) << outputs.joinIntoString (" | ");

    const struct { const char* name; const char* expected; } cases[] = {
        { "USB Headset (2)", "twin_b" },
        { "USB Headset (3)", "twin_a" },
        { "USB Headset", "twin_a" },
        { "USB Headset (twin_b)", "twin_b" },
        { "twin_b", "twin_b" },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<juce::AudioIODevice> device (type.createDevice (c.name, "TavikStream"));
        ASSERT_NE (device, nullptr) << c.name;
        EXPECT_EQ (outputKey (*device), c.expected) << c.name;
        EXPECT_EQ (device->getName(), "USB Headset (" + juce::String (c.expected) + ")") << c.name << ": shown by its own name";
    }
}
