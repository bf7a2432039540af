#include "DeviceTypes.h"

#include "PipeWireAudioIODeviceType.h"
#include "PulseAudioIODeviceType.h"
#include "SoundServer.h"
#include "SoundServerKind.h"

#include <dlfcn.h>

namespace
{
    extern "C" void ignoreJackMessage (const char*) {}

    // libjack prints every failed attempt to reach a server: two dozen lines at each start
    // where no JACK server runs. JUCE's JACK type loads the same library, so its
    // messages go here from the first probe on.
    void silenceJackMessages()
    {
        static void* library = [] {
            auto* handle = dlopen ("libjack.so.0", RTLD_LAZY);
            return handle != nullptr ? handle : dlopen ("libjack.so", RTLD_LAZY);
        }();

        if (library == nullptr)
            return;

        using SetHandler = void (*) (void (*) (const char*));

        for (auto* name : { "jack_set_error_function", "jack_set_info_function" })
            if (auto set = reinterpret_cast<SetHandler> (dlsym (library, name)))
                set (ignoreJackMessage);
    }
}

namespace DeviceTypes
{
    // The sound server's own type: PipeWire's when PipeWire serves the session, else PulseAudio's.
    // Only one of the two is offered, so no output is listed twice.
    const char* serverTypeName()
    {
        return SoundServerKind::current() == SoundServerKind::Kind::pipeWire ? PipeWireAudioIODeviceType::typeName
                                                                               : PulseAudioIODeviceType::typeName;
    }

    juce::StringArray supportedTypeNames()
    {
        return { serverTypeName(), "ALSA", "JACK" };
    }

    bool isSupported (const juce::String& typeName)
    {
        return typeName == PipeWireAudioIODeviceType::typeName || typeName == PulseAudioIODeviceType::typeName
            || typeName == "ALSA" || typeName == "JACK";
    }

    void addSupportedTypes (juce::AudioDeviceManager& deviceManager, const juce::String& chosenTypeName)
    {
        if (SoundServerKind::current() == SoundServerKind::Kind::pipeWire)
            deviceManager.addAudioDeviceType (std::make_unique<PipeWireAudioIODeviceType>());
        else
            deviceManager.addAudioDeviceType (std::make_unique<PulseAudioIODeviceType>());

        // ALSA's device list holds a "jack" device (alsa-plugins), so probing ALSA loads libjack
        // as much as the JACK type does; neither is touched unless the user chose it.
        if (chosenTypeName == "ALSA")
            if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
                deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (alsa));

        if (chosenTypeName == "JACK")
        {
            silenceJackMessages();

            if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
                deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (jack));
        }
    }

    bool isSelectableOutput (const juce::String& typeName, const juce::String& deviceName)
    {
        const auto name = deviceName.trim();

        if (name.isEmpty())
            return false;

        if (name.startsWithIgnoreCase (SoundServer::streamSinkName)
            || name.startsWithIgnoreCase ("Monitor of " + juce::String (SoundServer::streamSinkName)))
            return false;

        if (typeName == "ALSA")
        {
            // JUCE's ALSA type names a device by its id or by its description's first line.
            for (auto* playsIntoDefaultSink : { "default", "pulse", "pipewire", "sysdefault" })
                if (name.equalsIgnoreCase (playsIntoDefaultSink) || name.startsWithIgnoreCase (juce::String (playsIntoDefaultSink) + ":"))
                    return false;

            if (name.containsIgnoreCase ("PulseAudio Sound Server") || name.containsIgnoreCase ("PipeWire Sound Server")
                || name.startsWithIgnoreCase ("Default ALSA Output") || name.startsWithIgnoreCase ("Playback/recording through the PulseAudio"))
                return false;
        }

        return true;
    }

    void scanWithoutWaiting (juce::AudioIODeviceType& type)
    {
        if (auto* pulse = dynamic_cast<PulseAudioIODeviceType*> (&type))
            pulse->scanWithoutWaiting();
        else if (auto* pipeWire = dynamic_cast<PipeWireAudioIODeviceType*> (&type))
            pipeWire->scanWithoutWaiting();
        else
            type.scanForDevices();
    }

    juce::StringArray selectableOutputNames (juce::AudioIODeviceType& type)
    {
        scanWithoutWaiting (type);
        juce::StringArray names;

        for (auto& name : type.getDeviceNames (false))
            if (isSelectableOutput (type.getTypeName(), name))
                names.add (name);

        return names;
    }
}
