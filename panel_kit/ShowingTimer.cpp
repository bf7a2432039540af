/*
 * Both watchers turn visibility and window callbacks into a fresh isShowing check, and act on its
 * result rather than on the event.
 */
#include "ShowingTimer.h"

ShowingTimer::ShowingTimer (juce::Component& c, juce::Timer& t, int period)
    : juce::ComponentMovementWatcher (&c), component (c), timer (t), periodMs (period)
{
}

ShowingTimer::~ShowingTimer()
{
    timer.stopTimer();
}

void ShowingTimer::setWanted (bool shouldRun)
{
    wanted = shouldRun;
    update();
}

void ShowingTimer::update()
{
    const bool run = wanted && component.isShowing();

    // A running timer is left alone, since startTimer would begin its countdown again.
    if (run && ! timer.isTimerRunning())
        timer.startTimer (periodMs);
    else if (! run)
        timer.stopTimer();
}

WhileShowing::WhileShowing (juce::Component& c, std::function<void (bool)> f)
    : juce::ComponentMovementWatcher (&c), component (c), changed (std::move (f))
{
    update();
}

void WhileShowing::update()
{
    const bool now = component.isShowing();
    if (now == showing)
        return;

    // Stored before the call, so an update made from inside changed returns early.
    showing = now;
    if (changed)
        changed (showing);
}
