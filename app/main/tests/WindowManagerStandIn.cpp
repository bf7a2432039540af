/*
 * Plays the window manager's part towards a window through an Xlib connection of its own, writing
 * the properties and mapping or unmapping directly. Both functions share that connection and give
 * up with false when it or the window is null. Each ends in XSync, so the X server has handled the
 * requests by the time it returns.
 */
#include "WindowManagerStandIn.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>

namespace
{
    // Opened before main, so before JUCE looks its atoms up; it stays open, so the atoms last.
    Display* const display = []
    {
        auto* d = XOpenDisplay (nullptr);
        if (d != nullptr)
        {
            XInternAtom (d, "WM_STATE", False);
            XInternAtom (d, "WM_CHANGE_STATE", False);
            XInternAtom (d, "_NET_FRAME_EXTENTS", False);
            XSync (d, False);
        }
        return d;
    }();
}

bool WindowManagerStandIn::setMinimised (void* nativeWindow, bool minimised)
{
    if (display == nullptr || nativeWindow == nullptr)
        return false;

    auto window = (Window) (std::uintptr_t) nativeWindow;
    auto state = XInternAtom (display, "WM_STATE", False);
    // For format 32 Xlib reads the data as an array of long, even where long has 64 bits, so int
    // elements would be misread.
    long data[2] = { minimised ? IconicState : NormalState, 0 };
    XChangeProperty (display, window, state, state, 32, PropModeReplace, (unsigned char*) data, 2);

    if (minimised)
        XUnmapWindow (display, window);
    else
        XMapWindow (display, window);

    XSync (display, False);
    return true;
}

bool WindowManagerStandIn::setFrameExtents (void* nativeWindow, int left, int right, int top, int bottom)
{
    if (display == nullptr || nativeWindow == nullptr)
        return false;

    auto window = (Window) (std::uintptr_t) nativeWindow;
    long data[4] = { left, right, top, bottom };
    XChangeProperty (display, window, XInternAtom (display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                     PropModeReplace, (unsigned char*) data, 4);
    XSync (display, False);
    return true;
}
