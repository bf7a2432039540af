#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Xlib's own declaration, so that users need not see Xlib's macros.
typedef struct _XDisplay Display;

// A top-level window of a test's own on the test display (TestDisplay.h), 800 x 620 at
// (x, 50), and the user (or a window manager) giving it the X input focus. Message thread.
class TestTopWindow final : public juce::Component
{
public:
    TestTopWindow (Display* display, int x);
    ~TestTopWindow() override;

    // The native window.
    unsigned long handle() const;

    // Gives the window the X input focus, as a click or a window manager does; true once
    // the X server and JUCE both have it so.
    bool activate();

    // The window that holds the X input focus now.
    static unsigned long focusedWindow (Display* display);

private:
    Display* display;
};
