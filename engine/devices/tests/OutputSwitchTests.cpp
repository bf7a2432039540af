// The one output switch on a device type of stand-ins and an in-memory sound server: what
// it opens, what it tells the routing, the rate policy and the rollback of a failed open,
// also when the routing's own recovery is the caller.
#include "OutputSwitch.h"

#include "CDeviceManager.h"
#include "FakeAudioDeviceType.h"
#include "FakeSoundServer.h"
#include "MessageLoop.h"
#include "TavikHardwareDevice.h"

#include <gtest/gtest.h>

namespace
{
    // Starts each test from one state: "Speakers" plays what comes in from "TavikStream", the
    // server's default is "TavikStream", and the routing is listening. The manager, the routing
    // and the list each hold their own idea of the current output, and the tests check that these
    // agree after a switch.
    struct OutputSwitchTest : ::testing::Test
    {
        void SetUp() override
        {
            server.addSink ("alsa_output.speakers", "Speakers", 48000.0, true);
            server.addSink ("alsa_output.usb", "USB DAC", 48000.0, true);
            // HDMI runs at 44100 while the other two sinks run at 48000, which gives the rate
            // policy something to decide.
            server.addSink ("alsa_output.hdmi", "HDMI", 44100.0, true);
            // The output names repeat the sinks' descriptions above, so one name serves both the
            // device type and the routing. The manager owns the type from the next line on; the
            // pointer is kept so that tests can change unavailable and read opened.
            type = new FakeAudioDeviceType ({ "Speakers", "USB DAC", "HDMI" }, { "TavikStream", "Microphone" });
            manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
            manager.setCurrentAudioDeviceType ("Fake", true);

            routing = std::make_unique<TavikHardwareDevice> (server, &manager);
            ASSERT_TRUE (routing->ensureStreamDevice());
            routing->selectOutputDevice ("Speakers");

            juce::AudioDeviceManager::AudioDeviceSetup setup;
            setup.outputDeviceName = "Speakers";
            setup.inputDeviceName = "TavikStream";
            setup.sampleRate = 48000.0;
            ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
            ASSERT_TRUE (routing->setDefaultOutputDevice ("TavikStream"));
            routing->setListening (true);

            // The order fixes the indices the tests expect in list.current: Speakers 0, USB DAC 1,
            // HDMI 2.
            for (auto* name : { "Speakers", "USB DAC", "HDMI" })
            {
                auto entry = std::make_unique<CDevice> (&list);
                entry->name = name;
                entry->typeName = "Fake";
                list.devices.push_back (std::move (entry));
            }

            // The server's notices of the start arrive before the test begins.
            ASSERT_TRUE (MessageLoop::flush());
        }

        // The routing was built on the server and the manager, so it goes first, while both are
        // still there.
        void TearDown() override
        {
            routing = nullptr;
            manager.closeAudioDevice();
        }

        // The manager's setup keeps the output's name after its device is closed, so the name
        // counts only while a device is open; otherwise the result is empty.
        juce::String playing() const
        {
            auto* device = manager.getCurrentAudioDevice();
            return device != nullptr && device->isOpen() ? manager.getAudioDeviceSetup().outputDeviceName : juce::String();
        }

        FakeSoundServer server;
        juce::AudioDeviceManager manager;
        FakeAudioDeviceType* type = nullptr;
        std::unique_ptr<TavikHardwareDevice> routing;
        CDeviceManager list;
    };
}

TEST_F (OutputSwitchTest, SwitchesTellsTheRoutingAndRollsBackAFailedOpen)
{
    using Policy = OutputSwitch::RatePolicy;
    using Outcome = OutputSwitch::Outcome;

    // Rows that fail or have to ask expect "Speakers" and index 0, the state each round begins
    // with. "Nowhere" fails because no such name is listed, whereas an output that fails to open
    // is listed and cannot be made.
    const struct
    {
        const char* output;
        Policy policy;
        bool failsToOpen;
        Outcome outcome;
        const char* playsAfter;
        int listedAfter;
        const char* why;
    } cases[] = {
        { "USB DAC", Policy::switchAtOnce, false, Outcome::switched, "USB DAC", 1, "same rate, switched" },
        { "USB DAC", Policy::askFirst, false, Outcome::switched, "USB DAC", 1, "same rate: nothing to ask" },
        { "HDMI", Policy::askFirst, false, Outcome::rateDiffers, "Speakers", 0, "another rate, the caller asks first: nothing changes" },
        { "HDMI", Policy::switchAtOnce, false, Outcome::switched, "HDMI", 2, "another rate, switched at once" },
        { "USB DAC", Policy::switchAtOnce, true, Outcome::failed, "Speakers", 0, "does not open: the previous output plays again" },
        { "HDMI", Policy::switchAtOnce, true, Outcome::failed, "Speakers", 0, "another rate, does not open" },
        { "Nowhere", Policy::switchAtOnce, false, Outcome::failed, "Speakers", 0, "no such device" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // Returns to "Speakers" whatever the row before left playing. After the HDMI row the rates
        // may differ, and switchAtOnce keeps that from ending in a question.
        ASSERT_TRUE (OutputSwitch (manager, routing.get(), &list).apply ({ "Speakers" }, Policy::switchAtOnce).ok());
        ASSERT_EQ (routing->getOutputDeviceName(), "Speakers");
        ASSERT_EQ (list.current, 0);
        // The name added by the row before is still in the list until here, which does no harm
        // above, as it is never "Speakers".
        type->unavailable.clear();

        if (c.failsToOpen)
            type->unavailable.add (c.output);

        const auto result = OutputSwitch (manager, routing.get(), &list).apply ({ c.output }, c.policy);

        EXPECT_EQ (result.outcome, c.outcome);
        // A differing rate is an answer and not an error, so its text must be empty too.
        EXPECT_EQ (result.error.isNotEmpty(), c.outcome == Outcome::failed);
        EXPECT_EQ (playing(), c.playsAfter);
        EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, "TavikStream") << "the input stays";
        EXPECT_EQ (routing->getOutputDeviceName(), c.playsAfter) << "told of a new output only";
        EXPECT_EQ (list.current, c.listedAfter);
        EXPECT_TRUE (routing->isListening()) << "listening again as before";
    }
}

TEST_F (OutputSwitchTest, ChannelPairsRatesAndInputs)
{
    type->unavailable.clear();
    // No list is passed here: the switch also works without one.
    OutputSwitch outputs (manager, routing.get());

    // A request names just what should change; the output, input and rate left unset stay as they
    // are.
    OutputSwitch::Request pair;
    pair.outputPair = 0;
    ASSERT_TRUE (outputs.apply (pair, OutputSwitch::RatePolicy::switchAtOnce).ok());
    // Pair 0 is channels 0 and 1, hence the mask 0b11. The default flag must be off as well, or
    // the manager would go back to its own choice of channels.
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels(), juce::BigInteger (0b11));
    EXPECT_FALSE (manager.getAudioDeviceSetup().useDefaultOutputChannels);

    pair.outputPair = 1;   // the stand-ins have two channels
    EXPECT_EQ (outputs.apply (pair, OutputSwitch::RatePolicy::switchAtOnce).outcome, OutputSwitch::Outcome::failed);
    EXPECT_EQ (playing(), "Speakers");

    // A new request, so that the pair refused above is not asked for again.
    OutputSwitch::Request rate;
    rate.sampleRate = 96000.0;
    ASSERT_TRUE (outputs.apply (rate, OutputSwitch::RatePolicy::askFirst).ok()) << "the output's rate against TavikStream's, not the device's";
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 96000.0);

    OutputSwitch::Request input;
    input.input = "Microphone";
    ASSERT_TRUE (outputs.apply (input, OutputSwitch::RatePolicy::switchAtOnce).ok());
    // Another input means another device, so the last entry of the record shows both names: the
    // new input, and the output carried over.
    EXPECT_EQ (type->opened.back().input, "Microphone");
    EXPECT_EQ (type->opened.back().output, "Speakers");
}

// A device closed on purpose (the routing waits for a real output) is not opened again by
// a switch that fails.
TEST_F (OutputSwitchTest, NothingPlayedBeforeNothingIsGivenBack)
{
    // The manager's setup still names "Speakers" after this, so a rollback that went by the name
    // alone would open it again.
    manager.closeAudioDevice();
    type->unavailable.add ("USB DAC");

    const auto result = OutputSwitch (manager, routing.get()).apply ({ "USB DAC" }, OutputSwitch::RatePolicy::switchAtOnce);
    EXPECT_FALSE (result.ok());
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
}

// The routing's own recovery is a caller like the others: the user's new default output
// will not open, and the output that played goes on playing.
TEST_F (OutputSwitchTest, TheRoutingsRecoveryRollsBackAFailedOpen)
{
    // Has to come before the user's change, so that the routing's attempt to follow it fails.
    type->unavailable.add ("USB DAC");
    const auto opens = type->opened.size();

    server.userSetsDefaultSink ("alsa_output.usb");
    // The failed attempt leaves no entry in opened, because no device is made. A longer record
    // therefore means that an output was opened again, and the checks below show it was "Speakers"
    // with its old input.
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return server.getDefaultSink() == "TavikStream" && type->opened.size() > opens; }));

    EXPECT_EQ (playing(), "Speakers");
    EXPECT_EQ (type->opened.back().output, "Speakers");
    EXPECT_EQ (type->opened.back().input, "TavikStream");
    // The recovery must leave the routing listening, or it would miss the user's next change.
    EXPECT_TRUE (routing->isListening());
}
