/*
 * Converts between the phone's levels and gains in dB, and shapes the texts for the pairing. The
 * functions keep no state. Volume follows a fourth power and its root, room correction a straight
 * line over 26 dB.
 */
#include "RemoteMappings.h"

#include <cmath>
#include <unistd.h>

namespace RemoteMappings
{
int clampLevel (int level) noexcept
{
    return juce::jlimit (0, 100, level);
}

int gainToVolumeLevel (double gainDb) noexcept
{
    // Below -144 dB the level is 0 (the fourth power would turn it positive again).
    const double base = juce::jmax (0.0, (144.0 + gainDb) * 0.006944444444444444);
    const double level = std::pow (base, 4.0) * 100.0 + 0.5;

    // Caught before the cast, since converting a double outside the int range is undefined.
    if (! std::isfinite (level) || level > 1.0e9)
        return 1000000000;

    return (int) level;
}

double volumeLevelToGain (int level) noexcept
{
    double x = level * 0.01;

    if (x > 0.0)
        x = std::exp (std::log (x) * 0.25);

    return x * 144.0 + (-144.0);
}

int zyrGainToLevel (double gainDb) noexcept
{
    const double level = (gainDb + 20.0) * 3.8461538461538463 + 0.5;

    if (! std::isfinite (level))
        return 0;

    return (int) juce::jlimit (-1.0e9, 1.0e9, level);
}

int zyrLevelToGain (int level) noexcept
{
    // The cast drops the fraction toward zero: levels 74 to 80 all give 0 dB, and 73, at -1.02,
    // gives -1.
    return (int) (level * 0.26 + (-20.0));
}

int volumeLevelForPhone (double gainDb) noexcept
{
    return clampLevel (gainToVolumeLevel (gainDb));
}

bool sameGain (double a, double b) noexcept
{
    return std::abs (a - b) < 1.0e-3;
}

juce::String productText (const juce::String& host, const juce::String& applicationName)
{
    auto name = host;
    // Found in a lower-case copy but cut from the original: "Studio.LOCAL" gives "Studio".
    const int cut = name.toLowerCase().lastIndexOf (".local");

    if (cut >= 0)
        name = name.substring (0, cut);

    return name + ": " + applicationName;
}

juce::String hostName()
{
    // One byte is held back, so a cut-off name still ends in zero.
    char buffer[256] = {};

    if (gethostname (buffer, sizeof (buffer) - 1) != 0)
        return {};

    return juce::String::fromUTF8 (buffer);
}

juce::String zyrSlotName (const juce::String& path)
{
    if (! path.endsWith ("filter"))
        return "-";

    if (path.length() >= 3 && path.startsWithChar ('/'))
        return juce::File (path).getFileNameWithoutExtension();

    return path;
}
}
