#pragma once

#include "BandDesign.h"

// The fifteen equaliser filter types, by their stored numbers.
enum BandFilterType : int32_t
{
    bandNone = 0,
    bandPresence = 1,
    bandBandPass = 2,
    bandBandStop = 3,
    bandNotch = 4,
    bandHiShelf = 5,
    bandLoShelf = 6,
    bandHiPass = 7,
    bandLoPass = 8,
    bandNoDC = 9,
    bandEmph = 10,
    bandDeemph = 11,
    bandNoDCDeemph = 12,
    bandRiaa = 13,
    bandDeRiaa = 14
};

// Designs one band: up to four second-order sections as transfer functions (design), and,
// when coefficients is not null, the same sections as four single-precision state-space sets.
// Frequencies at or above the Nyquist frequency and a Q of zero or below are clamped into
// the design's range. When the design cannot be made (unrealisable tolerances, an order
// beyond what four sections hold, a non-finite or unstable result) it returns false, leaves design as
// four inactive sections and writes no coefficients, so the caller keeps its previous ones.
// Reentrant: every call works on its own scratch.
bool designBandFilter (const BandParams& params, BandDesign& design, SectionCoefficients* coefficients);
