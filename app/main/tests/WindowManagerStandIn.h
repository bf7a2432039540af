#pragma once

// What a window manager does to the test display, kept apart from JUCE's headers (Xlib's
// macros clash with them). The atoms a desktop has exist from the start of the test
// program (JUCE reads no minimised state without WM_STATE).
namespace WindowManagerStandIn
{
    // Minimised: the window's WM_STATE becomes iconic and the window is unmapped; restored:
    // normal and mapped again. False without a display.
    bool setMinimised (void* nativeWindow, bool minimised);

    // The frame a window manager announces around a window (_NET_FRAME_EXTENTS), as it does
    // once it has framed the window. False without a display.
    bool setFrameExtents (void* nativeWindow, int left, int right, int top, int bottom);
}
