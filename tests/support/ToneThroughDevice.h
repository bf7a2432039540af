#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// Runs a processor on the sound server's device type ("PulseAudio" or "PipeWire", as
// DeviceTypes chooses) between the input "TavikStream" and the
// private server's stand-in output (48 kHz, stereo, blocks of 1024), plays a signal into
// "TavikStream" with pacat and records the stand-in's monitor with parec.
namespace ToneThroughDevice
{
    struct Result
    {
        std::vector<float> recording;   // interleaved float32 stereo, as parec wrote it
        juce::String error;             // empty when the device, pacat and parec all did their part
        // On PipeWire, the graph's own losses while the signal played (cycles the graph ran
        // without the device, and cycles it gave the device no input or no output buffer):
        // sound lost there is the server's doing, not the device's. Zero on PulseAudio.
        int serverDrops = 0;
        juce::String serverDropReport;  // what they were, for a failure message
    };

    // source: interleaved float32 stereo at 48 kHz. The recording ends once something loud
    // (above 0.05) is followed by half a second of quiet, or, when nothing loud arrives at
    // all (a muted chain), two seconds after the playback ended.
    Result play (const juce::File& folder, juce::AudioProcessor& processor, const std::vector<float>& source);
}
