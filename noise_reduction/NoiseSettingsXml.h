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

// The documents name the estimate levels and spectrum values of a slot by their index
// ("0", "1", ...), which XML does not allow and juce::XmlElement asserts on. Inside the
// program those attributes are named XmlText::numberedAttributeName (i); parse and toText
// are the only way in and out, and read and write them as the files have them.
namespace NoiseSettingsXml
{
    // XmlText::parse for a settings document (or a saved processor state).
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error);
    // The text of a document made by create.
    juce::String toText (const juce::XmlElement& root, const juce::XmlElement::TextFormat& format = {});

    std::unique_ptr<juce::XmlElement> create (const NoiseSettingsState& state);

    // Reads a settings document over `state`, whose slots hold the model's entries
    // beforehand (a spectrum is read only for a slot that expects one at that moment).
    // Refuses another root, a level outside 0 to 7, a spectrum size outside 0 to 2049
    // and estimate levels that are not finite numbers; `state` is then unusable.
    juce::Result read (const juce::XmlElement& root, NoiseSettingsState& state);
}
