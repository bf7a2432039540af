#pragma once

#include "ParameterDescriptor.h"

#include <array>

// The parameter tables of every processor and the name lists several modules share.
// Defined once, filled before main and never written; any thread may read them.

extern const std::array<ParameterDescriptor, 24> eqParameterTable;
extern const std::array<ParameterDescriptor, 13> outputStageParameterTable;
extern const std::array<ParameterDescriptor, 11> zyrParameterTable;

// Defined for completeness of the shared definitions; no module reads them.
extern const std::array<ParameterDescriptor, 11> filePlayerParameterTable;
extern const std::array<ParameterDescriptor, 4> trackParameterTable;
extern const std::array<ParameterDescriptor, 1> playlistParameterTable;
extern const std::array<ParameterDescriptor, 2> remoteParameterTable;

// A room-correction filter name equal to this marks a slot without a filter.
inline constexpr const char* noFilterMarker = "-";

// The noise estimate of each noise-reduction preset level 0 to 7 (levels 0 and 1 share one).
inline constexpr std::array<const char*, 8> estimateNames {
    "Estimate 1", "Estimate 1", "Estimate 2", "Estimate 3",
    "Estimate 4", "Estimate 5", "Estimate 6", "Estimate 7"
};

// The values of the "streamQuality" setting; nothing reads them.
inline constexpr std::array<const char*, 4> streamQualityNames { "LOW", "HIGH", "LOSSLESS", "MQA" };

inline constexpr const char* playlistsFolderPath = "/Library/Application Support/Tavik Studio/VelmorPlaylists";
