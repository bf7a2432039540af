#include "RepaintClock.h"

#include "DisplayRates.h"
#include "WindowMapState.h"

namespace
{
    // How long after a change the clock's ticks are judged: a clock at the display's rate
    // ticks many times in it, a slowed one at most once.
    constexpr juce::uint32 judgeAfterMs = 400;
    constexpr int slowTicksAtMost = 2;

    // While a window manager moves the window through an animation, it is told again this
    // often, this many times.
    constexpr int tryAgainMs = 40;
    constexpr int maxTries = 25;
}

RepaintClock::RepaintClock (juce::Component& w, WindowMapState& system)
    : window (w), windowSystem (system), counter (&w, [this] { ++ticks; })
{
}

RepaintClock::~RepaintClock()
{
    restoreDisplays();
}

void RepaintClock::setHidden (bool shouldBeHidden)
{
    if (! shouldBeHidden)
        everShown = true;

    // Before it first shows, the window is only not mapped yet: its clock is left alone.
    if (shouldBeHidden == hidden || ! everShown)
        return;

    hidden = shouldBeHidden;
    if (hidden)
        slowDisplays();
    else
        restoreDisplays();
    startTelling();
}

void RepaintClock::check()
{
    if (! everShown || isTimerRunning() || juce::Time::getMillisecondCounter() - actionTime < judgeAfterMs)
        return;

    const bool slow = ticks - ticksAtAction <= slowTicksAtMost;

    if (hidden == slow)
    {
        // As wanted. Hidden, the window has taken the slow rate: every other window takes
        // the display's own again.
        restoreDisplays();
        judged();
        return;
    }

    if (hidden)
        slowDisplays();
    else
        restoreDisplays();
    startTelling();
}

void RepaintClock::startTelling()
{
    tries = 0;
    timerCallback();
}

void RepaintClock::timerCallback()
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
    {
        stopTimer();
        return;
    }

    const auto place = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds().getTopLeft());
    const bool anyway = ! hidden && tries >= maxTries;

    if (windowSystem.announceGeometry (peer->getNativeHandle(), place.x, place.y, anyway) || ++tries > maxTries)
    {
        // Told, or (hidden) left to the next look.
        stopTimer();
        judged();
        return;
    }

    if (! isTimerRunning())
        startTimer (tryAgainMs);
}

void RepaintClock::judged()
{
    ticksAtAction = ticks;
    actionTime = juce::Time::getMillisecondCounter();
}

void RepaintClock::slowDisplays()
{
    DisplayRates::lower (hiddenRateHz);
    slowed = true;
}

// A window that shows must read the displays' own rates, whoever lowered them (this clock or
// the status icon's); while it is hidden, the clock gives back only what it lowered itself.
void RepaintClock::restoreDisplays()
{
    if (slowed || ! hidden)
        DisplayRates::restore();
    slowed = false;
}
