/*
 * Declares a JUCE look as a set of overrides on LookAndFeel_V1, so whatever is not overridden
 * keeps the V1 appearance. The constructor fills in the colours, and JUCE then calls the measuring
 * and drawing methods as components need them. The class adds no fields of its own per object, so
 * one instance can serve many components, but it has to outlive each component it is set on.
 */
#pragma once

#include "TavikLookAndFeel.h"

// The equaliser editor's look for its preset menu (and the room-correction editor's): the
// shared dark menus and title bars, with light alerts and tooltips, black button text on a
// grey bar, a flat progress bar and a light table header.
class TavikEQ_2_LookAndFeel : public juce::LookAndFeel_V1
{
public:
    // The shared table with these twelve colours changed.
    static const std::array<LookAndFeelColour, 12> changedColours;

    // Sets the colours once; a setColour call made on the object afterwards replaces the value
    // given here.
    TavikEQ_2_LookAndFeel();
    ~TavikEQ_2_LookAndFeel() override;

    int getDefaultScrollbarWidth() override;
    // backgroundColour is ignored; only the mouse state changes the shading.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;
    // The width must leave room for itemText in the font that getMenuBarFont returns, so the two
    // methods have to be changed together.
    int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    int getDefaultMenuBarHeight() override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    // JUCE passes null for a button the window does not have, and the pointers are handed on as
    // they come.
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    // columnId is not used, so columns differ only by name, size, mouse state and flags.
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikEQ_2_LookAndFeel)
};
