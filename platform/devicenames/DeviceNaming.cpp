/*
 * Gives each device in a list a distinct name to show, and finds a device again from a name.
 * Naming fills the slots in three passes and remembers the results by server name, so a device
 * keeps its name while others come and go. Resolving uses only its arguments, trying exact matches
 * before looser ones. The mutex guards the remembered names, which each naming call reads and then
 * updates.
 */
#include "DeviceNaming.h"

#include <algorithm>

juce::StringArray DeviceNaming::name (const std::vector<NamedDevice>& devices)
{
    const std::lock_guard<std::mutex> lock (mutex);
    juce::StringArray shown;

    // An empty string marks a slot as not yet named; filling them all first also lets set address
    // a slot by device index.
    for (size_t i = 0; i < devices.size(); ++i)
        shown.add ({});

    auto taken = [&] (const juce::String& candidate) { return shown.contains (candidate); };
    auto sharesDescription = [&] (size_t i)
    {
        for (size_t j = 0; j < devices.size(); ++j)
            if (j != i && devices[j].description == devices[i].description)
                return true;
        return false;
    };

    // Fixed names first, then the names devices already had, then the new ones.
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].fixedName)
            shown.set ((int) i, devices[i].description);

    for (size_t i = 0; i < devices.size(); ++i)
    {
        if (devices[i].fixedName)
            continue;

        auto before = given.find (devices[i].serverName);

        // An old name is reused only while the description is unchanged and no earlier slot has
        // it. If "Speakers (a)" and "Speakers (b)" were given and b leaves, the first stays
        // "Speakers (a)" and does not shrink to "Speakers".
        if (before != given.end() && before->second.description == devices[i].description && ! taken (before->second.shown))
            shown.set ((int) i, before->second.shown);
    }

    for (size_t i = 0; i < devices.size(); ++i)
    {
        if (shown[(int) i].isNotEmpty())
            continue;

        const auto& device = devices[i];
        const auto description = device.description.isNotEmpty() ? device.description : device.serverName;
        auto candidate = description;

        // Two new devices that share a description both get the suffix. A newcomer beside a device
        // already shown as plain "Speakers" gets it alone.
        if (sharesDescription (i) || taken (candidate))
            candidate = description + " (" + device.serverName + ")";

        // Only a description that itself reads like another device's name gets here.
        for (int n = 2; taken (candidate); ++n)
            candidate = description + " (" + device.serverName + " " + juce::String (n) + ")";

        // Stored at once, so that taken sees it for the devices still to come.
        shown.set ((int) i, candidate);
    }

    // Entries of devices missing from this list stay, so a device that returns gets its old name
    // if it is free.
    for (size_t i = 0; i < devices.size(); ++i)
        if (! devices[i].fixedName)
            given[devices[i].serverName] = { devices[i].description, shown[(int) i] };

    return shown;
}

// Returns an index into devices, or -1 when nothing fits. shownNames must run parallel to devices.
int DeviceNaming::resolve (const juce::String& name, const std::vector<NamedDevice>& devices,
                           const juce::StringArray& shownNames, const juce::StringArray& preferred, Numbered numbered)
{
    if (name.isEmpty())
        return -1;

    for (size_t i = 0; i < devices.size(); ++i)
        if (shownNames[(int) i] == name)
            return (int) i;

    // The long form is accepted even when the device is currently shown by its plain description.
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].serverName == name || devices[i].description + " (" + devices[i].serverName + ")" == name)
            return (int) i;

    // A description, or an earlier version's "Description (N)" with N from 2 on.
    auto description = name;
    int position = 0;

    if (name.endsWithChar (')') && name.containsChar ('('))
    {
        const auto open = name.lastIndexOf (" (");
        const auto number = name.substring (open + 2, name.length() - 1);

        // For "Speakers (2)" open is 8 and number is "2". An empty number reads as 0 and is
        // refused, and six digits always fit an int.
        if (open > 0 && number.containsOnly ("0123456789") && number.length() <= 6 && number.getIntValue() >= 2)
        {
            bool plainExists = false;

            // A device whose real description ends in a number in brackets takes precedence over
            // reading it as a position.
            for (auto& device : devices)
                plainExists = plainExists || device.description == name;

            if (! plainExists)
            {
                description = name.substring (0, open);
                position = number.getIntValue();
            }
        }
    }

    std::vector<int> fits;

    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].description == description)
            fits.push_back ((int) i);

    if (fits.empty())
        return -1;

    // Positions count from 1; one beyond the matches falls through to the choices below.
    if (numbered == Numbered::nthInListOrder && position > 0 && (size_t) position <= fits.size())
        return fits[(size_t) position - 1];

    // The outer loop follows the preferences, so their order decides and not that of the devices.
    for (auto& wanted : preferred)
        for (auto i : fits)
            if (wanted.isNotEmpty() && devices[(size_t) i].serverName == wanted)
                return i;

    // The smallest server name makes the choice independent of the order in which devices are
    // listed.
    return *std::min_element (fits.begin(), fits.end(), [&] (int a, int b)
                              { return devices[(size_t) a].serverName < devices[(size_t) b].serverName; });
}

// Built at the first call and shared by all callers. Inputs have an object of their own, so a
// server name may carry a different remembered name in each.
DeviceNaming& DeviceNaming::outputs()
{
    static DeviceNaming naming;
    return naming;
}

DeviceNaming& DeviceNaming::inputs()
{
    static DeviceNaming naming;
    return naming;
}
