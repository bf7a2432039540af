#pragma once

// The urgency hint of a top-level X window (WM_HINTS, UrgencyHint): window managers and
// panels mark such a window for the user's attention without giving it the keyboard. Kept
// apart from JUCE's headers (Xlib's macros clash with them); it has its own connection to
// the display, opened on first use (errors on it reach the handler JUCE installed).
// Message thread.
class WindowUrgency
{
public:
    WindowUrgency() = default;
    ~WindowUrgency();

    // Sets or clears the hint, leaving the window's other hints as they are. False when
    // there is no display or no such window.
    bool set (void* nativeWindow, bool urgent);

    // Whether the window carries the hint now.
    bool isSet (void* nativeWindow);

private:
    void* connection();

    void* display = nullptr;
    bool opened = false;

    WindowUrgency (const WindowUrgency&) = delete;
    WindowUrgency& operator= (const WindowUrgency&) = delete;
};
