// JUCE's X headers are included here alone (see XConnection.h).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include "XConnection.h"

#include "Log.h"

#include <atomic>
#include <cstdint>

namespace XConnection
{
    namespace
    {
        std::atomic<int> reported { 0 };
        std::atomic<Use*> innermost { nullptr };   // the `Use` whose calls are being made now

        Window windowOf (void* nativeWindow) { return (Window) reinterpret_cast<std::uintptr_t> (nativeWindow); }
    }

    struct ErrorTrap
    {
        static int handle (Display* display, XErrorEvent* event)
        {
            // An answer to a call made through a `Use`: that use hears of it too.
            if (auto* use = innermost.load(); use != nullptr && use->x == display && event->serial >= use->firstRequest)
                ++use->errors;

            // Expected, and so not reported: JUCE asks for window properties by atoms that exist
            // only where a window manager or a desktop made them, and is answered BadAtom.
            if (event->error_code == BadAtom)
                return 0;

            // Only the first few: a vanished tray can cause a burst of them.
            if (reported.fetch_add (1) < 5)
            {
                char text[128] = {};
                XGetErrorText (display, event->error_code, text, (int) sizeof (text));
                velmor::logLine ("Velmor Lumo+: X error ignored: %s (request %d)", text, (int) event->request_code);
            }

            return 0;
        }
    };

    Use::Use()
    {
        auto* system = juce::XWindowSystem::getInstance();
        auto* connection = system != nullptr ? system->getDisplay() : nullptr;

        if (connection == nullptr)
            return;

        // Locked as JUCE's ScopedXLock does; Xlib's lock may be taken again by the same thread.
        XLockDisplay (connection);
        installErrorHandler();
        x = connection;
        firstRequest = NextRequest (connection);
        outer = innermost.exchange (this);
    }

    Use::~Use()
    {
        if (x == nullptr)
            return;

        innermost.store (outer);
        if (outer != nullptr)
            outer->errors += errors;
        XUnlockDisplay (static_cast<Display*> (x));
    }

    bool Use::failed()
    {
        if (x != nullptr)
            XSync (static_cast<Display*> (x), False);

        return errors > 0;
    }

    MapState mapStateOf (void* nativeWindow)
    {
        Use use;
        XWindowAttributes attributes {};

        if (! use || nativeWindow == nullptr
            || XGetWindowAttributes (static_cast<Display*> (use.display()), windowOf (nativeWindow), &attributes) == 0)
            return MapState::viewable;

        switch (attributes.map_state)
        {
            case IsViewable:   return MapState::viewable;
            case IsUnviewable: return MapState::unviewable;
            default:           return MapState::unmapped;
        }
    }

    bool setUrgent (void* nativeWindow, bool urgent)
    {
        Use use;
        auto* x = static_cast<Display*> (use.display());

        if (x == nullptr || nativeWindow == nullptr)
            return false;

        const auto window = windowOf (nativeWindow);
        XWMHints* hints = XGetWMHints (x, window);

        // No hints at all, or a window that is gone: the error, if any, says which.
        if (hints == nullptr && (use.failed() || (hints = XAllocWMHints()) == nullptr))
            return false;

        if (urgent)
            hints->flags |= XUrgencyHint;
        else
            hints->flags &= ~XUrgencyHint;

        XSetWMHints (x, window, hints);
        XFree (hints);
        return ! use.failed();
    }

    bool isUrgent (void* nativeWindow)
    {
        Use use;
        auto* x = static_cast<Display*> (use.display());

        if (x == nullptr || nativeWindow == nullptr)
            return false;

        XWMHints* hints = XGetWMHints (x, windowOf (nativeWindow));

        if (hints == nullptr)
            return false;

        const bool set = (hints->flags & XUrgencyHint) != 0;
        XFree (hints);
        return set;
    }

    bool reportHeldKeysAsHeld()
    {
        Use use;

        if (! use)
            return false;

        Bool supported = False;
        XkbSetDetectableAutoRepeat (static_cast<Display*> (use.display()), True, &supported);
        return supported == True;
    }

    void installErrorHandler()
    {
        XSetErrorHandler (ErrorTrap::handle);
    }
}
