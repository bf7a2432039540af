#include "RemoteMappings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace RemoteMappings;

// The reference values are computed here from the formulas with long double, apart from
// the program's code, and agree with the table the phone's slider was built on.
TEST (RemoteNumbers, VolumeLevelsAndGains)
{
    struct Row { int level; double gain; };
    const Row rows[] = { { 100, 0.0 }, { 50, -22.911 }, { 1, -98.46 }, { 0, -144.0 }, { 25, -42.18 }, { 75, -9.99 } };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.level);
        EXPECT_NEAR (volumeLevelToGain (r.level), r.gain, 0.01);
        const long double reference = std::pow ((long double) r.level / 100.0L, 0.25L) * 144.0L - 144.0L;
        EXPECT_NEAR (volumeLevelToGain (r.level), (double) reference, 1e-9);
        // The gain of a level gives the level back.
        EXPECT_EQ (gainToVolumeLevel (volumeLevelToGain (r.level)), r.level);
    }

    EXPECT_EQ (gainToVolumeLevel (-144.0), 0);
    EXPECT_EQ (gainToVolumeLevel (0.0), 100);
    EXPECT_EQ (gainToVolumeLevel (-22.0), 52);    // the whole-number part of -22.91
    EXPECT_EQ (gainToVolumeLevel (3.0), 109);
    EXPECT_EQ (volumeLevelForPhone (3.0), 100);   // the phone's slider ends at 100
    EXPECT_EQ (volumeLevelForPhone (-200.0), 0);

    // Levels from the phone are brought into 0 to 100 before they become a gain.
    EXPECT_EQ (clampLevel (150), 100);
    EXPECT_EQ (clampLevel (-10), 0);
    EXPECT_EQ (clampLevel (42), 42);
    EXPECT_LE (volumeLevelToGain (clampLevel (150)), maximumVolumeGainDb);
    EXPECT_NEAR (volumeLevelToGain (150), 15.36, 0.01);   // unclamped, as the formula gives
}

TEST (RemoteNumbers, RoomCorrectionLevelsAndGains)
{
    const std::pair<int, int> levelToGain[] = { { 0, -20 }, { 1, -19 }, { 50, -7 }, { 100, 6 }, { 99, 5 } };
    for (auto [level, gain] : levelToGain)
        EXPECT_EQ (zyrLevelToGain (level), gain) << level;

    const std::pair<double, int> gainToLevel[] = { { -20.0, 0 }, { 6.0, 100 }, { -7.0, 50 }, { 0.0, 77 }, { -19.0, 4 } };
    for (auto [gain, level] : gainToLevel)
        EXPECT_EQ (zyrGainToLevel (gain), level) << gain;

    // A clamped level stays within the filter gains.
    EXPECT_EQ (zyrLevelToGain (clampLevel (200)), 6);
}

TEST (RemoteNumbers, EchoOfAVolumeSetFromThePhone)
{
    // A gain set from the phone is compared as the double the settings hold: the same
    // gain read back is no change, so the phone's slider stays where the user put it.
    const double g = volumeLevelToGain (50);
    EXPECT_TRUE (sameGain (juce::String (g).getDoubleValue(), g));
    EXPECT_FALSE (sameGain (-22.0, g));
}

TEST (RemoteTexts, ProductTextAndSlotNames)
{
    EXPECT_EQ (productText ("studio.local", "Velmor Lumo+"), "studio: Velmor Lumo+");
    EXPECT_EQ (productText ("studio.LOCAL", "Velmor Lumo+"), "studio: Velmor Lumo+");
    EXPECT_EQ (productText ("studio", "Velmor Lumo+"), "studio: Velmor Lumo+");
    EXPECT_EQ (productText ("a.local.b.local.x", "P"), "a.local.b: P");
    EXPECT_EQ (productText ("", "Velmor Lumo+"), ": Velmor Lumo+");

    EXPECT_EQ (zyrSlotName ("/Users/a/Filters/Living Room.filter"), "Living Room");
    EXPECT_EQ (zyrSlotName ("not set"), "-");
    EXPECT_EQ (zyrSlotName ("/tmp/room.wav"), "-");
    EXPECT_EQ (zyrSlotName (""), "-");
    EXPECT_EQ (zyrSlotName ("Desk.filter"), "Desk.filter");

}
