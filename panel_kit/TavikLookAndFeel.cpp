/*
 * Draws JUCE widgets in a dark style: alerts, buttons, toggles, progress bars, menus, sliders,
 * tooltips, title bars and table headers. The constructor loads a colour table into the
 * look-and-feel, and the drawing methods read colours back through findColour, from the component
 * where they have one, while some shades are fixed in the code. Several JUCE callbacks just pass
 * their arguments to a helper that does the drawing, as drawTableHeaderColumn does to
 * drawHeaderColumn. Nothing is animated from stored state: the moving progress stripes take their
 * position from the clock at each paint.
 */
#include "TavikLookAndFeel.h"

#include "PanelFonts.h"

#include <juce_gui_extra/juce_gui_extra.h>

using namespace juce;

// Values are alpha, red, green, blue: 0x80808080 is a half-transparent grey and 0x00000000 paints
// nothing. The row count is part of the array's type, so a new row needs a new count here and in
// the declaration; a row too many does not compile, and a row too few leaves a default entry that
// the constructor would still hand to setColour.
const std::array<LookAndFeelColour, 78> TavikLookAndFeel::colourTable { {
    { TextButton::buttonColourId, 0xFFBBBBBB },
    { TextButton::buttonOnColourId, 0xFF666666 },
    { TextButton::textColourOnId, 0xFFFFFFFF },
    { TextButton::textColourOffId, 0xFFFFFFFF },
    { ComboBox::buttonColourId, 0xFFBBBBBB },
    { ComboBox::outlineColourId, 0x80808080 },
    { ToggleButton::textColourId, 0xFF000000 },
    { TextEditor::backgroundColourId, 0xFF202020 },
    { TextEditor::textColourId, 0xFFFFFFFF },
    { TextEditor::highlightColourId, 0xFFFFFFFF },
    { TextEditor::highlightedTextColourId, 0xFF000000 },
    { TextEditor::outlineColourId, 0x00000000 },
    { TextEditor::focusedOutlineColourId, 0xFFBBBBBB },
    { TextEditor::shadowColourId, 0x00000000 },
    { Label::backgroundColourId, 0x00000000 },
    { Label::textColourId, 0xFFFFFFFF },
    { Label::outlineColourId, 0x00000000 },
    { ScrollBar::backgroundColourId, 0x00000000 },
    { ScrollBar::thumbColourId, 0xFFFFFFFF },
    { ScrollBar::trackColourId, 0xFF808080 },
    { TreeView::linesColourId, 0x4C000000 },
    { TreeView::backgroundColourId, 0x00000000 },
    { TreeView::dragAndDropIndicatorColourId, 0x80FFFFFF },
    { PopupMenu::backgroundColourId, 0xFF202020 },
    { PopupMenu::textColourId, 0xFFFFFFFF },
    { PopupMenu::headerTextColourId, 0xFF000000 },
    { PopupMenu::highlightedTextColourId, 0xFFFFFFFF },
    { PopupMenu::highlightedBackgroundColourId, 0x99666666 },
    { ComboBox::textColourId, 0xFFFFFFFF },
    { ComboBox::backgroundColourId, 0xFF202020 },
    { ComboBox::arrowColourId, 0x99000000 },
    { ListBox::backgroundColourId, 0xFF202020 },
    { ListBox::outlineColourId, 0x80808080 },
    { ListBox::textColourId, 0xFFFFFFFF },
    { Slider::backgroundColourId, 0x00000000 },
    { Slider::thumbColourId, 0xFF60B0E0 },
    { Slider::trackColourId, 0x7FFFFFFF },
    { Slider::rotarySliderFillColourId, 0x7F0000FF },
    { Slider::rotarySliderOutlineColourId, 0x66000000 },
    { Slider::textBoxTextColourId, 0xFF000000 },
    { Slider::textBoxBackgroundColourId, 0xFFFFFFFF },
    { Slider::textBoxHighlightColourId, 0xFF404040 },
    { Slider::textBoxOutlineColourId, 0x80808080 },
    { ResizableWindow::backgroundColourId, 0xFF777777 },
    { AlertWindow::backgroundColourId, 0xFF000000 },
    { AlertWindow::textColourId, 0xFFFFFFFF },
    { AlertWindow::outlineColourId, 0xFF404040 },
    { ProgressBar::backgroundColourId, 0xFF404040 },
    { ProgressBar::foregroundColourId, 0xFF9CF435 },
    { TooltipWindow::backgroundColourId, 0xFF404040 },
    { TooltipWindow::textColourId, 0xFFFFFFFF },
    { TooltipWindow::outlineColourId, 0xCEFFFFFF },
    { TabbedComponent::backgroundColourId, 0x00000000 },
    { TabbedComponent::outlineColourId, 0xFF777777 },
    { TabbedButtonBar::tabOutlineColourId, 0x80000000 },
    { TabbedButtonBar::frontOutlineColourId, 0x90000000 },
    { Toolbar::backgroundColourId, 0xFFF6F8F9 },
    { Toolbar::separatorColourId, 0x4C000000 },
    { Toolbar::buttonMouseOverBackgroundColourId, 0x4C0000FF },
    { Toolbar::buttonMouseDownBackgroundColourId, 0x800000FF },
    { Toolbar::labelTextColourId, 0xFF000000 },
    { Toolbar::editingModeOutlineColourId, 0xFFFF0000 },
    { HyperlinkButton::textColourId, 0xCC606060 },
    { GroupComponent::outlineColourId, 0x66000000 },
    { GroupComponent::textColourId, 0xFF000000 },
    { DirectoryContentsDisplayComponent::highlightColourId, 0xFF404040 },
    { DirectoryContentsDisplayComponent::textColourId, 0xFF000000 },
    { LassoComponent<int>::lassoFillColourId, 0x66DDDDDD },
    { LassoComponent<int>::lassoOutlineColourId, 0x99111111 },
    { CodeEditorComponent::backgroundColourId, 0xFFFFFFFF },
    { CodeEditorComponent::highlightColourId, 0xFF404040 },
    { CodeEditorComponent::defaultTextColourId, 0xFF000000 },
    { ColourSelector::backgroundColourId, 0xFFE5E5E5 },
    { ColourSelector::labelTextColourId, 0xFF000000 },
    { KeyMappingEditorComponent::backgroundColourId, 0x00000000 },
    { KeyMappingEditorComponent::textColourId, 0xFF000000 },
    { FileSearchPathListComponent::backgroundColourId, 0xFFFFFFFF },
    { FileChooserDialogBox::titleTextColourId, 0xFF000000 },
} };

namespace
{
    // A toggle whose text starts with this marker gets its lamp at the right edge and its text to
    // the left of it. The marker is cut off before the text is measured or drawn.
    constexpr const char* drawOnLeftPrefix = "[drawonleft]";
}

// Runs after the base class has set its own colours, so the table's values replace those and ids
// missing from the table keep what the base gave them.
TavikLookAndFeel::TavikLookAndFeel()
{
    for (const auto& entry : colourTable)
        setColour (entry.colourId, Colour (entry.argb));
}

TavikLookAndFeel::~TavikLookAndFeel() = default;

// One font for popup menus, the menu bar, title bars and table headers. The design's name goes
// through PanelFonts, which turns it into an installed typeface, so a change of height here also
// changes menu item widths and the size of title bar icons.
Font TavikLookAndFeel::menuFont()
{
    return PanelFonts::font (PanelFonts::menuTypeface, 16.0f, Font::bold);
}

// Both ends count as determinate, so a finished bar at 1.0 is drawn full. Anything outside, such
// as -1, and also NaN (which fails both comparisons), gets the moving stripes instead.
bool TavikLookAndFeel::isProgressDeterminate (double progress)
{
    return progress >= 0.0 && progress <= 1.0;
}

int TavikLookAndFeel::getDefaultScrollbarWidth() { return 12; }
// Paints from back to front: background, icon with its symbol, text, then the outline, which
// therefore stays visible over whatever reaches the edge.
void TavikLookAndFeel::drawAlertBox (Graphics& g, AlertWindow& alert, const Rectangle<int>& textArea, TextLayout& textLayout)
{
    // The alert lays its text out 80 pixels right of its left edge when it has an icon.
    constexpr int iconSpace = 80;
    constexpr int margin = 10;

    g.fillAll (alert.findColour (AlertWindow::backgroundColourId));

    int textIndent = 0;
    const auto type = alert.getAlertType();
    // The icon is a square of at most 80 - 2 * 10 = 60 pixels, smaller in a low alert: a height of
    // 50 gives 30. At a height of 20 or less nothing is left, so the icon is skipped and the text
    // is not indented either.
    const int side = jmin (iconSpace - 2 * margin, alert.getHeight() - 2 * margin);
    if (type != MessageBoxIconType::NoIcon && side > 0)
    {
        const auto box = Rectangle<int> (margin, margin, side, side).toFloat();
        Path icon;
        Colour colour;
        String symbol;
        // A warning is a red triangle with rounded corners. The other types share a circle: blue
        // with "i" for information, and yellow with "?" for whatever type remains.
        if (type == MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (box.getCentreX(), box.getY(), box.getRight(), box.getBottom(), box.getX(), box.getBottom());
            icon = icon.createPathWithRoundedCorners (4.0f);
            colour = Colour (0xccff5555);
            symbol = "!";
        }
        else
        {
            icon.addEllipse (box);
            colour = type == MessageBoxIconType::InfoIcon ? Colour (0xcc5577ff) : Colour (0xccb69900);
            symbol = type == MessageBoxIconType::InfoIcon ? "i" : "?";
        }
        g.setColour (colour);
        g.fillPath (icon);
        // The symbol takes the alert's background colour, so it looks cut out of the icon.
        g.setColour (alert.findColour (AlertWindow::backgroundColourId));
        g.setFont (Font (side * 0.6f, Font::bold));
        // A triangle is widest at its base, so its symbol is centred in the lower three quarters:
        // with a side of 60 the top 15 pixels are trimmed. A circle uses the whole box.
        g.drawText (symbol, box.withTrimmedTop (type == MessageBoxIconType::WarningIcon ? side * 0.25f : 0.0f), Justification::centred, false);
        textIndent = iconSpace;
    }

    g.setColour (alert.findColour (AlertWindow::textColourId));
    // The indent moves the left edge and keeps the right one, so the text area gets narrower by 80
    // pixels beside an icon. It stays 0 when no icon was drawn.
    textLayout.draw (g, textArea.withTrimmedLeft (textIndent).toFloat());

    g.setColour (alert.findColour (AlertWindow::outlineColourId));
    g.drawRect (alert.getLocalBounds());
}

// Left empty, so showing an alert makes no sound through this class.
void TavikLookAndFeel::playAlertSound() {}

// Paints nothing: what lies behind the button shows through, and a text button is seen by its text
// alone. Hover and press are not shown, as drawButtonText ignores those flags too.
void TavikLookAndFeel::drawButtonBackground (Graphics&, Button&, const Colour&, bool, bool) {}

// The toggle state picks one of two text colours, and a disabled button gets half of that colour's
// alpha.
void TavikLookAndFeel::drawButtonText (Graphics& g, TextButton& button, bool, bool)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    const auto font = getTextButtonFont (button, h);
    g.setFont (font);

    auto colour = button.findColour (button.getToggleState() ? TextButton::textColourOnId : TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    g.setColour (colour);

    const int yIndent = jmin (4, roundToInt (0.3 * h));
    const int cornerSize = jmin (w, h) / 2;
    const int fontHeight = roundToInt (font.getHeight() * 0.6f);
    // Side indents grow with the button's smaller dimension but stop at 0.6 of the font height,
    // and a side joined to a neighbour gets less. A free 100 x 24 button with a 15 pixel font has
    // cornerSize 12 and indents of min (9, 2 + 12 / 2) = 8; joined on the left, that side has 2 +
    // 12 / 4 = 5.
    const int leftIndent = jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    // A buttonTextX of 0 means the computed indent. Another value moves the start of the text,
    // while the width passed below still comes from the two indents.
    const int textX = buttonTextX != 0 ? buttonTextX : leftIndent;

    g.drawText (button.getButtonText(), textX, yIndent, w - leftIndent - rightIndent, h - 2 * yIndent,
                Justification (buttonTextJustification), true);
}

// Treats a square of the button's height as the lamp's cell and gives the rest to the text. The
// text is white and does not use ToggleButton::textColourId.
void TavikLookAndFeel::drawIndicatorToggle (Graphics& g, ToggleButton& button)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    auto text = button.getButtonText();
    const bool onLeft = text.startsWith (drawOnLeftPrefix);
    if (onLeft)
        text = text.substring (String (drawOnLeftPrefix).length());
    // For a 100 x 24 button the cell starts at 0, or at 76 with the marker. The lamp is inset by 5
    // pixels on each side, 14 across here, so the height must be above 10 for it to have any size.
    const int indicatorX = onLeft ? w - h : 0;

    const bool enabled = button.isEnabled();
    // Disabled is tested first, so a disabled toggle has the same grey lamp whether it is on or
    // off. Enabled, it is green when on and light grey when off.
    const Colour centre (! enabled ? 0xFF808080 : button.getToggleState() ? 0xFF40FF40 : 0xFFD3D3D3);
    const Colour rim (enabled && button.getToggleState() ? 0xFF002000 : 0xFF000000);
    const auto cx = (float) (indicatorX + h / 2);
    // The gradient is radial and ends 2 pixels inside the cell, beyond the lamp's own edge. At a
    // height of 24 it runs over 10 pixels while the lamp's radius is 7, so the edge is shaded
    // about 70% of the way to the rim colour.
    g.setGradientFill (ColourGradient (centre, cx, (float) (h / 2), rim, cx, (float) (h - 2), true));
    g.fillEllipse ((float) (indicatorX + 5), 5.0f, (float) (h - 10), (float) (h - 10));

    const Font font (jmin (15.0f, (float) h * 0.78f));
    g.setFont (font);
    g.setColour (Colours::white.withAlpha (enabled ? 1.0f : 0.5f));
    // With the lamp on the right, the start is worked back from the measured text, so the text
    // ends 4 pixels before the cell. At 100 x 24 with text 30 wide it starts at 100 - 4 - 30 - 24
    // = 42 and ends at 72, with the cell at 76. Otherwise it starts 4 pixels after the cell.
    const int textX = onLeft ? w - 4 - roundToInt (font.getStringWidthFloat (text)) - h : h + 4;
    g.drawFittedText (text, textX, 0, w - textX - 2, h, Justification::centredLeft, 10, 0.7f);
}

void TavikLookAndFeel::drawToggleButton (Graphics& g, ToggleButton& button, bool, bool)
{
    drawIndicatorToggle (g, button);
}

void TavikLookAndFeel::drawProgressGradient (Graphics& g, ProgressBar& bar, int w, int h, double progress)
{
    const auto background = bar.findColour (ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (ProgressBar::foregroundColourId);
    // The full length is w - 2, and the result is held between 0 and that: a bar 202 wide at 0.5
    // fills 100 pixels. The lower limit also covers a bar narrower than 2 pixels. drawProgressBar
    // repeats this sum for its glass layer, so change both together.
    const double filled = jmin ((double) (w - 2), progress * (w - 2));
    const int fillW = filled < 0.0 ? 0 : (int) filled;
    // Runs down the bar's height from background to foreground in the middle and back to
    // background, giving the filled part a soft bright band.
    ColourGradient gradient (background, 0.0f, 0.0f, background, 0.0f, (float) h, false);
    gradient.addColour (0.5, foreground);
    g.setGradientFill (gradient);
    g.fillRect (0, 0, fillW, h);
}

void TavikLookAndFeel::drawProgressText (Graphics& g, ProgressBar& bar, int w, int h, const String& text)
{
    if (text.isEmpty())
        return;
    const auto background = bar.findColour (ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (ProgressBar::foregroundColourId);
    // The text lies across both the filled and the empty part, so its colour is chosen to contrast
    // with both.
    g.setColour (Colour::contrasting (background, foreground));
    g.setFont ((float) h * 0.6f);
    g.drawText (text, 0, 0, w, h, Justification::centred, false);
}

// A known progress is drawn as a gradient with a glass shape over it, an unknown one as slanted
// stripes. The text comes last so that neither covers it.
void TavikLookAndFeel::drawProgressBar (Graphics& g, ProgressBar& bar, int w, int h, double progress, const String& text)
{
    const auto background = bar.findColour (ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (ProgressBar::foregroundColourId);
    g.fillAll (background);

    if (isProgressDeterminate (progress))
    {
        drawProgressGradient (g, bar, w, h, progress);
        const double filled = jmin ((double) (w - 2), progress * (w - 2));
        // The glass starts one pixel in from the left and top and is as long as the gradient below
        // it, without the rounding down to whole pixels.
        drawGlassLozenge (g, 1.0f, 1.0f, (float) jmax (0.0, filled), (float) (h - 2), foreground,
                          0.5f, 0.0f, true, true, true, true);
    }
    else if (w > 2 && h > 2)
    {
        // The distance from one stripe to the next; each stripe is half of it wide. The size check
        // above also matters here: a height of 0 would make this 0, and then the remainder below
        // would divide by zero and the loop would never advance.
        const int stripeWidth = h * 2;
        // One pixel every 15 ms, wrapping after one stripe distance: a bar 20 high repeats every
        // 40 pixels, so every 600 ms. As whole distances look alike, the wrap is not seen. The
        // movement shows only as often as the bar is repainted.
        const int position = (int) ((Time::getMillisecondCounter() / 15) % (uint32) stripeWidth);
        Path stripes;
        // Starting at -position makes the stripes travel left. The bottom of each stripe lies half
        // a distance left of its top, so the loop runs on past w to keep the lower right corner
        // covered.
        for (float x = (float) -position; x < (float) (w + stripeWidth); x += (float) stripeWidth)
            stripes.addQuadrilateral (x, 0.0f, x + (float) stripeWidth * 0.5f, 0.0f,
                                      x, (float) h, x - (float) stripeWidth * 0.5f, (float) h);

        // The glass shape is drawn on a transparent image of the bar's size, which then serves as
        // the paint for the stripes, so the glass appears only where a stripe is. The inner block
        // ends the image's Graphics before the image is used.
        Image glass (Image::ARGB, w, h, true);
        {
            Graphics ig (glass);
            drawGlassLozenge (ig, 1.0f, 1.0f, (float) (w - 2), (float) (h - 2), foreground, 0.5f, 0.0f, true, true, true, true);
        }
        // The identity transform pins the image to the bar's origin, so the highlight stays still
        // while the stripes move across it.
        FillType fill (glass, AffineTransform());
        fill.setOpacity (0.85f);
        g.setFillType (fill);
        g.fillPath (stripes);
    }

    drawProgressText (g, bar, w, h, text);
}

void TavikLookAndFeel::drawPopupMenuBackground (Graphics& g, int, int)
{
    g.fillAll (findColour (PopupMenu::backgroundColourId));
}

Font TavikLookAndFeel::getPopupMenuFont() { return menuFont(); }

void TavikLookAndFeel::drawMenuBarBackground (Graphics& g, int, int, bool, MenuBarComponent& menuBar)
{
    // These two greys are fixed here and do not follow the colour table.
    g.fillAll (Colour (menuBar.isEnabled() ? 0xFF303030 : 0xFF202020));
}

int TavikLookAndFeel::getMenuBarItemWidth (MenuBarComponent& menuBar, int itemIndex, const String& itemText)
{
    // The bar's height serves as padding: text 60 wide in a bar 20 high gives an item of 80, and
    // as the text is centred, 10 pixels lie on each side. The font comes from getMenuBarFont, as
    // it does when the item is drawn, so the two widths agree.
    return roundToInt (getMenuBarFont (menuBar, itemIndex, itemText).getStringWidthFloat (itemText)) + menuBar.getHeight();
}

Font TavikLookAndFeel::getMenuBarFont (MenuBarComponent&, int, const String&) { return menuFont(); }
int TavikLookAndFeel::getDefaultMenuBarHeight() { return 20; }

// Disabled is tested first, so an item of a disabled bar is dimmed and never highlighted, even
// under the mouse. The font is asked of the look-and-feel passed in, which lets an override of
// getMenuBarFont there take effect.
void TavikLookAndFeel::drawMenuBarItemText (LookAndFeel& lookAndFeel, Graphics& g, int w, int h, int itemIndex,
                                            const String& itemText, bool isMouseOverItem, bool isMenuOpen,
                                            MenuBarComponent& menuBar)
{
    if (! menuBar.isEnabled())
    {
        g.setColour (menuBar.findColour (PopupMenu::textColourId).withMultipliedAlpha (0.5f));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        // The table's highlight colour is partly transparent, so the bar's background still shows
        // through it.
        g.fillAll (menuBar.findColour (PopupMenu::highlightedBackgroundColourId));
        g.setColour (menuBar.findColour (PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (menuBar.findColour (PopupMenu::textColourId));
    }
    g.setFont (lookAndFeel.getMenuBarFont (menuBar, itemIndex, itemText));
    g.drawFittedText (itemText, 0, 0, w, h, Justification::centred, 1, 0.7f);
}

void TavikLookAndFeel::drawMenuBarItem (Graphics& g, int w, int h, int itemIndex, const String& itemText,
                                        bool isMouseOverItem, bool isMenuOpen, bool, MenuBarComponent& menuBar)
{
    drawMenuBarItemText (*this, g, w, h, itemIndex, itemText, isMouseOverItem, isMenuOpen, menuBar);
}

Font TavikLookAndFeel::getLabelFont (Label& label) { return label.getFont(); }

void TavikLookAndFeel::drawLinearSlider (Graphics& g, int x, int y, int w, int h, float sliderPos, float minSliderPos,
                                         float maxSliderPos, Slider::SliderStyle style, Slider& slider)
{
    // Fills the whole slider, not just the track's rectangle, so it has to come before the track
    // and the thumb.
    g.fillAll (slider.findColour (Slider::backgroundColourId));
    drawLinearSliderBackground (g, x, y, w, h, sliderPos, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x, y, w, h, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

// The three positions are pixels along the slider's axis. One-value styles get a single ball in a
// fixed blue; two- and three-value styles use the slider's thumb colour, with pointers for minimum
// and maximum and, for three values, a ball for the current one. A style not named here gets no
// thumb.
void TavikLookAndFeel::drawLinearSliderThumb (Graphics& g, int x, int y, int w, int h, float sliderPos,
                                              float minSliderPos, float maxSliderPos, Slider::SliderStyle style,
                                              Slider& slider)
{
    constexpr float radius = 9.0f;
    const float outline = slider.isEnabled() ? 0.8f : 0.3f;
    const Colour knob (0xFF0B6986);
    const auto markers = slider.findColour (Slider::thumbColourId);

    if (style == Slider::LinearHorizontal || style == Slider::LinearBar)
    {
        // The -1 and +2 cancel out, (y - 1) + (h + 2) / 2 being y + h / 2, so the ball is centred
        // across the track.
        drawGlassSphere (g, sliderPos - radius, (float) (y - 1) + (float) (h + 2) * 0.5f - radius, radius * 2.0f, knob, outline);
    }
    else if (style == Slider::LinearVertical || style == Slider::LinearBarVertical)
    {
        drawGlassSphere (g, (float) (x - 1) + (float) (w + 2) * 0.5f - radius, sliderPos - radius, radius * 2.0f, knob, outline);
    }
    else if (style == Slider::ThreeValueHorizontal || style == Slider::ThreeValueVertical
             || style == Slider::TwoValueHorizontal || style == Slider::TwoValueVertical)
    {
        const bool horizontal = slider.isHorizontal();
        if (style == Slider::ThreeValueHorizontal)
            drawGlassSphere (g, sliderPos - radius, (float) y + (float) h * 0.5f - radius, radius * 2.0f, markers, outline);
        else if (style == Slider::ThreeValueVertical)
            drawGlassSphere (g, (float) x + (float) w * 0.5f - radius, sliderPos - radius, radius * 2.0f, markers, outline);

        if (horizontal)
        {
            // How far the minimum pointer is set back from its value: 8 at a height of 20, and the
            // full radius of 9 from 22.5 upwards. The pointer's own size does not change.
            const float sr = jmin (radius, (float) h * 0.4f);
            // The last argument counts quarter turns from pointing up. The minimum lies above the
            // centre line pointing down (2), the maximum below it pointing up (4). At y 0 and
            // height 40 their tops are at 2 and 20; at height 20 the limits move them to 0 and 2,
            // where they overlap across the track.
            drawGlassPointer (g, minSliderPos - sr, jmax (0.0f, (float) y + (float) h * 0.5f - radius * 2.0f),
                              radius * 2.0f, markers, outline, 2);
            drawGlassPointer (g, maxSliderPos - radius, jmin ((float) (y + h) - radius * 2.0f, (float) y + (float) h * 0.5f),
                              radius * 2.0f, markers, outline, 4);
        }
        else
        {
            const float sr = jmin (radius, (float) w * 0.4f);
            // The same turned sideways: the minimum lies left of the centre line pointing right
            // (1), the maximum right of it pointing left (3).
            drawGlassPointer (g, jmax (0.0f, (float) x + (float) w * 0.5f - radius * 2.0f), minSliderPos - radius,
                              radius * 2.0f, markers, outline, 1);
            drawGlassPointer (g, jmin ((float) (x + w) - radius * 2.0f, (float) x + (float) w * 0.5f), maxSliderPos - sr,
                              radius * 2.0f, markers, outline, 3);
        }
    }
}

void TavikLookAndFeel::drawTooltip (Graphics& g, const String& text, int w, int h)
{
    // A fixed grey, so TooltipWindow::backgroundColourId has no effect here, while the outline and
    // the text do follow their ids.
    g.fillAll (Colour (0xFF303030));
    g.setColour (findColour (TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 3.0f, 1.0f);

    AttributedString s;
    s.setJustification (Justification::centred);
    s.append (text, Font (13.0f, Font::bold), findColour (TooltipWindow::textColourId));
    TextLayout layout;
    // Lines wrap at 400 pixels at most, whatever w is, and are broken to similar lengths so that a
    // long tip does not end in one short word.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    layout.draw (g, Rectangle<float> ((float) w, (float) h));
}

void TavikLookAndFeel::drawDarkTitleBar (DocumentWindow& window, Graphics& g, int w, int h, int titleSpaceX,
                                         int titleSpaceW, const Image* icon, bool drawTitleTextOnLeft)
{
    ColourGradient gradient (Colour (0xFF202020), 0.0f, 0.0f, Colour (0xFF404040), 0.0f, (float) h, false);
    gradient.addColour (0.5, window.findColour (ResizableWindow::backgroundColourId));
    g.setGradientFill (gradient);
    g.fillAll();

    const auto font = menuFont();
    g.setFont (font);

    int textW = roundToInt (font.getStringWidthFloat (window.getName()));
    int iconW = 0, iconH = 0;
    if (icon != nullptr && icon->getHeight() > 0)
    {
        // The icon is scaled to the font's height and keeps its proportions, plus 4 pixels of
        // space: a 32 x 32 icon becomes 16 x 16 and takes 20. The height check above keeps the
        // division from being by zero.
        iconH = (int) font.getHeight();
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    // From here textW covers icon and name together. Capping it to the title space first means the
    // shift below cannot push textX left of titleSpaceX.
    textW = jmin (titleSpaceW, textW + iconW);
    int textX = drawTitleTextOnLeft ? titleSpaceX : jmax (titleSpaceX, (w - textW) / 2);
    // Centring is on the whole bar, which can run into the buttons, so the title is pulled back
    // into its space. With w 300, a space of 200 from 10 and a title of 160, the centred start of
    // 70 would end at 230, past 210, so it moves to 50.
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (icon != nullptr && iconW > 0)
    {
        // An inactive window's icon is faded. The setColour further down replaces this opacity, so
        // it does not reach the name.
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }

    // A title colour set on the window or its look-and-feel wins. It is checked first because
    // looking up an id that nobody set gives black; without one, the colour is derived from the
    // window's background, with less contrast when inactive.
    if (window.isColourSpecified (DocumentWindow::textColourId) || window.getLookAndFeel().isColourSpecified (DocumentWindow::textColourId))
        g.setColour (window.findColour (DocumentWindow::textColourId));
    else
        g.setColour (window.findColour (ResizableWindow::backgroundColourId).contrasting (window.isActiveWindow() ? 0.85f : 0.6f));

    g.drawText (window.getName(), textX, 0, textW, h, Justification::centredLeft, true);
}

void TavikLookAndFeel::drawDocumentWindowTitleBar (DocumentWindow& window, Graphics& g, int w, int h, int titleSpaceX,
                                                   int titleSpaceW, const Image* icon, bool drawTitleTextOnLeft)
{
    drawDarkTitleBar (window, g, w, h, titleSpaceX, titleSpaceW, icon, drawTitleTextOnLeft);
}

void TavikLookAndFeel::placeTitleBarButtons (int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                             Button* minimiseButton, Button* maximiseButton, Button* closeButton,
                                             bool onLeft)
{
    // A little narrower than high: a bar 26 high gives 26 - 26 / 8 = 23. On the right of a bar 400
    // wide the first button then starts at 400 - 23 - 5 = 372 and the next at 349.
    const int buttonW = titleBarH - titleBarH / 8;
    int x = onLeft ? titleBarX + 4 : titleBarX + titleBarW - buttonW - buttonW / 4;
    const int step = onLeft ? buttonW : -buttonW;

    // Moves x on only after placing a button, so a window without one of them has no gap in the
    // row.
    auto place = [&] (Button* b)
    {
        if (b == nullptr)
            return;
        b->setBounds (x, titleBarY, buttonW, titleBarH);
        x += step;
    };

    // The close button is placed first and so is outermost on either side. On the right the row is
    // filled leftwards, which is why maximise comes before minimise there: read from the left, the
    // order is minimise, maximise, close.
    place (closeButton);
    if (onLeft)
    {
        place (minimiseButton);
        place (maximiseButton);
    }
    else
    {
        place (maximiseButton);
        place (minimiseButton);
    }
}

void TavikLookAndFeel::positionDocumentWindowButtons (DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                                      int titleBarH, Button* minimiseButton, Button* maximiseButton,
                                                      Button* closeButton, bool onLeft)
{
    placeTitleBarButtons (titleBarX, titleBarY, titleBarW, titleBarH, minimiseButton, maximiseButton, closeButton, onLeft);
}

void TavikLookAndFeel::drawTableHeaderBackground (Graphics& g, TableHeaderComponent& header)
{
    g.fillAll (Colour (0xFF808080));
    g.setColour (Colours::black);
    // Counts and positions take visible columns only. Each gets a black line in its last pixel
    // column, stopping one pixel above the header's bottom.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).getRight() - 1, 0, 1, header.getHeight() - 1);
}

void TavikLookAndFeel::drawHeaderColumn (Graphics& g, const String& columnName, int w, int h, bool isMouseOver,
                                         bool isMouseDown, int columnFlags, Colour textColour, const Font& font)
{
    // Both shades are partly transparent, so the header's grey and its dividing lines stay
    // visible. Pressed is tested first, as the mouse is usually over a pressed column too.
    if (isMouseDown)
        g.fillAll (Colour (0x88BBBBBB));
    else if (isMouseOver)
        g.fillAll (Colour (0x55BBBBBB));

    int rightOfText = w - 4;
    if ((columnFlags & (TableHeaderComponent::sortedForwards | TableHeaderComponent::sortedBackwards)) != 0)
    {
        // The tip is at top and the base at bottom. At a height of 20, forwards puts them at 7 and
        // 13, so the arrow points up; backwards swaps them and it points down.
        const float top = (float) h * ((columnFlags & TableHeaderComponent::sortedForwards) != 0 ? 0.35f : 0.65f);
        const float bottom = (float) h - top;
        const float arrowW = (float) h * 0.5f;
        const float ax = (float) rightOfText - (float) h * 0.625f;
        Path arrow;
        arrow.addTriangle (ax, bottom, ax + (float) h * 0.25f, top, ax + arrowW, bottom);
        g.setColour (Colour (0x99000000));
        g.fillPath (arrow);
        // The text now ends where the arrow begins. In a 100 x 20 column the arrow starts at 96 -
        // 12.5 = 83.5, so the name gets 83 - 4 = 79 pixels instead of 92; a longer one is squeezed
        // to as little as 70% of its width before it is cut.
        rightOfText = (int) ax;
    }

    g.setColour (textColour);
    g.setFont (font);
    g.drawFittedText (columnName, 4, 0, rightOfText - 4, h, Justification::centredLeft, 1, 0.7f);
}

void TavikLookAndFeel::drawTableHeaderColumn (Graphics& g, TableHeaderComponent&, const String& columnName, int,
                                              int w, int h, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    drawHeaderColumn (g, columnName, w, h, isMouseOver, isMouseDown, columnFlags, Colours::white, menuFont());
}
