/*
 * Answers every label with one fixed font, whatever font the label itself was given.
 */
#include "TavikLookAndFeelMeter.h"

#include "PanelFonts.h"

juce::Font TavikLookAndFeelMeter::getLabelFont (juce::Label&)
{
    return PanelFonts::font (PanelFonts::captionTypeface, 12.0f);
}
