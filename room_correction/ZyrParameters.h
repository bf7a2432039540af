#pragma once

// Positions of the room correction's parameters in its set (they are also their Ids; the
// rows are zyrParameterTable's). Slot s (0 to 3) keeps its filter's path and its gain in dB.
namespace ZyrParam
{
    inline constexpr int numValues = 11;
    inline constexpr int numSlots = 4;

    inline constexpr int bypass = 0;        // 1 = bypassed
    constexpr int path (int slot) { return 1 + slot; }
    constexpr int gain (int slot) { return 5 + slot; }
    inline constexpr int preset = 9;        // the selected slot
    inline constexpr int sliderMoved = 10;  // the unnamed last row: the panels mark a gain drag in it

    // The Id setParameterById takes for the output gain factor; not a position in the set.
    inline constexpr int gainFactorId = 4;

    constexpr bool isPath (int id) { return id >= path (0) && id < path (numSlots); }
    constexpr bool isGain (int id) { return id >= gain (0) && id < gain (numSlots); }
}
