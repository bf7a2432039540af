#pragma once

#include "PrivateSoundServer.h"
#include "Subprocess.h"
#include "ToneAnalysis.h"

#include <juce_audio_devices/juce_audio_devices.h>

// For tests that check on which output the sound plays: null sinks loaded for the test, a
// tone played into a sink as an application plays (until the test stops it), a recorder of
// one output's monitor, and a device callback that passes its input to its output.
namespace SinkTone
{
    constexpr double rate = 48000.0;

    // Loads a null sink at 48 kHz; answers its module, empty when the server refused.
    inline juce::String loadSink (const juce::String& name, const juce::String& description)
    {
        bool ok = false;
        auto module = PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=" + name, "rate=48000",
                                                   "sink_properties='device.description=\"" + description + "\"'" }, &ok).trim();
        return ok ? module : juce::String();
    }

    // Unloads the module at the end of the scope, if it is still loaded.
    struct Unload
    {
        juce::String module;
        ~Unload() { if (module.isNotEmpty()) PrivateSoundServer::pactl ({ "unload-module", module }); }
    };

    inline bool sinkExists (const juce::String& name)
    {
        return PrivateSoundServer::pactl ({ "list", "short", "sinks" }).contains (name + "\t");
    }

    inline const juce::StringArray rawFormat { "--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=50" };

    // A second of a 1 kHz tone at -12 dBFS (a whole number of cycles, so that it repeats
    // without a seam), in the folder.
    inline juce::File toneSecond (const juce::File& folder)
    {
        auto file = folder.getChildFile ("tone-second.raw");
        if (! file.existsAsFile())
            ToneAnalysis::writeRaw (file, ToneAnalysis::makeStereoTone (rate, 1.0, 1000.0, 0.25, 1000.0, 0.25));
        return file;
    }

    // pacat playing the file over and over, as raw 48 kHz stereo floats, into the sink (the
    // default when none is named), until it is stopped: the process is pacat itself, and the
    // loop that feeds it ends when pacat does.
    inline juce::StringArray endlessPlayback (const juce::File& file, const juce::String& sink)
    {
        juce::StringArray args { "bash", "-c", "exec pacat \"$@\" < <(while cat -- \"$0\"; do :; done)", file.getFullPathName() };
        if (sink.isNotEmpty())
            args.addArray ({ "-d", sink });
        args.addArray (rawFormat);
        return args;
    }

    // A 1 kHz tone at -12 dBFS played into a sink until the player goes.
    struct Player
    {
        Player (const juce::File& folder, const juce::String& sink) { process.start (endlessPlayback (toneSecond (folder), sink)); }

        Subprocess process;
    };

    // Records a sink's monitor from its making on.
    struct Recorder
    {
        Recorder (const juce::File& folder, const juce::String& sink)
        {
            static int runs = 0;
            file = folder.getChildFile ("monitor-" + sink + "-" + juce::String (++runs) + ".raw");
            juce::StringArray args { "parec", "-d", sink + ".monitor" };
            args.addArray (rawFormat);
            args.add (file.getFullPathName());
            process.start (args);
        }

        // Frames recorded so far.
        long frames() const { return (long) (file.getSize() / (2 * sizeof (float))); }

        // Whether the tone shows from frame `from` on.
        bool hasToneFrom (long from) const
        {
            auto recorded = ToneAnalysis::readRaw (file);
            const auto skip = (size_t) juce::jmax (0L, from) * 2;
            if (recorded.size() <= skip)
                return false;
            recorded.erase (recorded.begin(), recorded.begin() + (long) skip);
            return ToneAnalysis::findActive (recorded, 0.05f).first >= 0;
        }

        juce::File file;
        Subprocess process;
    };

    // Plays the device's input on its output, channel by channel.
    struct PassThrough final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int channel = 0; channel < numOutputs; ++channel)
                if (outputs[channel] != nullptr)
                {
                    if (channel < numInputs && inputs[channel] != nullptr)
                        juce::FloatVectorOperations::copy (outputs[channel], inputs[channel], numSamples);
                    else
                        juce::FloatVectorOperations::clear (outputs[channel], numSamples);
                }
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };
}
