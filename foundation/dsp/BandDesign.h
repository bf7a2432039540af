#pragma once

#include <cstdint>

// The parameters of one equaliser band: eight 32-bit fields, in this order.
struct BandParams
{
    float sampleRate = 44100.0f;    // Hz
    int32_t type = 0;               // filter type 0 to 14 (see BandFilterType)
    float frequency = 1000.0f;      // Hz
    float gainDb = 0.0f;
    float q = 1.07f;
    int32_t order = 1;              // 1 to 4
    float rippleDb = -0.1f;         // passband ripple
    float attenuationDb = -60.0f;   // stopband attenuation
};

// One designed second-order section:
// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) when active.
// An inactive section holds b0 = 1 and zeros elsewhere.
struct DesignedSection
{
    int16_t active = 0;
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// A band's response is the product of its active sections. The curve display reads it too.
struct BandDesign
{
    static constexpr int numSections = 4;
    DesignedSection section[numSections];
};

// One section in state-space form, as the equaliser core runs it. With input x and state
// (s0, s1), in double precision:
//   y   = c2*s1 + (c1*s0 + d*x)
//   s0' = a12*s1 + (b1*x + a*s0)
//   s1' = a21*s0 + (a*s1 + b2*x)
// Both diagonal entries of the state matrix are a. All zeros with d = 1 is the identity.
struct SectionCoefficients
{
    float a = 0.0f;
    float a12 = 0.0f;
    float a21 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    float d = 1.0f;
};
