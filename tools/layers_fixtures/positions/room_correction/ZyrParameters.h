/*
 * After bypass, slots take three positions each: gain (1) is 4.
 */
#pragma once

namespace ZyrParam
{
    inline constexpr int bypass = 0;
    constexpr int gain (int slot) { return 1 + 3 * slot; }
    constexpr int path (int slot) { return 2 + 3 * slot; }
}
