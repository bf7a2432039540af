#pragma once

#include "EstimateTables.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

struct EstimatePoint
{
    double frequency = 0.0;   // Hz
    double level = 0.0;       // dB
};

// The most spectrum values anything holds: the bins of a core's 4096-point frame.
constexpr int maxSpectrumValues = 2049;

// The checked content of an estimate file: points from point 0 on (the XML form may give
// fewer than 35; the rest keep what the document had) and the learnt spectrum in dB.
struct NoiseEstimateFile
{
    std::vector<EstimatePoint> points;
    std::vector<float> spectrum;
};

// The ".est" XML: root "UserEstimateData", a "UserEstimate" of 35 "Node"s (x = Hz,
// y = dB) and a "UserFFT" of "FFT" values.
namespace NoiseEstimateXml
{
    std::unique_ptr<juce::XmlElement> create (const std::array<EstimatePoint, estimatePointCount>& points,
                                              const std::vector<float>& spectrum);

    // Refuses text that is not XML, another root, more than 35 nodes, a level or
    // frequency that is not a finite number, or more spectrum values than a core makes.
    juce::Result read (const juce::String& text, NoiseEstimateFile& result);
}

// The older line form: a header line, estimate levels (each line's first character is
// a separator and skipped), a separator line, interpolation lines, a separator line,
// spectrum values, a separator line.
namespace LegacyEstimateText
{
    extern const char* const separatorLine;

    struct Sections
    {
        int totalLines = 0;
        int estimateLines = 0;        // as found, before 33 lines are extended to 35
        int interpolationLines = 0;
        int spectrumLines = 0;
    };

    // Always gives all 35 points at the table frequencies. Refuses text without a
    // separator line after the header and at least one estimate line.
    juce::Result read (const juce::String& text, NoiseEstimateFile& result, Sections& sections);
}
