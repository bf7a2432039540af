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

    enum class State
    {
        viewable,      // mapped, and so is every ancestor
        unviewable,    // mapped, under an unmapped ancestor (a window manager's frame not yet shown)
        unmapped       // the window itself is unmapped: only a map, which the window hears of, shows it
    };

    // Viewable also when there is no display to ask (nothing is hidden then).
    State stateOf (void* nativeWindow);
    bool isViewable (void* nativeWindow) { return stateOf (nativeWindow) == State::viewable; }

private:
    void* connection();

    void* display = nullptr;
    bool opened = false;

    WindowMapState (const WindowMapState&) = delete;
    WindowMapState& operator= (const WindowMapState&) = delete;
};
