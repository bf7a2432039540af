// Builds a room-correction ".filter" file from WAV impulse responses, one per sample rate.
#pragma once

#include <string>
#include <vector>

namespace dap
{

// Reads every input, checks that they fit together (one channel count, distinct rates) and
// writes the filter atomically. Returns true, or false with a message naming the culprit.
bool makeFilter (const std::vector<std::string>& inputs, const std::string& output, std::string& message);

} // namespace dap
