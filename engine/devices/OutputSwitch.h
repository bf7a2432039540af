#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class CDeviceManager;
class TavikHardwareDevice;

// Switches the device the program plays to, the one way for every caller: the settings
// page, the status icon, the remote and the routing's own recovery. The routing stays quiet
// while the device changes and is told the new output; an output that does not open gives
// the previous one back, and the failure is written to standard error here and handed to
// the caller. Whether an output at another rate than "TavikStream"'s is taken at once or
// first put to the user is the caller's policy, passed with each call. Message thread only.
class OutputSwitch
{
public:
    // What happens to an output whose rate differs from "TavikStream"'s: it is switched to at
    // once, or nothing changes and the answer is rateDiffers, so the caller can ask first.
    enum class RatePolicy { switchAtOnce, askFirst };

    struct Request
    {
        juce::String output;          // as its device type lists it; empty: the output in use
        juce::String typeName;        // empty: the current device type
        juce::String input;           // empty: the input in use
        int outputPair = -1;          // exactly this pair of channels (0: the first two); -1: the device's choice
        int inputPair = -1;
        double sampleRate = 0.0;      // 0: the rate in use
        bool closeFirst = false;      // the device in use is closed before the new one opens
    };

    enum class Outcome { switched, rateDiffers, failed };

    struct Result
    {
        Outcome outcome = Outcome::failed;
        juce::String error;           // why it failed (the previous device plays again)

        bool ok() const noexcept { return outcome == Outcome::switched; }
    };

    // routing and deviceList may be null; the list, when given, marks the output in use.
    OutputSwitch (juce::AudioDeviceManager& manager, TavikHardwareDevice* routing, CDeviceManager* deviceList = nullptr);

    Result apply (const Request& request, RatePolicy policy);

    // Whether the named output runs at another rate than "TavikStream"; false without the
    // routing or for an output the sound server does not know.
    bool rateDiffers (const juce::String& outputName) const;

private:
    juce::String open (const Request& request, const juce::AudioDeviceManager::AudioDeviceSetup& previous);

    juce::AudioDeviceManager& manager;
    TavikHardwareDevice* routing;
    CDeviceManager* deviceList;
};
