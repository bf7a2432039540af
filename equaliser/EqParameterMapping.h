#pragma once

#include "BandDesign.h"
#include "TavikEQ.h"

#include <juce_core/juce_core.h>

#include <optional>

class CParamSet;

// Positions of the equaliser's parameters in its live set (they are also their Ids), and
// how a band parameter becomes a parameter of the equaliser core.
namespace EqParam
{
    inline constexpr int numValues = 24;
    inline constexpr int numBands = 4;
    static_assert (numBands == TavikEQ::numBands);

    inline constexpr int mute = 0;
    inline constexpr int preset = 21;
    inline constexpr int bypass = 22;
    inline constexpr int presetUpdate = 23;

    // Each band keeps five values, in this order, after the mute.
    enum BandField { orderField, frequencyField, boostField, qField, filterField, fieldsPerBand };
    constexpr int bandParameter (int band, BandField field) { return 1 + fieldsPerBand * band + field; }

    // band 0 to 3
    constexpr int order (int band)  { return bandParameter (band, orderField); }
    constexpr int freq (int band)   { return bandParameter (band, frequencyField); }
    constexpr int boost (int band)  { return bandParameter (band, boostField); }
    constexpr int q (int band)      { return bandParameter (band, qField); }
    constexpr int filter (int band) { return bandParameter (band, filterField); }

    inline constexpr int firstBandParameter = order (0);
    inline constexpr int lastBandParameter = filter (numBands - 1);
    static_assert (firstBandParameter == mute + 1 && lastBandParameter + 1 == preset);

    constexpr bool isBandParameter (int id) { return id >= firstBandParameter && id <= lastBandParameter; }
    constexpr int bandOf (int id)           { return (id - firstBandParameter) / fieldsPerBand; }
    constexpr BandField fieldOf (int id)    { return BandField ((id - firstBandParameter) % fieldsPerBand); }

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
    std::optional<CoreWrite> coreWriteFor (int id, const juce::var& value);

    // A value as an int, truncated; numbers beyond the int range are limited to it and a
    // NaN gives 0 (values may come from files and remote requests).
    int toInt (const juce::var& value);

    // What a core band starts with before the live values reach it.
    BandParams initialBand (float sampleRate);

    // The band as the cores are asked to run it: the live set's five values of the band
    // mapped as above onto initialBand (sampleRate).
    BandParams bandFromSet (const CParamSet& set, int band, float sampleRate);
}
