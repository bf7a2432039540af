#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SystemTray;

// The status icon's repaint clock. JUCE gives every window a timer at its display's refresh
// rate (100 Hz where the display names none) that hands out its pending repaints, and reads
// the rate again whenever a docked icon reads its geometry: when the tray embeds or moves it,
// when the pointer comes into it and when a button is released over it. The icon is a still
// picture: its clock is slowed to `rateHz` by lowering the displays' rates (DisplayRates),
// having the icon read its geometry once more (SystemTray::announceGeometry), and giving the
// displays back their own rates at the first tick at the slow rate. Every other window of the
// program must keep the display's rate, so the displays are lowered only while no other one
// shows (the main window shown, a menu, a dialog); the icon's clock may run at the display's
// rate meanwhile. A look twice a second counts the ticks and slows a clock found running fast
// again. Message thread only.
class StatusIconClock final : private juce::Timer
{
public:
    // Twelve ticks a second (eleven beside a display of 77 to 83 Hz, see the .cpp): the clock
    // hands out the icon's repaints, so a tray that uncovers or redraws its icons has this one
    // drawn again within about 90 ms, a pause a person barely sees, for an eighth of the
    // wake-ups of a clock at 100 Hz.
    static constexpr double rateHz = 12.0;

    StatusIconClock (juce::Component& icon, SystemTray& tray);
    ~StatusIconClock() override;

    // The icon is docked and shown (the clock is looked after), or not.
    void setRunning (bool shouldRun);

    // The icon may have read its geometry again: its clock is slowed again at once where the
    // displays may be lowered now, else by a later look that finds it fast.
    void slowAgain();

    // While held back (a menu of the icon's is about to open or is open), the displays are
    // not lowered, and holding back gives them their own rates at once.
    void holdBack (bool shouldHoldBack);

private:
    bool mayLower() const;
    void stopLowering();
    void finishLowering (bool taken);
    void look();
    void tick();
    void timerCallback() override;

    juce::Component& icon;
    SystemTray& tray;
    juce::VBlankAttachment counter;
    int ticks = 0;
    double lastTickMs = 0.0;
    bool running = false;
    bool heldBack = false;
    bool lowering = false;
    double loweredAtMs = 0.0;
    int ticksAtLook = 0;
    double lookedAtMs = 0.0;
    int failures = 0;           // slowings in a row that did not take
    double nextTryMs = 0.0;     // after failures, not before this

    JUCE_DECLARE_NON_COPYABLE (StatusIconClock)
};
