#pragma once

#include "NoisePreset.h"

#include <array>
#include <memory>
#include <optional>

// What a settings document ("BBDN3") carries: the module's state and four preset slots,
// A to D, which are mode 0, levels 0 to 3 of the preset table.
struct NoiseSettingsState
{
    static constexpr int slotCount = 4;

    bool hasState = false;            // a "Settings" element named "state" was read
    int bypass = 0;                   // 1 = the module processes
    int noise = 0;
    int dkNoise = 0;
    std::optional<int> dkBypass;      // read only when the file has it
    int mode = 0;
    int level = 0;
    std::array<NoisePreset, slotCount> slots;
};

namespace NoiseSettingsXml
{
    std::unique_ptr<juce::XmlElement> create (const NoiseSettingsState& state);

    // Reads a settings document over `state`, whose slots hold the model's entries
    // beforehand (a spectrum is read only for a slot that expects one at that moment).
    // Refuses another root, a level outside 0 to 7, a spectrum size outside 0 to 2049
    // and estimate levels that are not finite numbers; `state` is then unusable.
    juce::Result read (const juce::XmlElement& root, NoiseSettingsState& state);
}
