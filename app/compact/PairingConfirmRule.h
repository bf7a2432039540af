#pragma once

#include <memory>

// The time source of the pairing page's confirmation rule: milliseconds on a monotonic
// clock. The program uses the system's; tests drive one of their own.
class PairingClock
{
public:
    virtual ~PairingClock() = default;
    virtual double nowMs() const = 0;

    // The system's monotonic clock.
    static const PairingClock& system();
};

// A confirmation of a phone's code (Return in the code field, a click on Pair, the fourth
// character typed) counts only when the user had time to read the code where he confirms
// it: at least readingTimeMs after both the code was shown in the field and the field took
// the keyboard focus in the active window. A new code, or the field taking the focus
// again, starts the time again; the field losing the focus stops it. So no key the user was
// already pressing when a request came, in the program or in the page, pairs the phone
// that asked. Message thread.
class PairingConfirmRule
{
public:
    static constexpr double readingTimeMs = 1000.0;

    explicit PairingConfirmRule (const PairingClock& clock) : clock (clock) {}

    void codeShown() { shownAt = clock.nowMs(); }
    void fieldFocused() { focusedAt = clock.nowMs(); }
    void fieldLeft() { focusedAt = never; }

    // Whether a confirmation made now counts.
    bool allows() const
    {
        if (shownAt == never || focusedAt == never)
            return false;
        const double since = shownAt > focusedAt ? shownAt : focusedAt;
        return clock.nowMs() - since >= readingTimeMs;
    }

private:
    static constexpr double never = -1.0e300;
    const PairingClock& clock;
    double shownAt = never, focusedAt = never;
};

// What the user set on the pairing page: where the keyboard focus is. The page's owner
// keeps it while the page shows, so that a page made anew (as a phone's first request makes
// it) puts the focus back where the user left it, and never in the code field unless the
// user had brought it there. Message thread.
struct PairingPageMemory
{
    enum class Focus
    {
        none,          // the page has not had the focus
        page,          // the page itself (so after a Disconnect)
        field,
        decline,
        disconnect1,
        disconnect2
    };

    Focus focus = Focus::none;
};
