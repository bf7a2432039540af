#include "EqParameterMapping.h"

#include "CParamSet.h"

#include <cmath>

namespace EqParam
{
std::optional<CoreWrite> coreWriteFor (int id, const juce::var& value)
{
    if (! isBandParameter (id))
        return std::nullopt;

    const int band = bandOf (id);
    const auto v = (float) (double) value;

    if ((id - 1) % 5 == 2)
        return CoreWrite { coreGain (band), std::isnan (v) ? maxBoostDb : juce::jlimit (-maxBoostDb, maxBoostDb, v) };

    if (! std::isfinite (v))
        return std::nullopt;

    // The core truncates order and type to 32-bit integers: keep them inside that range.
    constexpr float integerLimit = 1.0e9f;
    switch ((id - 1) % 5)
    {
        case 0:  return CoreWrite { coreOrder (band), juce::jlimit (-integerLimit, integerLimit, v) };
        case 1:  return CoreWrite { coreFrequency (band), v };
        case 3:  return CoreWrite { coreQ (band), v };
        default: return CoreWrite { coreType (band), juce::jlimit (-integerLimit, integerLimit, v) };
    }
}

int toInt (const juce::var& value)
{
    if (! value.isDouble())
        return (int) value;
    const double d = value;
    if (std::isnan (d))
        return 0;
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
    for (int id = order (band); id <= filter (band); ++id)
    {
        auto* value = set.at (id);
        if (value == nullptr)
            continue;
        const auto write = coreWriteFor (id, value->getValue());
        if (! write)
            continue;

        const int field = (write->index - 1) % 8;
        switch (field)
        {
            case 0: params.type = (int32_t) write->value; break;
            case 1: params.frequency = write->value; break;
            case 2: params.gainDb = write->value; break;
            case 3: params.q = write->value; break;
            case 4: params.order = (int32_t) write->value; break;
            default: break;
        }
    }
    return params;
}
}
