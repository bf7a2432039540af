#pragma once

#include "EstimateTables.h"

#include <juce_core/juce_core.h>

#include <vector>

// One entry of the noise reduction's preset table (three modes by eight levels).
struct NoisePreset
{
    bool bypass = false;          // kept in settings files, never applied
    double threshold = 0.0;       // dB
    double attenuation = 0.0;     // dB
    double sharpness = 0.0;
    double bandwidth = 0.0;
    double hfCutoff = 0.0;        // Hz
    double lfCutoff = 0.0;        // Hz
    juce::String estimateName;
    double dkThreshold = 0.0;
    double dkOrder = 0.0;
    bool dkBypass = false;
    int spectrumSize = 0;         // values held, or expected while a settings file is read
    EstimateLevels estimate {};   // dB at the estimate frequencies
    std::vector<float> spectrum;  // a learnt noise spectrum, dB
};
