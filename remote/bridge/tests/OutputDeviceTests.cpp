#include "BridgeTestSupport.h"

#include "CDeviceManager.h"
#include "TestAudioDevices.h"

#include <gtest/gtest.h>

namespace
{
    // The stand-in devices under the name of a type the program supports, with the ALSA
    // devices that play into the default sink beside them.
    class AlsaLikeType : public juce::AudioIODeviceType
    {
    public:
        AlsaLikeType() : juce::AudioIODeviceType ("ALSA") {}

        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool wantInputNames) const override
        {
            if (wantInputNames)
                return inner.getDeviceNames (true);
            return { "default", "pulse", "Speakers", "Mono Speaker", "TavikStream" };
        }
        int getDefaultDeviceIndex (bool) const override { return 2; }
        int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
        {
            return device == nullptr ? -1 : getDeviceNames (asInput).indexOf (asInput ? device->getName() : device->getName());
        }
        bool hasSeparateInputsAndOutputs() const override { return true; }
        juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
        {
            if (output.isNotEmpty() && ! inner.getDeviceNames (false).contains (output))
                return nullptr;
            return inner.createDevice (output, input);
        }

    private:
        TestAudioDeviceType inner;
    };

    struct DeviceRig
    {
        DeviceRig()
        {
            manager.addAudioDeviceType (std::make_unique<AlsaLikeType>());
            manager.setCurrentAudioDeviceType ("ALSA", true);
            juce::AudioDeviceManager::AudioDeviceSetup setup;
            setup.outputDeviceName = "Speakers";
            setup.inputDeviceName = "Microphone";
            setup.sampleRate = 48000;
            setup.bufferSize = 512;
            error = manager.initialise (2, 2, nullptr, false, {}, &setup);

            for (auto* name : { "Speakers", "Mono Speaker" })
            {
                auto entry = std::make_unique<CDevice> (&list);
                entry->name = name;
                entry->typeName = "ALSA";
                list.devices.push_back (std::move (entry));
            }

            rig.environment.deviceManager = &manager;
            rig.environment.deviceList = &list;
            rig.create();
            rig.paired (0, 4711, "A");
        }

        ~DeviceRig() { rig.destroy(); manager.closeAudioDevice(); }

        juce::String output() { return manager.getAudioDeviceSetup().outputDeviceName; }

        void choose (const char* name)
        {
            const char* text = name;
            rig.listener().onSetOutputDevice (text);
            pump();
        }

        juce::AudioDeviceManager manager;
        CDeviceManager list;
        juce::String error;
        BridgeRig rig { nullptr, false };
    };
}

TEST (RemoteOutputDevices, TheListLeavesOutWhatPlaysIntoTheDefaultSinkAndSwitchesAreChecked)
{
    DeviceRig d;
    ASSERT_TRUE (d.error.isEmpty()) << d.error;
    ASSERT_EQ (d.output(), "Speakers");

    d.rig.listener().onGetOutputDeviceList();
    pump();
    EXPECT_EQ (d.rig.coordinator.calls, std::vector<std::string> { "setOutputDeviceList [Speakers] [Mono Speaker] current [Speakers]" });
    d.rig.coordinator.calls.clear();

    // Refused: the device that plays into the default sink, the program's own input, and a
    // name no device has; the output stays.
    for (auto* refused : { "pulse", "default", "TavikStream", "Nowhere", "" })
    {
        SCOPED_TRACE (refused);
        d.choose (refused);
        EXPECT_EQ (d.output(), "Speakers");
        EXPECT_NE (d.manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (d.list.current, 0);
    }

    d.choose ("Mono Speaker");
    EXPECT_EQ (d.output(), "Mono Speaker");
    EXPECT_NE (d.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (d.list.current, 1);
    EXPECT_TRUE (d.rig.coordinator.calls.empty());   // the phone asks for the list again
}
