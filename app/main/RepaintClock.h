#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class WindowMapState;

// JUCE gives every window a repaint clock: a timer at the display's refresh rate (100 Hz
// where the display names none) that hands out the window's pending repaints, and it runs
// as long as the window exists, minimised or not; with nothing else awake it is most of
// what an idle program costs. This slows the main window's clock to a tick a second while
// the window cannot be seen, and brings it back to the display's rate when it shows again.
//
// JUCE reads the clock's rate from the window's display whenever it reads the window's
// geometry: the clock is slowed by lowering the displays' rate and having the window read
// its geometry (`WindowMapState::announceGeometry`), and the displays get their own rates
// back as soon as the window has taken the slow one, so any other window (the status
// icon's menu, a dialog) keeps the display's rate. `DisplayRates` keeps their own rates, for
// this clock and the status icon's, which lowers them too: a window that shows gives them
// back whoever lowered them. The window is told only where it stands still: a window
// manager that animates minimising and restoring moves it meanwhile, and JUCE would keep
// what it read then as the window's place (for a shown window it tries for a second, then
// tells it anyway). The clock's ticks are counted, and the window's regular
// look (`check`) repeats what did not take: a window that shows while its clock still
// crawls is told again, and so is a hidden one whose clock still races. Message thread only.
class RepaintClock : private juce::Timer
{
public:
    static constexpr double hiddenRateHz = 1.0;

    RepaintClock (juce::Component& window, WindowMapState& windowSystem);
    ~RepaintClock();

    // The window was hidden (minimised, unmapped) or shown again.
    void setHidden (bool hidden);

    // The window's regular look: repeats what did not take (see the class comment).
    void check();

    // Ticks of the window's clock so far (tests).
    int getTicks() const noexcept { return ticks; }

private:
    void slowDisplays();
    void restoreDisplays();
    void startTelling();
    void timerCallback() override;
    void judged();

    juce::Component& window;
    WindowMapState& windowSystem;
    juce::VBlankAttachment counter;
    int ticks = 0;
    int ticksAtAction = 0;
    juce::uint32 actionTime = 0;
    bool hidden = false;
    bool everShown = false;
    bool slowed = false;   // the displays were lowered by this clock
    int tries = 0;   // of telling the window, while a timer tries again

    JUCE_DECLARE_NON_COPYABLE (RepaintClock)
};
