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
    if (! opened)
    {
        opened = true;
        display = XOpenDisplay (nullptr);
    }

    return display;
}

bool WindowMapState::isViewable (void* nativeWindow)
{
    if (connection() == nullptr || nativeWindow == nullptr)
        return true;

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (static_cast<Display*> (display), (Window) (std::uintptr_t) nativeWindow, &attributes) == 0)
        return true;

    return attributes.map_state == IsViewable;
}
