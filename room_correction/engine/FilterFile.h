// Reading and writing room-correction filters: the ".filter" container (FORMAT.md) and plain
// WAV impulse responses. Every reader is one function from bytes to a checked value or an
// error code (dap.h); nothing here allocates more than the bounded file size allows.
#pragma once

#include "dap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dap
{

struct ImpulseResponse
{
    int sampleRate = 0;
    int channels = 0;           // 1 or 2
    int taps = 0;
    std::vector<float> samples; // planar: channel c's taps start at c * taps

    const float* channel (int c) const { return samples.data() + static_cast<size_t> (c) * static_cast<size_t> (taps); }
};

struct FilterSet
{
    std::vector<ImpulseResponse> responses; // ascending by rate, all with the same channel count

    const ImpulseResponse* find (int sampleRate) const;
};

// The largest file any reader accepts: a full filter plus room for a WAV file's extra chunks.
constexpr size_t maxFileBytes = 16 + 8 * DAP_MAX_RATES + size_t (DAP_MAX_RATES) * 2 * DAP_MAX_TAPS * 4 + 4 + 65536;

// A ".filter" container or a WAV file, told apart by their first bytes.
int readFilter (const uint8_t* data, size_t size, FilterSet& out);
int readFilterFile (const char* path, FilterSet& out);

// A WAV impulse response: 16/24/32-bit PCM or 32-bit float, 1 or 2 channels.
int readWav (const uint8_t* data, size_t size, ImpulseResponse& out);
int readWavFile (const char* path, ImpulseResponse& out);

// Checks what a writer is given: rates, taps, channels and sample values as a reader checks them.
int checkFilterSet (const FilterSet& filter);
std::vector<uint8_t> encodeFilter (const FilterSet& filter);

// Writes a temporary file beside path and renames it over path; false with a reason on failure.
bool writeFileAtomically (const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

uint32_t crc32 (const uint8_t* data, size_t size);
const char* errorText (int code);

} // namespace dap
