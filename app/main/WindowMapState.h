#pragma once

// Whether a top-level window can be seen: mapped, with every ancestor mapped. A window
// manager unmaps a minimised window (and, in most, the windows of other workspaces), so
// this answers false for those. It also tells a window its own geometry again. Kept apart
// from JUCE's headers (Xlib's macros clash with them); it has its own connection to the
// display, opened on first use. Message thread.
class WindowMapState
{
public:
    WindowMapState() = default;
    ~WindowMapState();

    // True also when there is no display to ask (nothing is hidden then).
    bool isViewable (void* nativeWindow);

    // Sends the window a ConfigureNotify of its present geometry, as a window manager does
    // after it moved a window: JUCE then reads the window's bounds and its display again,
    // and with them the rate of the window's repaint clock. Only while the window stands
    // where it is expected (its top-left corner on the screen; not while a window manager
    // moves it through an animation), or `evenElsewhere`. False when nothing was sent.
    bool announceGeometry (void* nativeWindow, int expectedX, int expectedY, bool evenElsewhere = false);

private:
    void* connection();

    void* display = nullptr;
    bool opened = false;

    WindowMapState (const WindowMapState&) = delete;
    WindowMapState& operator= (const WindowMapState&) = delete;
};
