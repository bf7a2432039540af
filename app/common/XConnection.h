#pragma once

// The program's one way to the X server: JUCE's own connection, locked for each use as JUCE
// locks it. Only XConnection.cpp includes JUCE's X headers (Xlib's macros clash with the rest
// of JUCE, so it is compiled without the shared precompiled header); callers include Xlib
// alone and pass windows as JUCE's native handles. Message thread.
namespace XConnection
{
    // JUCE's connection, locked while this lives. The X errors drawn by the calls made through
    // it are counted here (and reported as any other), so that a call on a window that has gone
    // meanwhile can say so.
    class Use
    {
    public:
        Use();
        ~Use();

        // The connection (a Display*), null when there is no display.
        void* display() const noexcept { return x; }
        explicit operator bool() const noexcept { return x != nullptr; }

        // Waits for the server's answers to everything sent, and says whether one of the calls
        // made through this drew an error.
        bool failed();

    private:
        friend struct ErrorTrap;
        void* x = nullptr;
        unsigned long firstRequest = 0;
        int errors = 0;
        Use* outer = nullptr;

        Use (const Use&) = delete;
        Use& operator= (const Use&) = delete;
    };

    // Whether a top-level window can be seen. A window manager unmaps a minimised window (and,
    // in most, the windows of other workspaces).
    enum class MapState
    {
        viewable,      // mapped, and so is every ancestor
        unviewable,    // mapped, under an unmapped ancestor (a window manager's frame not yet shown)
        unmapped       // the window itself is unmapped: only a map, which the window hears of, shows it
    };

    // Viewable also when there is no display or no such window to ask (nothing is hidden then).
    MapState mapStateOf (void* nativeWindow);

    // The urgency hint (WM_HINTS, UrgencyHint): window managers and panels mark such a window
    // for the user's attention without giving it the keyboard. Sets or clears it, leaving the
    // window's other hints as they are; false when there is no display or the window is gone.
    bool setUrgent (void* nativeWindow, bool urgent);

    // Whether the window carries the urgency hint now.
    bool isUrgent (void* nativeWindow);

    // Asks the X server to report a held key as held: while it repeats, JUCE's connection gets
    // repeated key-downs and no key-up until the key really goes up. Without it the server
    // sends an up and a down for every repeat, and JUCE tells those from a real release only by
    // peeking for the down already queued, which misses on a busy machine: a held Return would
    // then look pressed anew. A setting of the whole connection, made once at start-up; true
    // when the server does so.
    bool reportHeldKeysAsHeld();

    // An X error (a tray that goes away while an icon docks, a window that is gone) is written
    // to standard error instead of ending the program, on every connection of the process.
    // JUCE's own handler, set when it opened the display, is replaced; a `Use` installs it too.
    void installErrorHandler();
}
