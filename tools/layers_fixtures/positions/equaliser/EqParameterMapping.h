/*
 * Lays out positions 0 to 23: mute, four bands of five fields, then three single values.
 */
#pragma once

// The naming header: the one place the numbers live.
namespace EqParam
{
    inline constexpr int numBands = 4;
    inline constexpr int mute = 0;
    inline constexpr int preset = 21;
    inline constexpr int bypass = 22;
    inline constexpr int presetUpdate = 23;

    // fieldsPerBand comes last and so counts the fields, 5. A new field shifts the later bands,
    // and the literals 20 and 5 below must change with it.
    enum BandField { orderField, frequencyField, boostField, qField, filterField, fieldsPerBand };
    constexpr int bandParameter (int band, BandField field) { return 1 + fieldsPerBand * band + field; }
    constexpr int freq (int band) { return bandParameter (band, frequencyField); }

    inline constexpr int firstBandParameter = bandParameter (0, orderField);
    inline constexpr int lastBandParameter = bandParameter (numBands - 1, filterField);

    constexpr bool isBandParameter (int id) { return id >= 1 && id <= 20; }
    constexpr int fieldOf (int id) { return (id - 1) % 5; }
}
