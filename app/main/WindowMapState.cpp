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

bool WindowMapState::announceGeometry (void* nativeWindow, int expectedX, int expectedY, bool evenElsewhere)
{
    auto* d = static_cast<Display*> (connection());
    if (d == nullptr || nativeWindow == nullptr)
        return false;

    const auto window = (Window) (std::uintptr_t) nativeWindow;
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry (d, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return false;
    XTranslateCoordinates (d, window, root, 0, 0, &x, &y, &child);

    // A window manager that animates minimising and restoring moves the frame through the
    // screen meanwhile; what JUCE read then would be where the window goes back to.
    if (! evenElsewhere && (x != expectedX || y != expectedY))
        return false;

    XEvent event {};
    auto& configure = event.xconfigure;
    configure.type = ConfigureNotify;
    configure.display = d;
    configure.event = window;
    configure.window = window;
    configure.x = x;
    configure.y = y;
    configure.width = (int) width;
    configure.height = (int) height;
    configure.border_width = (int) border;
    configure.above = None;   // not a restacking: JUCE takes no "brought to front" from it
    configure.override_redirect = False;
    XSendEvent (d, window, False, StructureNotifyMask, &event);
    XFlush (d);
    return true;
}
