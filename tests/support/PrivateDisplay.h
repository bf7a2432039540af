#pragma once

#include "PrivateSoundServer.h"

// Xlib's own declaration, so that users need not see Xlib's macros.
typedef struct _XDisplay Display;

// An X server (Xvfb) for one test program alone, on a free display number picked at random
// from 150-249; stopped by its process id when this goes. display is a connection to it
// (null when no server could start); name is its DISPLAY value.
class PrivateDisplay
{
public:
    explicit PrivateDisplay (int width = 1280, int height = 800);
    ~PrivateDisplay();

    juce::String name;
    Display* display = nullptr;
    Subprocess server;

private:
    JUCE_DECLARE_NON_COPYABLE (PrivateDisplay)
};
