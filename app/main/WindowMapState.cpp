/*
 * Asks the X server for a window's map state over a private connection, opened by the first query
 * and closed on destruction.
 */
#include "WindowMapState.h"

#include <X11/Xlib.h>

#include <cstdint>

WindowMapState::~WindowMapState()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

void* WindowMapState::connection()
{
    // Set even if opening fails, so a missing display is tried once.
    if (! opened)
    {
        opened = true;
        display = XOpenDisplay (nullptr);
    }

    return display;
}

WindowMapState::State WindowMapState::stateOf (void* nativeWindow)
{
    if (connection() == nullptr || nativeWindow == nullptr)
        return State::viewable;

    XWindowAttributes attributes {};
    // Zero means the query failed; the window then counts as viewable.
    if (XGetWindowAttributes (static_cast<Display*> (display), (Window) (std::uintptr_t) nativeWindow, &attributes) == 0)
        return State::viewable;

    switch (attributes.map_state)
    {
        case IsViewable:   return State::viewable;
        case IsUnviewable: return State::unviewable;
        default:           return State::unmapped;
    }
}
