#pragma once

#include <juce_graphics/juce_graphics.h>

// The panels were drawn for two typefaces that Linux does not have. Every panel asks for
// its fonts by the design's name through here, so the choice is made in one place.
namespace PanelFonts
{
    inline constexpr const char* captionTypeface = "Helvetica Neue LT Std";   // panel captions
    inline constexpr const char* menuTypeface = "Arial Unicode MS";           // menus, title bars, headers

    // The installed typeface that stands in for a design typeface ("Liberation Sans" for
    // the captions, "DejaVu Sans" for menus and headers); other names are kept.
    juce::String typefaceFor (const juce::String& designName);

    juce::Font font (const juce::String& designName, float height, int styleFlags = juce::Font::plain);

    // The folders of the installed typefaces in use, as fontconfig lists them: the two that
    // stand in for the design's, and the ones JUCE picks its default sans-serif typeface from.
    // Empty when either stand-in is not installed or a folder's name holds one of the
    // separators of JUCE_FONT_PATH.
    juce::StringArray foldersOfTypefacesInUse();

    // JUCE makes its list of typefaces once, at the first text it measures, by opening every
    // font file of the system's font folders (on a desktop with a few hundred fonts, the
    // largest part of the program's start, and much larger beside busy threads). Made here
    // from foldersOfTypefacesInUse alone, through JUCE_FONT_PATH for that moment: every
    // typeface the program names and JUCE's default sans-serif are found as before (its
    // default serif and monospaced ones, which nothing asks for, may differ). A JUCE_FONT_PATH
    // of the user's own is kept; without the folders JUCE reads all as before.
    void listOnlyTypefacesInUse();
}
