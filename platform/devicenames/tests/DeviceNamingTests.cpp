/*
 * Checks the two halves of the naming: the names a DeviceNaming hands out over successive
 * listings, and the position DeviceNaming::resolve finds for a name. A naming remembers what it
 * gave, so the tests make a new one where a listing must be judged by itself and keep one where
 * that memory is the point. Where the listing order varies, results are compared by server name
 * through namesOf. resolve is static and takes the shown names as an argument, so its table pairs
 * a listing with the names made for it.
 */
#include "DeviceNaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{
    const NamedDevice speakers { "Speakers", "alsa_output.pci-0000_00_1f.3.analog-stereo" };
    const NamedDevice headsetA { "USB Headset", "alsa_output.usb-C-Media_USB_Headset-00.analog-stereo" };
    // This server name is headsetA's with ".2" added, so A sorts before B. The permutations and
    // the "first by server name" cases rest on that order.
    const NamedDevice headsetB { "USB Headset", "alsa_output.usb-C-Media_USB_Headset-00.analog-stereo.2" };

    // Shown name by server name, whatever the order of the list.
    std::map<juce::String, juce::String> namesOf (DeviceNaming& naming, const std::vector<NamedDevice>& devices)
    {
        // name answers in the order of the list, so the position ties a shown name to its device.
        // A server name listed twice would keep just its last entry here.
        const auto shown = naming.name (devices);
        std::map<juce::String, juce::String> byServerName;
        for (size_t i = 0; i < devices.size(); ++i)
            byServerName[devices[i].serverName] = shown[(int) i];
        return byServerName;
    }
}

TEST (DeviceNaming, EqualDescriptionsAreToldApartByServerNameInAnyListingOrder)
{
    // Speakers shares its description with no other device and stays plain, while both headsets
    // carry their server name, the first one listed included.
    const std::map<juce::String, juce::String> expected {
        { speakers.serverName, "Speakers" },
        { headsetA.serverName, "USB Headset (" + headsetA.serverName + ")" },
        { headsetB.serverName, "USB Headset (" + headsetB.serverName + ")" },
    };

    std::vector<NamedDevice> devices { speakers, headsetA, headsetB };
    // next_permutation goes on from the order it is given and stops after the last one. Sorted
    // first by the same comparison, the three devices pass through all 3! = 6 orders; another
    // start would skip the earlier ones.
    std::sort (devices.begin(), devices.end(), [] (auto& a, auto& b) { return a.serverName < b.serverName; });

    do
    {
        // A naming kept across the rounds would repeat the names from the first order and hide a
        // rule that depends on the order.
        DeviceNaming fresh;
        EXPECT_EQ (namesOf (fresh, devices), expected);
    }
    while (std::next_permutation (devices.begin(), devices.end(), [] (auto& a, auto& b) { return a.serverName < b.serverName; }));
}

TEST (DeviceNaming, ADeviceKeepsItsNameWhenTheOtherGoesOrComes)
{
    const auto suffixedA = "USB Headset (" + headsetA.serverName + ")";
    const auto suffixedB = "USB Headset (" + headsetB.serverName + ")";

    {
        SCOPED_TRACE ("both at the first look; then one is unplugged, then the other comes back");
        DeviceNaming naming;
        // Called for what it leaves behind: both headsets are now remembered with their suffix, so
        // each keeps it below even when it is listed without the other.
        namesOf (naming, { headsetB, speakers, headsetA });
        EXPECT_EQ (namesOf (naming, { speakers, headsetB })[headsetB.serverName], suffixedB);
        EXPECT_EQ (namesOf (naming, { headsetA, speakers })[headsetA.serverName], suffixedA);
        EXPECT_EQ (namesOf (naming, { headsetA, headsetB }), (std::map<juce::String, juce::String> { { headsetA.serverName, suffixedA },
                                                                                                      { headsetB.serverName, suffixedB } }));
    }
    {
        SCOPED_TRACE ("one alone at first: the second to come gets the server name");
        DeviceNaming naming;
        EXPECT_EQ (namesOf (naming, { speakers, headsetB })[headsetB.serverName], "USB Headset");
        // headsetB was alone when first seen and holds the plain name, so headsetA has to take the
        // suffix although it is listed first and sorts first.
        EXPECT_EQ (namesOf (naming, { headsetA, speakers, headsetB }),
                   (std::map<juce::String, juce::String> { { speakers.serverName, "Speakers" },
                                                           { headsetA.serverName, suffixedA },
                                                           { headsetB.serverName, "USB Headset" } }));
    }
    {
        SCOPED_TRACE ("a renamed device is named again");
        DeviceNaming naming;
        namesOf (naming, { headsetA, headsetB });
        // The server name stays while the description changes, so the remembered name no longer
        // fits. No other device is a "Desk Headset", so the new name is plain.
        auto renamed = headsetA;
        renamed.description = "Desk Headset";
        EXPECT_EQ (namesOf (naming, { renamed, headsetB })[headsetA.serverName], "Desk Headset");
    }
}

TEST (DeviceNaming, AFixedNameStaysAndWhatSharesItIsToldApart)
{
    DeviceNaming naming;
    // The entry marked fixed keeps "TavikStream" and the other one of that description takes the
    // suffix. "USB Headset (2)" is a real description here, held by one device, so it stays plain
    // beside the two called "USB Headset".
    const std::vector<NamedDevice> inputs { { "Monitor of Speakers", "speakers.monitor" },
                                            { "TavikStream", "TavikStream.monitor", true },
                                            { "TavikStream", "someone_else" },
                                            { "USB Headset (2)", "odd_one" },
                                            { "USB Headset", "usb_a" },
                                            { "USB Headset", "usb_b" } };
    const juce::StringArray expected { "Monitor of Speakers", "TavikStream", "TavikStream (someone_else)",
                                       "USB Headset (2)", "USB Headset (usb_a)", "USB Headset (usb_b)" };
    EXPECT_EQ (naming.name (inputs), expected);
    // The second call meets names already given; a device must not find its own remembered name
    // taken.
    EXPECT_EQ (naming.name (inputs), expected) << "the same again";

    // A server name that is empty or repeats still gives unique names.
    const auto odd = naming.name ({ { "X", "" }, { "X", "" }, { "", "y" } });
    // Two devices with equal descriptions and no server name have nothing to tell them apart by,
    // so the test asks that their names differ, not how. The third has no description and is shown
    // by its server name.
    EXPECT_EQ (odd.size(), 3);
    EXPECT_NE (odd[0], odd[1]);
    EXPECT_EQ (odd[2], "y");
}

TEST (DeviceNaming, StoredNamesOfEveryVersionFindTheirDevice)
{
    // The positions expected in the table count in these lists: headsetA is at 1 in both and at 2
    // in reversed, headsetB the other way round.
    const std::vector<NamedDevice> both { speakers, headsetA, headsetB };
    const std::vector<NamedDevice> reversed { speakers, headsetB, headsetA };
    const std::vector<NamedDevice> onlyB { speakers, headsetB };
    const std::vector<NamedDevice> literal { speakers, headsetA, { "USB Headset (2)", "odd_one" } };
    DeviceNaming naming;
    const auto bothNames = naming.name (both);
    DeviceNaming again;
    const auto reversedNames = again.name (reversed);
    // A naming that had seen both headsets would still show headsetB with its suffix. This one
    // shows "USB Headset", so the suffixed name in the table cannot be found by a plain match with
    // the shown names.
    DeviceNaming other;
    const auto onlyBNames = other.name (onlyB);
    DeviceNaming third;
    const auto literalNames = third.name (literal);

    constexpr auto stored = DeviceNaming::Numbered::nthInListOrder;
    constexpr auto request = DeviceNaming::Numbered::asDescription;

    // With two headsets listed, a stored "(2)" means the second in the list and passes over the
    // preferred one; a requested "(2)" reads as the plain description, so the preferred one
    // decides. "(3)" does not match a count of two and also falls back to the description, while
    // "(1)" finds nothing.
    const struct
    {
        const char* what;
        juce::String name;
        // A reference, like shown below, so the lists and name arrays above must outlive the
        // table. The two must belong together, as a shown name is matched to its device by
        // position.
        const std::vector<NamedDevice>& devices;
        const juce::StringArray& shown;
        juce::StringArray preferred;
        DeviceNaming::Numbered numbered;
        int expected;
    } cases[] = {
        { "a shown name", bothNames[2], both, bothNames, {}, stored, 2 },
        { "a server name", headsetA.serverName, both, bothNames, {}, stored, 1 },
        { "a name given beside the other, now alone", "USB Headset (" + headsetB.serverName + ")", onlyB, onlyBNames, {}, stored, 1 },
        { "a plain description: the preferred one", "USB Headset", both, bothNames, { "nothing", headsetB.serverName }, stored, 2 },
        { "a plain description: else the first by server name", "USB Headset", both, bothNames, {}, stored, 1 },
        { "a stored second of two: the second listed, though the first is preferred", "USB Headset (2)", both, bothNames,
          { headsetA.serverName }, stored, 2 },
        { "a stored second of two listed the other way round", "USB Headset (2)", reversed, reversedNames,
          { headsetB.serverName }, stored, 2 },
        { "a requested second of two: the preferred one", "USB Headset (2)", both, bothNames, { headsetA.serverName }, request, 1 },
        { "a requested second of two: else the first by server name", "USB Headset (2)", reversed, reversedNames, {}, request, 2 },
        { "a stored third of two: the preferred one", "USB Headset (3)", both, bothNames, { headsetB.serverName }, stored, 2 },
        { "a stored third, one left", "USB Headset (3)", onlyB, onlyBNames, {}, stored, 1 },
        { "a stored second, one left", "USB Headset (2)", onlyB, onlyBNames, {}, stored, 1 },
        { "a device whose description reads so, stored", "USB Headset (2)", literal, literalNames, { headsetA.serverName }, stored, 2 },
        { "a device whose description reads so, requested", "USB Headset (2)", literal, literalNames, { headsetA.serverName }, request, 2 },
        { "not a number", "USB Headset (twin)", both, bothNames, {}, stored, -1 },
        { "not a second", "USB Headset (1)", both, bothNames, {}, stored, -1 },
        { "unknown", "HDMI", both, bothNames, {}, stored, -1 },
        { "empty", "", both, bothNames, {}, stored, -1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (DeviceNaming::resolve (c.name, c.devices, c.shown, c.preferred, c.numbered), c.expected);
    }
}
