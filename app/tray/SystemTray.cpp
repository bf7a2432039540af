/*
 * Asks about the tray and docks over JUCE's connection, and listens for new trays on a second one,
 * opened in the constructor and closed in the destructor. The selection's owner is looked up
 * afresh by each call that needs the tray, so a tray that was replaced is not addressed by an old
 * window; `dockedIn` is kept only to tell a new tray from the one already asked. The calls build
 * on each other: `dock` sends the request, `holds` tells whether the tray took the window, and
 * `showDocked` then lets it be mapped. Without a display the atoms stay 0 and the calls answer
 * false, 0 or an empty area.
 */
#include "SystemTray.h"

#include "XConnection.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>

#include <string>

namespace
{
    // A window's number travels in JUCE's pointer-sized handle. A null handle becomes 0, which the
    // callers take for no window.
    Window windowOf (void* handle) { return (Window) reinterpret_cast<std::uintptr_t> (handle); }
}

SystemTray::SystemTray()
    : watch (XOpenDisplay (nullptr))
{
    if (auto* x = static_cast<Display*> (watch))
    {
        // Atoms are the server's, the same on every connection.
        const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (x));
        // Interned with False, the name gets an atom even where no tray has ever run, so 0 is left
        // to mean that there is no display. On screen 0 the name is "_NET_SYSTEM_TRAY_S0".
        selectionAtom = XInternAtom (x, name.c_str(), False);
        managerAtom = XInternAtom (x, "MANAGER", False);
        // A new tray's announcement goes to the root window's structure listeners; asking
        // for it before anyone asks whether a tray runs leaves no moment unwatched.
        XSelectInput (x, DefaultRootWindow (x), StructureNotifyMask);
        // Xlib only buffers the request, and the queue check in `trayAnnounced` reads without
        // flushing, so it has to be sent here.
        XFlush (x);
    }
}

SystemTray::~SystemTray()
{
    if (watch != nullptr)
        XCloseDisplay (static_cast<Display*> (watch));
}

bool SystemTray::isRunning()
{
    XConnection::Use use;

    if (! use || selectionAtom == 0)
        return false;

    return XGetSelectionOwner (static_cast<Display*> (use.display()), selectionAtom) != None;
}

int SystemTray::connectionFd() const
{
    return watch != nullptr ? ConnectionNumber (static_cast<Display*> (watch)) : -1;
}

bool SystemTray::trayAnnounced()
{
    auto* x = static_cast<Display*> (watch);
    bool announced = false;

    if (x == nullptr)
        return false;

    // What the connection has read and what waits on its socket, without blocking.
    while (XEventsQueued (x, QueuedAfterReading) > 0)
    {
        XEvent event {};
        XNextEvent (x, &event);
        // In the announcement l[1] is the selection taken and l[2] its new owner. A message about
        // another selection is dropped, and so is one from the tray the icon was handed to
        // already: a tray that starts, gets the icon and is read about afterwards must not cause a
        // second docking. Before the first docking `dockedIn` is 0 and any owner counts. The loop
        // runs on after a match, to empty the queue.
        if (event.type == ClientMessage && event.xclient.message_type == managerAtom && event.xclient.format == 32
            && (unsigned long) event.xclient.data.l[1] == selectionAtom
            && (unsigned long) event.xclient.data.l[2] != dockedIn)
            announced = true;
    }

    return announced;
}

bool SystemTray::wantsOpaqueIcons()
{
    XConnection::Use use;
    auto* x = static_cast<Display*> (use.display());

    if (x == nullptr || selectionAtom == 0)
        return false;

    const auto owner = XGetSelectionOwner (x, selectionAtom);

    if (owner == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    VisualID visual = 0;

    // One item is asked for. Xlib hands out 32-bit items as longs, eight bytes each on a 64-bit
    // system, hence the cast below. A property that is missing or of another type still returns
    // Success, so type, format and count are checked too.
    if (XGetWindowProperty (x, owner, XInternAtom (x, "_NET_SYSTEM_TRAY_VISUAL", False), 0, 1, False, XA_VISUALID,
                            &type, &format, &count, &after, &data) == Success
        && data != nullptr && type == XA_VISUALID && format == 32 && count == 1)
        visual = (VisualID) *reinterpret_cast<unsigned long*> (data);

    // Xlib may allocate the buffer even when it holds no items, so it is freed whatever the checks
    // said.
    if (data != nullptr)
        XFree (data);

    if (visual == 0)
        return false;

    XVisualInfo wanted {};
    wanted.visualid = visual;
    int found = 0;
    auto* info = XGetVisualInfo (x, VisualIDMask, &wanted, &found);
    // A visual 24 bits deep gives true, one of 32 bits false; a visual the server does not know
    // counts as not opaque.
    const bool opaque = info != nullptr && found > 0 && info->depth != 32;

    if (info != nullptr)
        XFree (info);

    return opaque;
}

bool SystemTray::dock (void* windowHandle, int size)
{
    XConnection::Use use;
    auto* x = static_cast<Display*> (use.display());
    const auto window = windowOf (windowHandle);

    if (x == nullptr || window == 0 || selectionAtom == 0)
        return false;

    const auto owner = XGetSelectionOwner (x, selectionAtom);

    if (owner == None)
        return false;

    // Size and embed information go out before the request on the same connection, so the server
    // has both by the time the tray hears of the window and reads them.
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
    // With an empty event mask the server delivers the event to the client that created the owner
    // window, which is the tray.
    XSendEvent (x, owner, False, NoEventMask, &event);
    XFlush (x);
    // Set once the request is sent, not once it is granted: true means that a tray was asked, and
    // `holds` tells whether it took the window.
    dockedIn = owner;
    return true;
}

void SystemTray::showDocked (void* windowHandle)
{
    if (const auto window = windowOf (windowHandle); window != 0)
        setEmbedInfo (window, true);
}

// XEmbed's client information: protocol version 0, and whether the embedder is to map the
// window (XEMBED_MAPPED). On JUCE's connection, so it is in place before anything JUCE asks
// next; sent at once, for the tray.
void SystemTray::setEmbedInfo (unsigned long window, bool mapped)
{
    XConnection::Use use;
    auto* x = static_cast<Display*> (use.display());

    if (x == nullptr)
        return;

    // Xlib takes data of format 32 as an array of longs, whatever a long's size; an array of
    // 32-bit integers would be misread on a 64-bit system.
    const long info[] = { 0, mapped ? 1 : 0 };
    const auto atom = XInternAtom (x, "_XEMBED_INFO", False);
    XChangeProperty (x, (Window) window, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (info), 2);
    XFlush (x);
}

void SystemTray::askForSize (void* windowHandle, int size)
{
    XConnection::Use use;
    auto* x = static_cast<Display*> (use.display());
    const auto window = windowOf (windowHandle);

    if (x == nullptr || window == 0)
        return;

    // The hints are read first so that the write below changes the minimum alone and keeps what
    // else the window's hints say.
    XSizeHints hints {};
    long supplied = 0;
    XGetWMNormalHints (x, window, &hints, &supplied);

    // Writing would notify the tray even of equal values and have it read the hints again for
    // nothing.
    if ((hints.flags & PMinSize) != 0 && hints.min_width == size && hints.min_height == size)
        return;

    hints.flags |= PMinSize;
    hints.min_width = size;
    hints.min_height = size;
    XSetWMNormalHints (x, window, &hints);
    XFlush (x);
}

bool SystemTray::holds (void* windowHandle)
{
    XConnection::Use use;
    auto* x = static_cast<Display*> (use.display());
    const auto window = windowOf (windowHandle);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (x == nullptr || window == 0 || XQueryTree (x, window, &root, &parent, &children, &count) == 0)
        return false;

    if (children != nullptr)
        XFree (children);

    // A window that is not embedded is the root's child; a tray moves it under a window of its
    // own.
    return parent != 0 && parent != root;
}

int SystemTray::widthOf (void* windowHandle)
{
    XConnection::Use use;
    auto* x = static_cast<Display*> (use.display());
    const auto window = windowOf (windowHandle);
    XWindowAttributes attributes {};

    if (x == nullptr || window == 0 || XGetWindowAttributes (x, window, &attributes) == 0)
        return 0;

    return attributes.width;
}

SystemTray::Area SystemTray::screenAreaOf (void* windowHandle)
{
    XConnection::Use use;
    auto* x = static_cast<Display*> (use.display());
    const auto window = windowOf (windowHandle);
    XWindowAttributes attributes {};
    Area area;
    Window child = 0;

    // The attributes' own x and y count from the parent, here the tray's frame, so the window's
    // corner is translated to the root: an icon at (4, 2) in a frame at (1800, 0) stands at (1804,
    // 2).
    if (x == nullptr || window == 0 || XGetWindowAttributes (x, window, &attributes) == 0
        || XTranslateCoordinates (x, window, attributes.root, 0, 0, &area.x, &area.y, &child) == 0)
        return {};

    area.width = attributes.width;
    area.height = attributes.height;
    return area;
}
