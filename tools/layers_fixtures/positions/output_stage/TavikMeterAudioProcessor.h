/*
 * Gives names to two parameter positions, 0 and 2.
 */
#pragma once

struct TavikMeterAudioProcessor
{
    enum ParameterId { meterOnId = 0, gainId = 2 };
};
