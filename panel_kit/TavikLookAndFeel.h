/*
 * Overrides the drawing and sizing hooks that JUCE calls while it lays out and paints components
 * using this look. Part of the drawing is offered as static functions, which need no instance, so
 * another look-and-feel can call them with its own fonts and colours. The overrides are virtual
 * and follow JUCE's signatures, while the static ones are bound at compile time and cannot be
 * replaced by a subclass. The colour table is one static array that all instances share.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// One colour setting of a look-and-feel: a JUCE colour id and its ARGB value.
struct LookAndFeelColour
{
    // An id from a component's ColourIds enumeration, the key that setColour and findColour use.
    int colourId;
    // Alpha is in the top byte: 0xff000000 is opaque black, 0x00000000 fully transparent.
    juce::uint32 argb;
};

// The dark look of the application's windows and panels: JUCE's version-1 look with its
// own colour table, plain buttons, a circular toggle light, a glassy progress bar, flat
// dark menus and title bars.
class TavikLookAndFeel : public juce::LookAndFeel_V1
{
public:
    // The count is part of the type, so it must change together with the definition. Too many
    // entries fail to compile; too few leave trailing ones zeroed, that is, id 0 with a
    // transparent colour.
    static const std::array<LookAndFeelColour, 78> colourTable;

    TavikLookAndFeel();
    // Components refer to their look-and-feel without owning it, so they must be given another
    // one, or nullptr, before this is destroyed.
    ~TavikLookAndFeel() override;

    // x of the text in text buttons (0: the computed indent) and the text's justification.
    int buttonTextX = 0;
    // Kept as an int because juce::Justification flags are combined with bitwise or. Changing it
    // repaints nothing by itself; a button shows it at its next paint.
    int buttonTextJustification = juce::Justification::centred;

    int getDefaultScrollbarWidth() override;
    void playAlertSound() override;

    // An alert's box: its icon sits inside the box, in the space the alert keeps for it
    // left of the text.
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    // A text button calls this before drawButtonText, so the text lies on top. It has already
    // chosen backgroundColour by its toggle state.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    // By JUCE's convention progress runs from 0 to 1, and a value outside that range means that
    // the duration is unknown.
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;
    // The bar lays its items out by this width and later passes it to drawMenuBarItem, so it must
    // be measured with the font that the item is drawn in.
    int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    int getDefaultMenuBarHeight() override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;

    juce::Font getLabelFont (juce::Label&) override;

    // The three positions are pixel coordinates along the track, not slider values; the minimum
    // and maximum ones matter to the two-value and three-value styles.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // The title space is what the window's buttons leave free; icon is null when the window has
    // none.
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    // A button pointer is null when the window was created without that button.
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    // columnFlags is a set of TableHeaderComponent::ColumnPropertyFlags bits, to be tested by
    // masking and not by equality.
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    // Drawing shared with the equaliser editor's look-and-feel.
    static void drawIndicatorToggle (juce::Graphics&, juce::ToggleButton&);
    static void drawProgressGradient (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress);
    // Separate from the gradient, so it has to be called after it for the text to stay visible.
    static void drawProgressText (juce::Graphics&, juce::ProgressBar&, int width, int height, const juce::String& text);
    static void drawDarkTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                  int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft);
    static void placeTitleBarButtons (int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                      juce::Button* minimiseButton, juce::Button* maximiseButton,
                                      juce::Button* closeButton, bool positionTitleBarButtonsOnLeft);
    // Receives no header component to look colours up in, so the caller supplies the text colour
    // and the font.
    static void drawHeaderColumn (juce::Graphics&, const juce::String& columnName, int width, int height,
                                  bool isMouseOver, bool isMouseDown, int columnFlags,
                                  juce::Colour textColour, const juce::Font& font);
    // The look is a parameter because a static function has no instance to ask for fonts and
    // colours.
    static void drawMenuBarItemText (juce::LookAndFeel&, juce::Graphics&, int width, int height, int itemIndex,
                                     const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen,
                                     juce::MenuBarComponent&);
    static juce::Font menuFont();
    static bool isProgressDeterminate (double progress);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikLookAndFeel)
};

// The preset chooser's look: the shared one, unchanged.
class TavikLookAndFeelEQ : public TavikLookAndFeel
{
};
