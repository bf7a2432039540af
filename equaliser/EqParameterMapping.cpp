/*
 * Translates the equaliser's stored parameter values into what its core accepts. coreWriteFor
 * turns one position and value into a core index and a limited number, or into nothing, and
 * bandFromSet applies it to the five values of a band on top of the defaults from initialBand.
 */
#include "EqParameterMapping.h"

#include "CParamSet.h"

#include <cmath>

namespace EqParam
{
std::optional<CoreWrite> coreWriteFor (EqPosition position, const juce::var& value)
{
    if (! isBandParameter (position))
        return std::nullopt;

    const int band = bandOf (position);
    const auto field = fieldOf (position);
    const auto v = (float) (double) value;

    // The boost is handled before the finite check below, so an infinite boost is limited to 9 or
    // -9 dB and not dropped. NaN needs its own test because limiting relies on comparisons, which
    // NaN fails.
    if (field == boostField)
        return CoreWrite { coreGain (band), std::isnan (v) ? maxBoostDb : juce::jlimit (-maxBoostDb, maxBoostDb, v) };

    if (! std::isfinite (v))
        return std::nullopt;

    // The core truncates order and type to 32-bit integers: keep them inside that range.
    constexpr float integerLimit = 1.0e9f;
    switch (field)
    {
        case orderField:     return CoreWrite { coreOrder (band), juce::jlimit (-integerLimit, integerLimit, v) };
        case frequencyField: return CoreWrite { coreFrequency (band), v };
        case qField:         return CoreWrite { coreQ (band), v };
        default:             return CoreWrite { coreType (band), juce::jlimit (-integerLimit, integerLimit, v) };
    }
}

int toInt (const juce::var& value)
{
    if (! value.isDouble())
        return (int) value;
    const double d = value;
    if (std::isnan (d))
        return 0;
    // Limiting comes before the cast, since converting a double outside the int range is
    // undefined. 3.9 gives 3 and 1e12 gives 2147483647.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
}

BandParams initialBand (float sampleRate)
{
    BandParams band;
    band.sampleRate = sampleRate;
    band.type = 1;
    band.q = 1.0f;
    band.order = 1;
    return band;
}

BandParams bandFromSet (const CParamSet& set, int band, float sampleRate)
{
    auto params = initialBand (sampleRate);
    for (int field = orderField; field < fieldsPerBand; ++field)
    {
        // For band 2 the frequency is at 1 + 5 * 2 + 1 = 12.
        const auto position = bandParameter (band, BandField (field));
        auto* value = set.at (position);
        // A missing or rejected value leaves the default from initialBand in place, so the band is
        // always complete.
        if (value == nullptr)
            continue;
        const auto write = coreWriteFor (position, value->getValue());
        if (! write)
            continue;

        if (write->index == coreType (band))
            params.type = (int32_t) write->value;
        else if (write->index == coreFrequency (band))
            params.frequency = write->value;
        else if (write->index == coreGain (band))
            params.gainDb = write->value;
        else if (write->index == coreQ (band))
            params.q = write->value;
        else if (write->index == coreOrder (band))
            params.order = (int32_t) write->value;
    }
    return params;
}
}
