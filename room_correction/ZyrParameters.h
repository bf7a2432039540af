#pragma once

#include "ParamPosition.h"

#include <optional>

// Positions of the room correction's parameters in its set (they are also their Ids; the
// rows are zyrParameterTable's). Slot s (0 to 3) keeps its filter's path at 1 + s and its
// gain in dB at 5 + s (ZyrParam::path, ZyrParam::gain).
enum class ZyrPosition : int
{
    bypass = 0,         // 1 = bypassed
    preset = 9,         // the selected slot
    sliderMoved = 10    // the unnamed last row: the panels mark a gain drag in it
};

// The Ids setParameterById takes that name no position in the set.
enum class ZyrParameterId : int
{
    gainFactor = 4      // the output gain factor
};

namespace ZyrParam
{
    inline constexpr int numValues = 11;
    inline constexpr int numSlots = 4;

    // The position an Id or a caller's index names; nothing outside the set. The one way a
    // number becomes a room-correction position.
    constexpr std::optional<ZyrPosition> positionOf (int id) { return positionFrom<ZyrPosition, numValues> (id); }

    // The number setParameterById takes for an Id of its own, and the Id a number names.
    constexpr int idNumber (ZyrParameterId id) { return static_cast<int> (id); }
    constexpr std::optional<ZyrParameterId> parameterIdOf (int id)
    {
        if (id == idNumber (ZyrParameterId::gainFactor))
            return ZyrParameterId::gainFactor;
        return std::nullopt;
    }

    // slot 0 to 3
    constexpr ZyrPosition path (int slot) { return static_cast<ZyrPosition> (1 + slot); }
    constexpr ZyrPosition gain (int slot) { return static_cast<ZyrPosition> (5 + slot); }
    static_assert (positionNumber (path (numSlots)) == positionNumber (gain (0))
                   && positionNumber (gain (numSlots)) == positionNumber (ZyrPosition::preset));

    constexpr bool isPath (ZyrPosition position)
    {
        return positionNumber (position) >= positionNumber (path (0)) && positionNumber (position) < positionNumber (path (numSlots));
    }
    constexpr bool isGain (ZyrPosition position)
    {
        return positionNumber (position) >= positionNumber (gain (0)) && positionNumber (position) < positionNumber (gain (numSlots));
    }

    // The slot of a path or gain position.
    constexpr int slotOf (ZyrPosition position)
    {
        return isPath (position) ? positionNumber (position) - positionNumber (path (0))
                                 : positionNumber (position) - positionNumber (gain (0));
    }
}
