/*
 * Edits one flag of a window's WM_HINTS over a private X connection, kept from first use until
 * destruction. Writing replaces the whole property, so set() fetches the existing hints first.
 */
#include "WindowUrgency.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

WindowUrgency::~WindowUrgency()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

void* WindowUrgency::connection()
{
    // A failed open is not retried.
    if (! opened)
    {
        opened = true;
        display = XOpenDisplay (nullptr);
    }

    return display;
}

bool WindowUrgency::set (void* nativeWindow, bool urgent)
{
    auto* x = static_cast<Display*> (connection());
    if (x == nullptr || nativeWindow == nullptr)
        return false;

    const auto window = (Window) (std::uintptr_t) nativeWindow;
    XWMHints* hints = XGetWMHints (x, window);
    const bool had = hints != nullptr;

    if (hints == nullptr)
        hints = XAllocWMHints();

    bool done = false;
    if (hints != nullptr)
    {
        // With no flags, none of the new structure's other fields count as given.
        if (! had)
            hints->flags = 0;
        // XUrgencyHint is 256: flags 3 become 259, and 3 again when cleared.
        if (urgent)
            hints->flags |= XUrgencyHint;
        else
            hints->flags &= ~XUrgencyHint;
        XSetWMHints (x, window, hints);
        XFree (hints);
        // XSetWMHints only queues its request; this waits until the server has processed it.
        XSync (x, False);
        done = true;
    }

    return done;
}

bool WindowUrgency::isSet (void* nativeWindow)
{
    auto* x = static_cast<Display*> (connection());
    if (x == nullptr || nativeWindow == nullptr)
        return false;

    XWMHints* hints = XGetWMHints (x, (Window) (std::uintptr_t) nativeWindow);

    if (hints == nullptr)
        return false;

    const bool urgent = (hints->flags & XUrgencyHint) != 0;
    XFree (hints);
    return urgent;
}
