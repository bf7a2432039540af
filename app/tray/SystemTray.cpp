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
    if (auto* x = static_cast<Display*> (display))
    {
        const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (x));
        selectionAtom = XInternAtom (x, name.c_str(), False);
        managerAtom = XInternAtom (x, "MANAGER", False);
        // A new tray's announcement goes to the root window's structure listeners; asking
        // for it before anyone asks whether a tray runs leaves no moment unwatched.
        XSelectInput (x, DefaultRootWindow (x), StructureNotifyMask);
        XFlush (x);
    }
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

    return XGetSelectionOwner (x, selectionAtom) != None;
}

int SystemTray::connectionFd() const
{
    return display != nullptr ? ConnectionNumber (static_cast<Display*> (display)) : -1;
}

bool SystemTray::trayAnnounced()
{
    auto* x = static_cast<Display*> (display);
    bool announced = false;

    if (x == nullptr)
        return false;

    // What the connection has read and what waits on its socket, without blocking.
    while (XEventsQueued (x, QueuedAfterReading) > 0)
    {
        XEvent event {};
        XNextEvent (x, &event);
        if (event.type == ClientMessage && event.xclient.message_type == managerAtom && event.xclient.format == 32
            && (unsigned long) event.xclient.data.l[1] == selectionAtom
            && (unsigned long) event.xclient.data.l[2] != dockedIn)
            announced = true;
    }

    return announced;
}

bool SystemTray::wantsOpaqueIcons()
{
    auto* x = static_cast<Display*> (display);

    if (x == nullptr)
        return false;

    const auto owner = XGetSelectionOwner (x, selectionAtom);

    if (owner == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    VisualID visual = 0;

    if (XGetWindowProperty (x, owner, XInternAtom (x, "_NET_SYSTEM_TRAY_VISUAL", False), 0, 1, False, XA_VISUALID,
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

    const auto owner = XGetSelectionOwner (x, selectionAtom);

    if (owner == None)
        return false;

    askForSize (windowHandle, size);
    setEmbedInfo (window, false);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = owner;
    event.xclient.message_type = XInternAtom (x, "_NET_SYSTEM_TRAY_OPCODE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 0;   // SYSTEM_TRAY_REQUEST_DOCK
    event.xclient.data.l[2] = (long) window;
    XSendEvent (x, owner, False, NoEventMask, &event);
    XSync (x, False);
    dockedIn = owner;
    return true;
}

void SystemTray::showDocked (void* windowHandle)
{
    const auto window = (Window) reinterpret_cast<uintptr_t> (windowHandle);

    if (display != nullptr && window != 0)
        setEmbedInfo (window, true);
}

// XEmbed's client information: protocol version 0, and whether the embedder is to map the
// window (XEMBED_MAPPED). Sent at once, so it is in place before anything JUCE asks next.
void SystemTray::setEmbedInfo (unsigned long window, bool mapped)
{
    auto* x = static_cast<Display*> (display);
    const long info[] = { 0, mapped ? 1 : 0 };
    const auto atom = XInternAtom (x, "_XEMBED_INFO", False);
    XChangeProperty (x, (Window) window, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (info), 2);
    XSync (x, False);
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

SystemTray::Area SystemTray::screenAreaOf (void* windowHandle)
{
    auto* x = static_cast<Display*> (display);
    const auto window = (Window) reinterpret_cast<uintptr_t> (windowHandle);
    XWindowAttributes attributes {};
    Area area;
    Window child = 0;

    if (x == nullptr || window == 0 || XGetWindowAttributes (x, window, &attributes) == 0
        || XTranslateCoordinates (x, window, attributes.root, 0, 0, &area.x, &area.y, &child) == 0)
        return {};

    area.width = attributes.width;
    area.height = attributes.height;
    return area;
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
