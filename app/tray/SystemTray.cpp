#include "SystemTray.h"

#include "Log.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>

#include <atomic>
#include <string>

namespace
{
    std::atomic<int> errors { 0 };

    int reportError (Display* display, XErrorEvent* event)
    {
        // Expected, and so not reported: JUCE asks for window properties by atoms that exist
        // only where a window manager or a desktop made them, and is answered BadAtom.
        if (event->error_code == BadAtom)
            return 0;

        // Only the first few: a vanished tray can cause a burst of them.
        if (errors.fetch_add (1) < 5)
        {
            char text[128] = {};
            XGetErrorText (display, event->error_code, text, (int) sizeof (text));
            velmor::logLine ("Velmor Lumo+: X error ignored: %s (request %d)", text, (int) event->request_code);
        }

        return 0;
    }
}

SystemTray::SystemTray()
    : display (XOpenDisplay (nullptr))
{
}

SystemTray::~SystemTray()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool SystemTray::isRunning()
{
    auto* x = static_cast<Display*> (display);

    if (x == nullptr)
        return false;

    const auto selection = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (x));
    const auto atom = XInternAtom (x, selection.c_str(), False);
    return XGetSelectionOwner (x, atom) != None;
}

bool SystemTray::wantsOpaqueIcons()
{
    auto* x = static_cast<Display*> (display);

    if (x == nullptr)
        return false;

    const auto selection = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (x));
    const auto manager = XGetSelectionOwner (x, XInternAtom (x, selection.c_str(), False));

    if (manager == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    VisualID visual = 0;

    if (XGetWindowProperty (x, manager, XInternAtom (x, "_NET_SYSTEM_TRAY_VISUAL", False), 0, 1, False, XA_VISUALID,
                            &type, &format, &count, &after, &data) == Success
        && data != nullptr && type == XA_VISUALID && format == 32 && count == 1)
        visual = (VisualID) *reinterpret_cast<unsigned long*> (data);

    if (data != nullptr)
        XFree (data);

    if (visual == 0)
        return false;

    XVisualInfo wanted {};
    wanted.visualid = visual;
    int found = 0;
    auto* info = XGetVisualInfo (x, VisualIDMask, &wanted, &found);
    const bool opaque = info != nullptr && found > 0 && info->depth != 32;

    if (info != nullptr)
        XFree (info);

    return opaque;
}

bool SystemTray::dock (void* windowHandle, int size)
{
    auto* x = static_cast<Display*> (display);
    const auto window = (Window) reinterpret_cast<uintptr_t> (windowHandle);

    if (x == nullptr || window == 0)
        return false;

    const auto selection = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (x));
    const auto manager = XGetSelectionOwner (x, XInternAtom (x, selection.c_str(), False));

    if (manager == None)
        return false;

    askForSize (windowHandle, size);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = manager;
    event.xclient.message_type = XInternAtom (x, "_NET_SYSTEM_TRAY_OPCODE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 0;   // SYSTEM_TRAY_REQUEST_DOCK
    event.xclient.data.l[2] = (long) window;
    XSendEvent (x, manager, False, NoEventMask, &event);
    XSync (x, False);
    return true;
}

void SystemTray::askForSize (void* windowHandle, int size)
{
    auto* x = static_cast<Display*> (display);
    const auto window = (Window) reinterpret_cast<uintptr_t> (windowHandle);

    if (x == nullptr || window == 0)
        return;

    XSizeHints hints {};
    long supplied = 0;
    XGetWMNormalHints (x, window, &hints, &supplied);

    if ((hints.flags & PMinSize) != 0 && hints.min_width == size && hints.min_height == size)
        return;

    hints.flags |= PMinSize;
    hints.min_width = size;
    hints.min_height = size;
    XSetWMNormalHints (x, window, &hints);
    XSync (x, False);
}

bool SystemTray::holds (void* windowHandle)
{
    auto* x = static_cast<Display*> (display);
    const auto window = (Window) reinterpret_cast<uintptr_t> (windowHandle);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (x == nullptr || window == 0 || XQueryTree (x, window, &root, &parent, &children, &count) == 0)
        return false;

    if (children != nullptr)
        XFree (children);

    return parent != 0 && parent != root;
}

int SystemTray::widthOf (void* windowHandle)
{
    auto* x = static_cast<Display*> (display);
    const auto window = (Window) reinterpret_cast<uintptr_t> (windowHandle);
    XWindowAttributes attributes {};

    if (x == nullptr || window == 0 || XGetWindowAttributes (x, window, &attributes) == 0)
        return 0;

    return attributes.width;
}

bool SystemTray::announceGeometry (void* windowHandle)
{
    auto* x = static_cast<Display*> (display);
    const auto window = (Window) reinterpret_cast<uintptr_t> (windowHandle);
    Window root = 0;
    int left = 0, top = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;

    if (x == nullptr || window == 0 || XGetGeometry (x, window, &root, &left, &top, &width, &height, &border, &depth) == 0)
        return false;

    XEvent event {};
    auto& gravity = event.xgravity;
    gravity.type = GravityNotify;
    gravity.display = x;
    gravity.event = window;
    gravity.window = window;
    gravity.x = left;
    gravity.y = top;
    // With no event mask, the X server hands the event to the window's creator alone.
    const bool sent = XSendEvent (x, window, False, NoEventMask, &event) != 0;
    XFlush (x);
    return sent;
}

void SystemTray::installErrorHandler()
{
    static const bool installed = [] { XSetErrorHandler (reportError); return true; }();
    (void) installed;
}

int SystemTray::errorCount()
{
    return errors.load();
}
