#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE gives every window a repaint clock that runs at its display's refresh rate (100 Hz
// where the display names none). A window reads that rate from the Desktop's display list
// whenever it reads its geometry, so a window's clock is slowed by lowering the rates in
// the list for the moment the window reads it. This keeps the displays' own rates while the
// list is lowered, for everyone who lowers it (the main window's clock, the status icon's):
// whoever gives them back gives back those, never a rate someone else lowered them to.
// Message thread only.
namespace DisplayRates
{
    // Lowers every display's rate to `hz`. A display that holds its own rate (the first
    // lowering, or a list JUCE has read anew since) has that kept first.
    void lower (double hz);

    // Gives every lowered display its own rate back; a display JUCE has read anew in the
    // meantime holds it already and is left alone. Nothing happens when none is lowered.
    void restore();

    // Whether a display of the list is lowered now.
    bool areLowered();
}
