/*
 * Registers the PulseAudio, ALSA and JACK device types with a JUCE device manager and filters the
 * output names a user may choose. Registration silences libjack before the JACK type is added.
 * Listing rescans a type, then passes each output name through the filter, which depends only on
 * the type name and device name.
 */
#include "DeviceTypes.h"

#include "PulseAudioIODeviceType.h"

#include <dlfcn.h>

namespace
{
    extern "C" void ignoreJackMessage (const char*) {}

    // libjack prints every failed attempt to reach a server: two dozen lines at each start
    // where no JACK server runs. JUCE's JACK type loads the same library, so its
    // messages go here from the first probe on.
    void silenceJackMessages()
    {
        // The static initialiser runs once, so a failed load is remembered as null and not
        // retried. The handle is never closed, which keeps the library and its installed handlers
        // loaded.
        static void* library = [] {
            auto* handle = dlopen ("libjack.so.0", RTLD_LAZY);
            return handle != nullptr ? handle : dlopen ("libjack.so", RTLD_LAZY);
        }();

        if (library == nullptr)
            return;

        using SetHandler = void (*) (void (*) (const char*));

        // A symbol the library lacks comes back null and is skipped.
        for (auto* name : { "jack_set_error_function", "jack_set_info_function" })
            if (auto set = reinterpret_cast<SetHandler> (dlsym (library, name)))
                set (ignoreJackMessage);
    }
}

namespace DeviceTypes
{
    juce::StringArray supportedTypeNames()
    {
        return { PulseAudioIODeviceType::typeName, "ALSA", "JACK" };
    }

    // The match is case-sensitive: "ALSA" passes, "alsa" does not.
    bool isSupported (const juce::String& typeName)
    {
        return supportedTypeNames().contains (typeName);
    }

    void addSupportedTypes (juce::AudioDeviceManager& deviceManager)
    {
        deviceManager.addAudioDeviceType (std::make_unique<PulseAudioIODeviceType>());

        // JUCE returns null when built without this backend; otherwise the manager takes ownership
        // of the raw pointer.
        if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
            deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (alsa));

        silenceJackMessages();

        if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
            deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (jack));
    }

    bool isSelectableOutput (const juce::String& typeName, const juce::String& deviceName)
    {
        const auto name = deviceName.trim();

        if (name.isEmpty())
            return false;

        if (name.startsWithIgnoreCase ("TavikStream") || name.startsWithIgnoreCase ("Monitor of TavikStream"))
            return false;

        // For example, "default" and "sysdefault:CARD=PCH" are rejected, while "hw:0" passes
        // because it matches no listed id or description.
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

    // JUCE requires a scan before names are read; false asks for outputs rather than inputs.
    juce::StringArray selectableOutputNames (juce::AudioIODeviceType& type)
    {
        type.scanForDevices();
        juce::StringArray names;

        for (auto& name : type.getDeviceNames (false))
            if (isSelectableOutput (type.getTypeName(), name))
                names.add (name);

        return names;
    }
}
