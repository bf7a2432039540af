/*
 * Overwrites the refresh rates in JUCE's display list and later puts the displays' own rates back,
 * which it keeps by list index together with the rate last set. A display counts as lowered only
 * while it still holds that rate.
 */
#include "DisplayRates.h"

#include <cmath>
#include <optional>
#include <vector>

namespace
{
    struct Lowering
    {
        double hz = 0.0;
        std::vector<std::optional<double>> own;   // by the list's index
    };

    std::optional<Lowering> lowering;

    juce::Array<juce::Displays::Display>& displayList()
    {
        // The list is JUCE's own, read by every window when it reads its geometry; it is
        // held const only for callers that should not change it.
        return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays;
    }

    bool holds (const std::optional<double>& rate, double hz)
    {
        return rate.has_value() && std::abs (*rate - hz) < 1.0e-9;
    }
}

void DisplayRates::lower (double hz)
{
    auto& displays = displayList();
    Lowering next { hz, {} };

    for (int i = 0; i < displays.size(); ++i)
    {
        auto& rate = displays.getReference (i).verticalFrequencyHz;
        // A second lowering carries the kept rate over: a 60 Hz display lowered to 10 and then to
        // 5 still has 60 kept, not 10.
        const bool lowered = lowering.has_value() && (size_t) i < lowering->own.size() && holds (rate, lowering->hz);
        next.own.push_back (lowered ? lowering->own[(size_t) i] : rate);
        rate = hz;
    }

    lowering = std::move (next);
}

void DisplayRates::restore()
{
    if (! lowering.has_value())
        return;

    auto& displays = displayList();
    // The list may have grown or shrunk since the lowering, so both lengths bound the loop.
    for (int i = 0; i < displays.size() && (size_t) i < lowering->own.size(); ++i)
    {
        auto& rate = displays.getReference (i).verticalFrequencyHz;
        if (holds (rate, lowering->hz))
            rate = lowering->own[(size_t) i];
    }

    lowering.reset();
}

bool DisplayRates::areLowered()
{
    if (! lowering.has_value())
        return false;

    for (auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (holds (display.verticalFrequencyHz, lowering->hz))
            return true;

    return false;
}
