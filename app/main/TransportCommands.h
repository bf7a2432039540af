#pragma once

class GraphDocumentComponent;

// The transport and volume commands on the processing graph. Volume Up and Down move the
// output stage's "Gain" by 1 dB; Play, Stop, Next and Previous Track are accepted and change
// nothing, since the program plays no files of its own.
namespace TransportCommands
{
    inline constexpr int play = 0x50001;
    inline constexpr int stop = 0x50002;
    inline constexpr int nextTrack = 0x50003;
    inline constexpr int previousTrack = 0x50004;
    inline constexpr int volumeUp = 0x50005;
    inline constexpr int volumeDown = 0x50006;

    // Nothing happens without a graph document, without the chain's output stage or for ids
    // other than the six above.
    void perform (GraphDocumentComponent* document, int commandId);
}
