// JUCE's own connection to the X server, reached through JUCE's X headers: only this file
// includes them (and it is compiled without the shared precompiled header, which has JUCE
// without them), so that Xlib's macros stay out of the rest.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/XKBlib.h>

#include "KeyRepeat.h"

bool reportHeldKeysAsHeld()
{
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    Bool supported = False;
    XkbSetDetectableAutoRepeat (display, True, &supported);
    return supported == True;
}
