#pragma once

#include <juce_core/juce_core.h>

// The numbers the remote and the program exchange: volume and room-correction levels
// (0 to 100 on the phone's sliders) against gains in dB, and the texts of the pairing.
namespace RemoteMappings
{
    // The phone's levels are 0 to 100; anything else is brought into that range.
    int clampLevel (int level) noexcept;

    // Main gain in dB -> volume level: ((144 + g) / 144)^4 x 100, rounded. -144 dB and
    // below is 0, 0 dB is 100. Not limited above; callers limit what they send.
    int gainToVolumeLevel (double gainDb) noexcept;

    // Volume level -> main gain in dB, the inverse of gainToVolumeLevel: 100 is 0 dB, 50 is
    // -22.91 dB, 0 is -144 dB. The level is taken as it comes.
    double volumeLevelToGain (int level) noexcept;

    // The highest gain the output stage is given from the remote.
    inline constexpr double maximumVolumeGainDb = 3.0;

    // Room-correction gain (-20 to +6 dB) -> level: -20 dB is 0, +6 dB is 100.
    int zyrGainToLevel (double gainDb) noexcept;

    // Room-correction level -> whole dB, truncated: 0 is -20, 50 is -7, 100 is 6.
    int zyrLevelToGain (int level) noexcept;

    // The volume level sent to the phone for a gain: gainToVolumeLevel within 0 to 100.
    int volumeLevelForPhone (double gainDb) noexcept;

    // Whether a gain read back from the settings is the one last sent or set: within a
    // thousandth of a dB (the settings file keeps a double as text with fewer digits).
    bool sameGain (double a, double b) noexcept;

    // The product text the phone shows: the host name without its last ".local" (any case),
    // ": " and the application name.
    juce::String productText (const juce::String& hostName, const juce::String& applicationName);

    // This computer's host name, empty when it cannot be read.
    juce::String hostName();

    // The name of a room-correction slot in the phone's list: the file name without its
    // extension for a path ending in "filter", "-" for anything else ("not set", empty).
    juce::String zyrSlotName (const juce::String& filterPath);

}
