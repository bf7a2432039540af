#pragma once

#include <juce_core/juce_core.h>

// Which sound server the program's audio runs on. PipeWire when the PulseAudio protocol is
// served by PipeWire (pipewire-pulse) and libpipewire connects to its daemon; PulseAudio
// otherwise. VELMOR_AUDIO_BACKEND=pipewire|pulseaudio overrides the choice.
namespace SoundServerKind
{
    enum class Kind { pulseAudio, pipeWire };

    // Decided once for the environment the process runs in (asked again when the variables
    // that point at the servers change, as tests do).
    Kind current();

    // The parts of the decision, for tests and messages.
    // The PulseAudio-protocol server names itself "... on PipeWire ...", as the process's server
    // watch reads it (waiting for the watch's first reading; false when the watch is lost).
    bool pulseServerIsPipeWire();
    // libpipewire connects and the daemon answers one round trip within 2 s. Not implied by
    // the above: the pulse server may be a remote one, or the only socket a sandbox lets in.
    bool pipeWireAnswers();
}
