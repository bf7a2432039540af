/*
 * Gives the editor its colours and draws its widgets. The constructor copies the shared colour
 * table with a few entries replaced; after that JUCE calls the overrides whenever a component is
 * measured or painted. Buttons, table header backgrounds and flat fills are drawn here, while
 * toggles, title bars, menu items and header columns go to shared TavikLookAndFeel functions, so a
 * change there also reaches this look.
 */
#include "TavikEQ_2_LookAndFeel.h"

using namespace juce;

// An entry takes effect only if the shared table also holds its colour id, because the constructor
// walks that table and looks up replacements here.
const std::array<LookAndFeelColour, 12> TavikEQ_2_LookAndFeel::changedColours { {
    { TextButton::textColourOnId, 0xFF000000 },
    { TextButton::textColourOffId, 0xFF000000 },
    { TextEditor::outlineColourId, 0x80808080 },
    { TextEditor::shadowColourId, 0x38000000 },
    { PopupMenu::highlightedBackgroundColourId, 0x99444444 },
    { Slider::thumbColourId, 0xFFBBBBBB },
    { AlertWindow::backgroundColourId, 0xFFEDEDED },
    { AlertWindow::textColourId, 0xFF000000 },
    { AlertWindow::outlineColourId, 0xFF666666 },
    { TooltipWindow::backgroundColourId, 0xFFEEEEBB },
    { TooltipWindow::textColourId, 0xFF000000 },
    { TooltipWindow::outlineColourId, 0x4C000000 },
} };

TavikEQ_2_LookAndFeel::TavikEQ_2_LookAndFeel()
{
    // Each shared colour is set once, with its replacement where the ids match. If an id were
    // listed twice in changedColours, the later entry would win.
    for (const auto& entry : TavikLookAndFeel::colourTable)
    {
        auto argb = entry.argb;
        for (const auto& changed : changedColours)
            if (changed.colourId == entry.colourId)
                argb = changed.argb;
        setColour (entry.colourId, Colour (argb));
    }
}

TavikEQ_2_LookAndFeel::~TavikEQ_2_LookAndFeel() = default;

int TavikEQ_2_LookAndFeel::getDefaultScrollbarWidth() { return 12; }

void TavikEQ_2_LookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour&,
                                                  bool isMouseOverButton, bool isButtonDown)
{
    // The edge grey is 96, or 68 when pressed, and hovering darkens it to 5/7: 96 becomes 68 and
    // 68 becomes 48. A hovered button therefore has the same edges as one held down with the mouse
    // moved away.
    int level = isButtonDown ? 68 : 96;
    if (isMouseOverButton)
        level = (int) ((float) level * 0.71428573f);
    const auto edge = Colour::fromRGB ((uint8) level, (uint8) level, (uint8) level);

    const auto h = (float) button.getHeight();
    ColourGradient gradient (edge, 0.0f, 0.0f, edge, 0.0f, h, false);
    // The light grey at the half-way point makes a bar that is bright in the middle and dark at
    // its top and bottom edges. The colour passed in is not used, so a button's own background
    // colour has no effect.
    gradient.addColour (0.5, Colour (0xFFC0C0C0));
    g.setGradientFill (gradient);
    g.fillAll();

    g.setColour (Colour (0xFF303030));
    g.drawRect (0, 0, button.getWidth(), button.getHeight(), 1);
}

void TavikEQ_2_LookAndFeel::drawToggleButton (Graphics& g, ToggleButton& button, bool, bool)
{
    // The hover and pressed flags are dropped, so the toggle looks the same in both states.
    TavikLookAndFeel::drawIndicatorToggle (g, button);
}

void TavikEQ_2_LookAndFeel::drawProgressBar (Graphics& g, ProgressBar& bar, int w, int h, double progress,
                                             const String& text)
{
    // The background comes first and the text last, so the text stays readable over the bar. When
    // progress is not determinate, just these two are drawn.
    g.fillAll (bar.findColour (ProgressBar::backgroundColourId));
    if (TavikLookAndFeel::isProgressDeterminate (progress))
        TavikLookAndFeel::drawProgressGradient (g, bar, w, h, progress);
    TavikLookAndFeel::drawProgressText (g, bar, w, h, text);
}

void TavikEQ_2_LookAndFeel::drawPopupMenuBackground (Graphics& g, int, int)
{
    g.fillAll (findColour (PopupMenu::backgroundColourId));
}

Font TavikEQ_2_LookAndFeel::getPopupMenuFont() { return TavikLookAndFeel::menuFont(); }

void TavikEQ_2_LookAndFeel::drawMenuBarBackground (Graphics& g, int, int, bool, MenuBarComponent& menuBar)
{
    g.fillAll (Colour (menuBar.isEnabled() ? 0xFF303030 : 0xFF202020));
}

int TavikEQ_2_LookAndFeel::getMenuBarItemWidth (MenuBarComponent& menuBar, int itemIndex, const String& itemText)
{
    // The bar's height serves as padding, half of it for each side: text 42 pixels wide in a 20
    // pixel bar gives an item of 62. The font comes from the virtual getMenuBarFont, so a subclass
    // that changes it changes the widths too.
    return roundToInt (getMenuBarFont (menuBar, itemIndex, itemText).getStringWidthFloat (itemText)) + menuBar.getHeight();
}

Font TavikEQ_2_LookAndFeel::getMenuBarFont (MenuBarComponent&, int, const String&) { return TavikLookAndFeel::menuFont(); }
int TavikEQ_2_LookAndFeel::getDefaultMenuBarHeight() { return 20; }

void TavikEQ_2_LookAndFeel::drawMenuBarItem (Graphics& g, int w, int h, int itemIndex, const String& itemText,
                                             bool isMouseOverItem, bool isMenuOpen, bool, MenuBarComponent& menuBar)
{
    TavikLookAndFeel::drawMenuBarItemText (*this, g, w, h, itemIndex, itemText, isMouseOverItem, isMenuOpen, menuBar);
}

void TavikEQ_2_LookAndFeel::drawDocumentWindowTitleBar (DocumentWindow& window, Graphics& g, int w, int h,
                                                        int titleSpaceX, int titleSpaceW, const Image* icon,
                                                        bool drawTitleTextOnLeft)
{
    TavikLookAndFeel::drawDarkTitleBar (window, g, w, h, titleSpaceX, titleSpaceW, icon, drawTitleTextOnLeft);
}

void TavikEQ_2_LookAndFeel::positionDocumentWindowButtons (DocumentWindow&, int titleBarX, int titleBarY,
                                                           int titleBarW, int titleBarH, Button* minimiseButton,
                                                           Button* maximiseButton, Button* closeButton, bool onLeft)
{
    TavikLookAndFeel::placeTitleBarButtons (titleBarX, titleBarY, titleBarW, titleBarH, minimiseButton,
                                            maximiseButton, closeButton, onLeft);
}

void TavikEQ_2_LookAndFeel::drawTableHeaderBackground (Graphics& g, TableHeaderComponent& header)
{
    const int w = header.getWidth();
    const int h = header.getHeight();
    g.fillAll (Colours::white);
    // The gradient starts half-way down, where the white ends, and gets lighter towards the
    // bottom: in a header 28 pixels high it runs from row 14 to row 27.
    g.setGradientFill (ColourGradient (Colour (0xFFE0E0E0), 0.0f, (float) h * 0.5f,
                                       Colour (0xFFF8F8F8), 0.0f, (float) (h - 1), false));
    g.fillRect (0, h / 2, w, h);

    g.setColour (Colour (0x33000000));
    g.fillRect (0, h - 1, w, 1);
    // Only visible columns are counted, and each gets a line on its last pixel. The lines stop one
    // pixel short of the bottom because the colour is translucent and would look darker where it
    // crossed the bottom line.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).getRight() - 1, 0, 1, h - 1);
}

void TavikEQ_2_LookAndFeel::drawTableHeaderColumn (Graphics& g, TableHeaderComponent&, const String& columnName, int,
                                                   int w, int h, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    // The font is 85% of the header height, 23.8 for 28 pixels; the lower limit keeps the size
    // above zero when the header has no height.
    TavikLookAndFeel::drawHeaderColumn (g, columnName, w, h, isMouseOver, isMouseDown, columnFlags, Colours::black,
                                        Font (jlimit (0.1f, 10000.0f, (float) h * 0.85f)));
}
