// The registry of audio device types against the private sound server: on PulseAudio, and
// as device_types_tests_pipewire on PipeWire.
#include "DeviceTypes.h"
#include "PrivateSoundServer.h"
#include "SoundServer.h"
#include "TestSoundServer.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    PrivateSoundServer* const& server = TestSoundServer::forAllTests();

    class DeviceTypesTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (server != nullptr && server->isRunning()) << (server ? server->getLog() : ""); }
        juce::ScopedJuceInitialiser_GUI juce;
    };
}

// The sound server's own type first: "PipeWire" where PipeWire serves the session.
TEST_F (DeviceTypesTest, SupportedTypesPutTheServersTypeFirst)
{
    const juce::String serverType = PrivateSoundServer::onPipeWire() ? "PipeWire" : "PulseAudio";
    EXPECT_EQ (DeviceTypes::supportedTypeNames().joinIntoString (","), serverType + ",ALSA,JACK");
    EXPECT_TRUE (DeviceTypes::isSupported ("ALSA"));
    EXPECT_TRUE (DeviceTypes::isSupported ("PipeWire"));
    EXPECT_TRUE (DeviceTypes::isSupported ("PulseAudio"));
    EXPECT_FALSE (DeviceTypes::isSupported ("CoreAudio"));

    // ALSA and JACK only where the stored device setting names them: the user chose them.
    const struct { const char* chosen; juce::StringArray registered; } cases[] = {
        { "", { serverType } },
        { "PulseAudio", { serverType } },
        { "PipeWire", { serverType } },
        { "CoreAudio", { serverType } },
        { "ALSA", { serverType, "ALSA" } },
        { "JACK", { serverType, "JACK" } },
    };

    for (const auto& c : cases)
    {
        juce::AudioDeviceManager manager;
        DeviceTypes::addSupportedTypes (manager, c.chosen);
        juce::StringArray registered;
        for (auto* type : manager.getAvailableDeviceTypes())
            registered.add (type->getTypeName());
        EXPECT_EQ (registered, c.registered) << "chosen: " << c.chosen << "; one server type, so no output is listed twice";
    }
}

// The variable chooses the server's type whichever server answers.
TEST_F (DeviceTypesTest, TheVariableChoosesTheServersType)
{
    const struct { const char* backend; const char* first; } cases[] = { { "pulseaudio", "PulseAudio" }, { "pipewire", "PipeWire" } };

    for (const auto& c : cases)
    {
        setenv ("VELMOR_AUDIO_BACKEND", c.backend, 1);
        EXPECT_EQ (DeviceTypes::supportedTypeNames()[0], c.first);
    }

    unsetenv ("VELMOR_AUDIO_BACKEND");
}

// The server type lists every output but the stream's sink, which is never offered, nor
// anything named after it or its monitor.
TEST_F (DeviceTypesTest, EveryOutputOfTheServersTypeIsOfferedButTheStreamsSink)
{
    juce::AudioDeviceManager manager;
    DeviceTypes::addSupportedTypes (manager);
    ASSERT_EQ (manager.getAvailableDeviceTypes().size(), 1);
    auto& type = *manager.getAvailableDeviceTypes()[0];
    type.scanForDevices();

    const auto outputs = type.getDeviceNames (false);
    EXPECT_TRUE (outputs.contains (PrivateSoundServer::outputDescription)) << outputs.joinIntoString (", ");
    EXPECT_EQ (DeviceTypes::selectableOutputNames (type), outputs);

    const juce::String stream (SoundServer::streamSinkName);
    const struct { juce::String type, name; bool offered; } cases[] = {
        { type.getTypeName(), stream, false },
        { type.getTypeName(), stream.toLowerCase(), false },
        { type.getTypeName(), "Monitor of " + stream, false },
        { type.getTypeName(), "  ", false },
        { type.getTypeName(), PrivateSoundServer::outputDescription, true },
        { "ALSA", "default", false },
        { "ALSA", "pulse", false },
        { "ALSA", "hw:CARD=PCH,DEV=0", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DeviceTypes::isSelectableOutput (c.type, c.name), c.offered) << c.type << ": " << c.name;
}
