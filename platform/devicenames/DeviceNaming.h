#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <vector>

// One device of the sound server as the naming sees it.
struct NamedDevice
{
    juce::String description;   // what the server shows, e.g. "USB Headset"
    juce::String serverName;    // the server's key, e.g. "alsa_output.usb-...analog-stereo"
    bool fixedName = false;     // shown as its description whatever else is listed ("TavikStream")
};

// The names the program shows for the server's devices, one rule for the device types, the
// routing, the menus and the phone. A description no other listed device has is shown as it
// is. Devices that share one are told apart by their server name, which the server keeps for
// a device whatever order it lists them in: "USB Headset (alsa_output.usb-...)". A device keeps
// its name for as long as the program runs, so an unplug of one of two equal devices leaves
// the other's name (and the settings and routing that hold it) as it was; a device that
// comes with the description of one already listed gets the server name.
//
// Names stored by an earlier version still find their device: a plain description finds a
// device of that description, and so does "Description (2)", the name the second of two
// equal devices had when the order of the server's listing decided.
class DeviceNaming
{
public:
    // How resolve reads an earlier version's "Description (N)" where N devices of that
    // description are listed.
    enum class Numbered
    {
        // A stored name (the settings, a device type's stored state): the N-th of them in the
        // order the server lists them, the device the earlier version meant.
        nthInListOrder,
        // A request (the phone's): as the plain description.
        asDescription
    };

    // The shown name of each device, in their order. Thread-safe.
    juce::StringArray name (const std::vector<NamedDevice>& devices);

    // The position of the device that a name stands for, or -1: its shown name, its server
    // name, a name with its server name given while another device shared its description,
    // a plain description or an earlier version's "Description (N)" (a description that
    // itself ends so is taken as it stands). An "(N)" name with N devices of its description
    // listed is read as `numbered` says. Otherwise, where several devices fit, the first one
    // of `preferred` (server names, e.g. the output in use and the server's default) that
    // does is taken, else the first by server name. `devices` are in the server's order.
    static int resolve (const juce::String& name, const std::vector<NamedDevice>& devices,
                        const juce::StringArray& shownNames, const juce::StringArray& preferred,
                        Numbered numbered);

    // The one naming of the program's outputs, and of its inputs.
    static DeviceNaming& outputs();
    static DeviceNaming& inputs();

private:
    struct Given { juce::String description, shown; };

    std::mutex mutex;
    std::map<juce::String, Given> given;   // by server name: what each device was shown as
};
