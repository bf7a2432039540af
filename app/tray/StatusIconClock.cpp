#include "StatusIconClock.h"

#include "DisplayRates.h"
#include "SystemTray.h"

namespace
{
    constexpr int lookMs = 500;
    // A clock that ticks faster than this between two looks runs at the display's rate.
    constexpr double fastAboveHz = 2.0 * StatusIconClock::rateHz;
    // After the displays were lowered, a tick this long after the one before (or after the
    // lowering) is one of the slow clock: a clock at a display's rate ticks every 17 ms or less.
    constexpr double slowGapMs = 0.6 * 1000.0 / StatusIconClock::rateHz;
    // The displays are given back after this at the most, taken or not.
    constexpr int lowerAtMostMs = 400;
    constexpr double maxBackOffMs = 60000.0;

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // JUCE restarts a window's clock only where the rate it reads, in Hz, differs from the
    // clock's interval in milliseconds (it compares the two): a clock at 100 Hz (10 ms) is
    // left as it is when it reads 10 Hz. The slow rate is one that differs from the interval
    // of every display's own rate (100 Hz where it names none); the two rates offered clash
    // with displays of 77 to 83 Hz and of 84 to 90 Hz, so one of them always fits.
    double slowRateFor (const juce::Array<juce::Displays::Display>& displays)
    {
        for (const auto rate : { StatusIconClock::rateHz, StatusIconClock::rateHz - 1.0 })
        {
            bool clashes = false;
            for (auto& display : displays)
            {
                const auto own = juce::roundToInt (display.verticalFrequencyHz.value_or (0.0));
                clashes = clashes || 1000 / (own != 0 ? own : 100) == juce::roundToInt (rate);
            }
            if (! clashes)
                return rate;
        }
        return StatusIconClock::rateHz;
    }
}

StatusIconClock::StatusIconClock (juce::Component& c, SystemTray& t)
    : icon (c), tray (t), counter (&c, [this] { tick(); })
{
}

StatusIconClock::~StatusIconClock()
{
    setRunning (false);
}

void StatusIconClock::setRunning (bool shouldRun)
{
    if (shouldRun == running)
        return;

    running = shouldRun;
    if (! running)
    {
        stopLowering();
        stopTimer();
        return;
    }

    failures = 0;
    nextTryMs = 0.0;
    lookedAtMs = nowMs();
    ticksAtLook = ticks;
    startTimer (lookMs);
    slowAgain();
}

void StatusIconClock::holdBack (bool shouldHoldBack)
{
    heldBack = shouldHoldBack;

    if (heldBack)
    {
        stopLowering();
        // Whoever lowered them, the window about to open reads the displays' own rates.
        DisplayRates::restore();
        if (running)
            startTimer (lookMs);
    }
}

bool StatusIconClock::mayLower() const
{
    if (! running || heldBack || lowering || nowMs() < nextTryMs || icon.getPeer() == nullptr
        || DisplayRates::areLowered())
        return false;

    // A shown window reads its geometry (and with it the display's rate) whenever the window
    // manager configures it.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* other = desktop.getComponent (i); other != &icon && other->isShowing())
            return false;

    return true;
}

void StatusIconClock::slowAgain()
{
    if (! mayLower())
        return;

    DisplayRates::lower (slowRateFor (juce::Desktop::getInstance().getDisplays().displays));
    if (! tray.announceGeometry (icon.getPeer()->getNativeHandle()))
    {
        DisplayRates::restore();
        return;
    }

    lowering = true;
    loweredAtMs = nowMs();
    startTimer (lowerAtMostMs);
}

void StatusIconClock::tick()
{
    ++ticks;
    const auto now = nowMs();

    if (lowering && now - juce::jmax (lastTickMs, loweredAtMs) >= slowGapMs)
        finishLowering (true);

    lastTickMs = now;
}

void StatusIconClock::stopLowering()
{
    if (! lowering)
        return;

    lowering = false;
    DisplayRates::restore();
}

void StatusIconClock::finishLowering (bool taken)
{
    stopLowering();

    // The icon reads its geometry only when told: one that did not take the slow rate is told
    // again after a growing pause, not at every look.
    failures = taken ? 0 : failures + 1;
    nextTryMs = taken ? 0.0 : nowMs() + juce::jmin (maxBackOffMs, 1000.0 * (1 << juce::jmin (failures, 6)));

    lookedAtMs = nowMs();
    ticksAtLook = ticks;
    if (running)
        startTimer (lookMs);
}

void StatusIconClock::look()
{
    const auto now = nowMs();
    const auto elapsed = now - lookedAtMs;
    if (elapsed < 0.8 * lookMs)
        return;

    const auto rate = (ticks - ticksAtLook) * 1000.0 / elapsed;
    lookedAtMs = now;
    ticksAtLook = ticks;

    if (rate > fastAboveHz)
        slowAgain();
}

void StatusIconClock::timerCallback()
{
    if (lowering)
        finishLowering (false);
    else
        look();
}
