#pragma once

#include "BandDesign.h"
#include "ParamPosition.h"
#include "TavikEQ.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

class CParamSet;

// Positions of the equaliser's parameters in its live set (they are also their Ids). The
// four bands keep five values each at 1 to 20 (EqParam::bandParameter).
enum class EqPosition : int
{
    mute = 0,
    preset = 21,
    bypass = 22,
    presetUpdate = 23
};

// The equaliser's set by number and by band, and how a band parameter becomes a parameter of
// the equaliser core.
namespace EqParam
{
    inline constexpr int numValues = 24;
    inline constexpr int numBands = 4;
    static_assert (numBands == TavikEQ::numBands);

    // The position an Id, a stored value's place or a caller's index names; nothing outside
    // the set. The one way a number becomes an equaliser position.
    constexpr std::optional<EqPosition> positionOf (int id) { return positionFrom<EqPosition, numValues> (id); }

    // Every position, in the set's order.
    inline constexpr auto everyPosition = allPositions<EqPosition, numValues>();

    // Each band keeps five values, in this order, after the mute.
    enum BandField { orderField, frequencyField, boostField, qField, filterField, fieldsPerBand };
    constexpr EqPosition bandParameter (int band, BandField field)
    {
        return static_cast<EqPosition> (positionNumber (EqPosition::mute) + 1 + fieldsPerBand * band + field);
    }

    // band 0 to 3
    constexpr EqPosition order (int band)  { return bandParameter (band, orderField); }
    constexpr EqPosition freq (int band)   { return bandParameter (band, frequencyField); }
    constexpr EqPosition boost (int band)  { return bandParameter (band, boostField); }
    constexpr EqPosition q (int band)      { return bandParameter (band, qField); }
    constexpr EqPosition filter (int band) { return bandParameter (band, filterField); }

    inline constexpr int firstBandParameter = positionNumber (order (0));
    inline constexpr int lastBandParameter = positionNumber (filter (numBands - 1));
    static_assert (firstBandParameter == positionNumber (EqPosition::mute) + 1
                   && lastBandParameter + 1 == positionNumber (EqPosition::preset));

    // The band parameters' positions, in the set's order.
    inline constexpr auto bandPositions = []
    {
        std::array<EqPosition, numBands * fieldsPerBand> all {};
        for (int k = 0; k < numBands * fieldsPerBand; ++k)
            all[(size_t) k] = static_cast<EqPosition> (firstBandParameter + k);
        return all;
    }();

    constexpr bool isBandParameter (EqPosition position)
    {
        return positionNumber (position) >= firstBandParameter && positionNumber (position) <= lastBandParameter;
    }
    constexpr int bandOf (EqPosition position)
    {
        return (positionNumber (position) - firstBandParameter) / fieldsPerBand;
    }
    constexpr BandField fieldOf (EqPosition position)
    {
        return BandField ((positionNumber (position) - firstBandParameter) % fieldsPerBand);
    }

    // The boost the equaliser applies is limited to this many dB either way.
    inline constexpr float maxBoostDb = 9.0f;

    // The core's parameter indices of band 0 to 3 (the core names them).
    constexpr int coreType (int band)      { return TavikEQ::bandParameter (band, TavikEQ::typeField); }
    constexpr int coreFrequency (int band) { return TavikEQ::bandParameter (band, TavikEQ::frequencyField); }
    constexpr int coreGain (int band)      { return TavikEQ::bandParameter (band, TavikEQ::gainField); }
    constexpr int coreQ (int band)         { return TavikEQ::bandParameter (band, TavikEQ::qField); }
    constexpr int coreOrder (int band)     { return TavikEQ::bandParameter (band, TavikEQ::orderField); }
    inline constexpr int numCoreParameters = TavikEQ::parameterCount;

    struct CoreWrite
    {
        int index;
        float value;
    };

    // The core parameter that a band parameter's value sets. The boost is limited to
    // +-maxBoostDb (a NaN boost becomes +maxBoostDb); any other value that is not a finite
    // number is not passed on (nullopt), nor is anything that is not a band parameter.
    std::optional<CoreWrite> coreWriteFor (EqPosition position, const juce::var& value);

    // A value as an int, truncated; numbers beyond the int range are limited to it and a
    // NaN gives 0 (values may come from files and remote requests).
    int toInt (const juce::var& value);

    // What a core band starts with before the live values reach it.
    BandParams initialBand (float sampleRate);

    // The band as the cores are asked to run it: the live set's five values of the band
    // mapped as above onto initialBand (sampleRate).
    BandParams bandFromSet (const CParamSet& set, int band, float sampleRate);
}
