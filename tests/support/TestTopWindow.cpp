/*
 * Puts a JUCE component on the desktop as a native X window and moves the input focus to it.
 * activate() waits by running the message loop, so that JUCE can handle the events that update its
 * own focus state.
 */
#include "TestTopWindow.h"

#include "MessageLoop.h"

#include <X11/Xlib.h>

TestTopWindow::TestTopWindow (Display* d, int x) : display (d)
{
    setBounds (x, 50, 800, 620);
    addToDesktop (0);
    setVisible (true);
}

TestTopWindow::~TestTopWindow()
{
    removeFromDesktop();
}

unsigned long TestTopWindow::handle() const
{
    return (unsigned long) (juce::pointer_sized_uint) getWindowHandle();
}

unsigned long TestTopWindow::focusedWindow (Display* display)
{
    Window window = 0;
    int revert = 0;
    XSync (display, False);
    XGetInputFocus (display, &window, &revert);
    return window;
}

bool TestTopWindow::activate()
{
    const auto viewable = [this]
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, (Window) handle(), &attributes) != 0 && attributes.map_state == IsViewable;
    };

    // X answers XSetInputFocus() with a BadMatch error for a window that is not viewable, so the
    // mapping has to be finished first.
    if (! MessageLoop::runUntil (viewable))
        return false;
    XSetInputFocus (display, (Window) handle(), RevertToParent, CurrentTime);
    XSync (display, False);
    return MessageLoop::runUntil ([this] { return getPeer() != nullptr && getPeer()->isFocused() && focusedWindow (display) == handle(); });
}
