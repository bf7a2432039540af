// What the settings page's boxes, the status icon's menu and the phone's list offer, read
// from a device manager on stand-in device types, without a widget.
#include "DeviceChoices.h"

#include "FakeAudioDeviceType.h"

#include <gtest/gtest.h>

namespace
{
    struct Manager
    {
        // The types must come from new, as the manager takes ownership of each. The list must not
        // be empty, because front() is read below, and its first entry becomes the current type.
        explicit Manager (std::vector<FakeAudioDeviceType*> types)
        {
            for (auto* type : types)
                manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));

            // The raw pointers are still valid here: the manager owns the types and keeps them as
            // long as it lives.
            manager.setCurrentAudioDeviceType (types.front()->getTypeName(), true);
        }

        ~Manager() { manager.closeAudioDevice(); }

        // Returns JUCE's error text, which is empty on success, so callers compare with "". The
        // channel flags keep their defaults, which leaves the choice of channels to the manager.
        juce::String open (const juce::String& output, const juce::String& input, double rate, int bufferSize)
        {
            juce::AudioDeviceManager::AudioDeviceSetup setup;
            setup.outputDeviceName = output;
            setup.inputDeviceName = input;
            setup.sampleRate = rate;
            setup.bufferSize = bufferSize;
            return manager.setAudioDeviceSetup (setup, true);
        }

        juce::AudioDeviceManager manager;
    };

    // Makes a new type at each call, since the Manager that receives it will delete it. Of the six
    // outputs two are expected in the settings page's box, "Speakers" and "USB DAC"; the others
    // each stand for a reason to leave a name out.
    FakeAudioDeviceType* alsa()
    {
        auto* type = new FakeAudioDeviceType ({ "default", "pulse", "Speakers", "TavikStream", "Broken", "USB DAC" },
                                              { "TavikStream", "Microphone" }, "ALSA");
        // "Broken" stays among the listed names and fails when a device is made for it, so the
        // list of names alone does not give it away.
        type->unavailable.add ("Broken");
        return type;
    }
}

TEST (DeviceChoices, TheBoxesOfTheSettingsPage)
{
    const struct
    {
        const char* output;
        double rate;
        int bufferSize;
        int outputPair;   // -1: the device's choice
        int chosenOutput, chosenRate, chosenSize;
        const char* why;
    } cases[] = {
        { "Speakers", 48000.0, 512, -1, 0, 1, 0, "the device in use at its rate and size" },
        { "USB DAC", 96000.0, 512, -1, 1, 2, 0, "another output and rate" },
        { "USB DAC", 44100.0, 256, 0, 1, 0, 0, "a size the page does not offer shows the first; the chosen pair" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        Manager m ({ alsa() });
        ASSERT_EQ (m.open (c.output, "TavikStream", c.rate, c.bufferSize), "");

        if (c.outputPair >= 0)
        {
            // Starting from the setup in use keeps the device names, rate and size, so the
            // channels are the one thing this step changes.
            auto setup = m.manager.getAudioDeviceSetup();
            setup.outputChannels.clear();
            // Pair p covers channels 2p and 2p + 1, so pair 0 sets bits 0 and 1.
            setup.outputChannels.setRange (2 * c.outputPair, 2, true);
            // With this flag left on, the manager would put its default channels in place of the
            // mask set above.
            setup.useDefaultOutputChannels = false;
            ASSERT_EQ (m.manager.setAudioDeviceSetup (setup, true), "");
        }

        const auto boxes = DeviceChoices::read (m.manager);

        EXPECT_EQ (boxes.outputs.items, juce::StringArray ({ "Speakers", "USB DAC" }))
            << "neither what plays into the default sink, nor the program's own input, nor what cannot be made";
        EXPECT_EQ (boxes.outputs.chosen, c.chosenOutput);
        EXPECT_EQ (boxes.outputRates.items, juce::StringArray ({ "44100 Hz", "48000 Hz", "96000 Hz" }));
        EXPECT_EQ (boxes.outputRates.values, juce::Array<double> ({ 44100.0, 48000.0, 96000.0 }));
        EXPECT_EQ (boxes.outputRates.chosen, c.chosenRate);
        EXPECT_EQ (boxes.bufferSizes.items, juce::StringArray ({ "512", "1024" })) << "2048 only where the device offers it";
        EXPECT_EQ (boxes.bufferSizes.chosen, c.chosenSize);
        EXPECT_EQ (boxes.outputPairs.items, juce::StringArray ({ "Left & Right" }));
        EXPECT_EQ (boxes.outputPairs.chosen, 0);
        EXPECT_EQ (boxes.inputs.items, juce::StringArray ({ "TavikStream", "Microphone" }));
        EXPECT_EQ (boxes.inputs.chosen, 0);
        // Input and output are opened as one device with one rate, so the input's box must show
        // the same entry as the output's.
        EXPECT_EQ (boxes.inputRates.chosen, c.chosenRate);
        EXPECT_EQ (boxes.inputPairs.items, juce::StringArray ({ "Left & Right" }));

        const auto outputs = DeviceChoices::outputs (m.manager);
        EXPECT_EQ (outputs.items, boxes.outputs.items) << "the phone's list is the page's";
        EXPECT_EQ (outputs.chosen, boxes.outputs.chosen);
    }
}

// A setup with no channels in use is kept as stored, unchecked by the device manager: a
// stored 2048 on a device that does not offer it must still choose an entry of the list.
TEST (DeviceChoices, AStoredSizeTheDeviceDoesNotOfferShowsTheFirst)
{
    Manager m ({ alsa() });
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Speakers";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 2048;
    // Both flags off with both channel masks left empty is what makes this a setup with no
    // channels in use.
    setup.useDefaultOutputChannels = false;
    setup.useDefaultInputChannels = false;
    ASSERT_EQ (m.manager.setAudioDeviceSetup (setup, true), "");
    // Without this check the test could pass for the wrong reason: had the manager replaced 2048
    // with 512, index 0 would be right anyway.
    ASSERT_EQ (m.manager.getAudioDeviceSetup().bufferSize, 2048);

    const auto boxes = DeviceChoices::read (m.manager);
    EXPECT_EQ (boxes.bufferSizes.items, juce::StringArray ({ "512", "1024" }));
    EXPECT_EQ (boxes.bufferSizes.chosen, 0);
}

TEST (DeviceChoices, NothingOfATypeTheProgramDoesNotSupport)
{
    Manager m ({ new FakeAudioDeviceType ({ "Speakers" }, { "Microphone" }, "Fake") });
    // The device does open, so the empty lists below come from the type's name "Fake" and not from
    // a missing device.
    ASSERT_EQ (m.open ("Speakers", "Microphone", 48000.0, 512), "");

    const auto boxes = DeviceChoices::read (m.manager);
    EXPECT_TRUE (boxes.outputs.items.isEmpty());
    // An empty list has no first entry to fall back on, hence -1 here and not the 0 of an unlisted
    // size.
    EXPECT_EQ (boxes.outputs.chosen, -1);
    EXPECT_TRUE (boxes.outputRates.items.isEmpty());
    EXPECT_TRUE (boxes.inputs.items.isEmpty());
    EXPECT_TRUE (DeviceChoices::outputs (m.manager).items.isEmpty());
    EXPECT_TRUE (DeviceChoices::outputsOfAllTypes (m.manager).empty());
}

// The status icon's numbers run on across the supported types; a device the user may not
// choose keeps its number, one that cannot be made takes none.
TEST (DeviceChoices, OutputsOfAllTypesAreNumberedAcrossTheTypes)
{
    // PulseAudio is passed first, so it is the current type and the one whose "USB DAC" is opened
    // below.
    auto* pulse = new FakeAudioDeviceType ({ "Speakers", "TavikStream", "USB DAC" }, { "TavikStream" }, "PulseAudio");
    Manager m ({ pulse, alsa() });
    ASSERT_EQ (m.open ("USB DAC", "TavikStream", 48000.0, 512), "");

    // PulseAudio takes 1 to 3 and ALSA goes on from 4. "Broken" stands between ALSA's
    // "TavikStream" and "USB DAC", which still get 7 and 8. A name alone does not mark a device as
    // in use: both types have a "USB DAC", and the ALSA one is not open.
    const struct { const char* type; const char* name; int number; bool selectable, inUse; } expected[] = {
        { "PulseAudio", "Speakers", 1, true, false },
        { "PulseAudio", "TavikStream", 2, false, false },
        { "PulseAudio", "USB DAC", 3, true, true },
        { "ALSA", "default", 4, false, false },
        { "ALSA", "pulse", 5, false, false },
        { "ALSA", "Speakers", 6, true, false },
        { "ALSA", "TavikStream", 7, false, false },
        { "ALSA", "USB DAC", 8, true, false },
    };

    const auto outputs = DeviceChoices::outputsOfAllTypes (m.manager);
    // The loop below indexes expected by the size of outputs, so a difference in length has to end
    // the test here.
    ASSERT_EQ (outputs.size(), std::size (expected));

    for (size_t i = 0; i < outputs.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (outputs[i].typeName, expected[i].type);
        EXPECT_EQ (outputs[i].name, expected[i].name);
        EXPECT_EQ (outputs[i].number, expected[i].number);
        EXPECT_EQ (outputs[i].selectable, expected[i].selectable);
        EXPECT_EQ (outputs[i].inUse, expected[i].inUse);
    }
}

// The channel pairs read in the chosen language: the program's device types name a stereo
// output's channels "Left" and "Right" and others by number ("Channel 3"; ALSA "channel 3",
// shown as ours); a name that is neither (a JACK port) is shown as the device gives it.
TEST (DeviceChoices, TheChannelPairsAreNamedInTheChosenLanguage)
{
    // Two channels make one entry, joined by " & ". An odd last channel stands alone before the
    // joiner, as in "Channel 3 & ". "Channel 2b" does not end in a plain number, so it stays
    // untranslated.
    const struct { juce::StringArray channels; juce::StringArray english, german; } cases[] = {
        { { "Left", "Right" }, { "Left & Right" }, { "Links & Rechts" } },
        { { "Channel 1", "Channel 2", "Channel 3" }, { "Channel 1 & Channel 2", "Channel 3 & " }, { "Kanal 1 & Kanal 2", "Kanal 3 & " } },
        { { "channel 1", "channel 2" }, { "Channel 1 & Channel 2" }, { "Kanal 1 & Kanal 2" } },
        { { "playback_FL", "Channel 2b" }, { "playback_FL & Channel 2b" }, { "playback_FL & Channel 2b" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels.joinIntoString (", "));
        // The type needs a supported name, or the lists would come back empty as they do for
        // "Fake".
        auto* type = new FakeAudioDeviceType ({}, {}, "PulseAudio");
        FakeAudioDeviceType::Description description;
        description.outputChannels = c.channels;
        type->add ("Speakers", description);
        Manager m ({ type });
        ASSERT_EQ (m.open ("Speakers", {}, 48000.0, 512), "");

        // Without mappings JUCE returns the texts untranslated, which gives the English names.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        EXPECT_EQ (DeviceChoices::read (m.manager).outputPairs.items, c.english);

        // JUCE takes ownership of the mappings. The device stays open while the language changes,
        // so the second reading shows that names are translated when read, not when the device is
        // opened.
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
            "language: German\n\"Left\" = \"Links\"\n\"Right\" = \"Rechts\"\n\"Channel NUMBER\" = \"Kanal NUMBER\"\n", false));
        EXPECT_EQ (DeviceChoices::read (m.manager).outputPairs.items, c.german);
        // The mappings are global to the process; left in place they would turn the names German
        // in whatever test runs next.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }
}
