#pragma once

// Whether a top-level window can be seen: mapped, with every ancestor mapped. A window
// manager unmaps a minimised window (and, in most, the windows of other workspaces), so
// this answers false for those. Kept apart from JUCE's headers (Xlib's macros clash with
// them); it has its own connection to the display, opened on first use. Message thread.
class WindowMapState
{
public:
    WindowMapState() = default;
    ~WindowMapState();

    // True also when there is no display to ask (nothing is hidden then).
    bool isViewable (void* nativeWindow);

private:
    void* connection();

    void* display = nullptr;
    bool opened = false;

    WindowMapState (const WindowMapState&) = delete;
    WindowMapState& operator= (const WindowMapState&) = delete;
};
