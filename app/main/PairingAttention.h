#pragma once

#include "RemotePairing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Draws the user's eye to a phone's pairing request without taking the keyboard: while a
// request waits and the main window does not hold the X input focus, the window carries
// the urgency hint; it is cleared when the window is activated or no request waits any
// more. It looks again when the requests change, when the keyboard focus moves, and a few
// times a second while a request waits. Message thread.
class PairingAttention final : private juce::ChangeListener,
                               private juce::Timer,
                               private juce::FocusChangeListener
{
public:
    // window: the main window now, or null.
    PairingAttention (RemotePairing& pairing, std::function<juce::Component*()> window);
    ~PairingAttention() override;

    // Sets or clears the hint as the request and the window's focus are now.
    void update();

    // Whether the hint is set by this object now.
    bool isUrgent() const noexcept { return urgentWindow != nullptr; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }
    void timerCallback() override { update(); }
    void globalFocusChanged (juce::Component*) override { update(); }
    void clear();

    RemotePairing& pairing;
    std::function<juce::Component*()> window;
    void* urgentWindow = nullptr;   // the native window that carries the hint

    JUCE_DECLARE_NON_COPYABLE (PairingAttention)
};
