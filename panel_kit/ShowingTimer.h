#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Runs a component's timer only while the component shows: visible itself, every parent
// visible, and on a window that is not minimised. It follows the visibility of the
// component and of each parent, and the component's moves between windows, and starts or
// stops the timer as these change; a component that is hidden, taken off its window or
// under a minimised main window (whose content is hidden then) costs no wake-ups.
//
// The owner says whether it wants ticks at all (`setWanted`); the timer runs when it is
// wanted and the component shows. Message thread only.
class ShowingTimer final : private juce::ComponentMovementWatcher
{
public:
    ShowingTimer (juce::Component& component, juce::Timer& timer, int periodMs);
    ~ShowingTimer() override;

    void setWanted (bool shouldRun);
    bool isWanted() const noexcept { return wanted; }

    // Looks at the component again and starts or stops the timer to match.
    void update();

private:
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { update(); }
    void componentVisibilityChanged() override { update(); }

    juce::Component& component;
    juce::Timer& timer;
    const int periodMs;
    bool wanted = false;

    JUCE_DECLARE_NON_COPYABLE (ShowingTimer)
};

// Calls `changed` with true when the component starts to show and with false when it stops
// (by the same rules as ShowingTimer), so that what serves only a shown component (a
// tooltip window and its timer) is there only then. It looks once when made. Message
// thread only.
class WhileShowing final : private juce::ComponentMovementWatcher
{
public:
    WhileShowing (juce::Component& component, std::function<void (bool showing)> changed);

    // Looks at the component again and reports a change.
    void update();

private:
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { update(); }
    void componentVisibilityChanged() override { update(); }

    juce::Component& component;
    std::function<void (bool)> changed;
    bool showing = false;

    JUCE_DECLARE_NON_COPYABLE (WhileShowing)
};
