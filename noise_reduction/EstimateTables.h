#pragma once

#include <array>
#include <cstddef>

// The noise estimate is given at 35 fixed frequencies, one per critical band of the
// cores' threshold curve.
constexpr int estimatePointCount = 35;

// The cores take one level more than the estimate has (the top band only matters above
// 344 kHz); the hand-over repeats the last level there.
constexpr int coreCurveLength = 36;

using EstimateLevels = std::array<float, estimatePointCount>;

extern const std::array<double, estimatePointCount> EstimateFrequencyTable;

// Six default curves in dB. Curve 0 is the document's default and mode 0's, curves 2 and
// 4 belong to modes 1 and 2, and the factory entries use curves 0 to 4 by level.
constexpr int defaultEstimateCurveCount = 6;
extern const std::array<EstimateLevels, defaultEstimateCurveCount> defaultEstimateCurves;

// The estimate levels widened to the cores' curve length.
std::array<float, coreCurveLength> toCoreCurve (const EstimateLevels& levels);
