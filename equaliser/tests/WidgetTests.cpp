/*
 * Checks the text field slider and the two look-and-feel classes. The field is driven in two ways:
 * FieldTest calls its mouse and wheel handlers directly with made-up events and needs no real
 * input, while the last test sends real X events with xdotool to a window on a private display.
 * The drawing tests paint into an image and read single pixels back, so their sizes and sample
 * points belong together. Change messages arrive through the message loop, which therefore has to
 * turn before a count of them is expected to rise.
 */
#include "EqTestSupport.h"
#include "MessageLoop.h"
#include "TestDisplay.h"
#include "UiTestSupport.h"

#include "TavikEQ_2_LookAndFeel.h"
#include "TavikLookAndFeel.h"
#include "TextBoxSlider.h"

using namespace EqTest;

namespace
{
// Real X input goes to the window with the focus: the test has a display of its own, where
// no other test's window takes it.
PrivateDisplay* const& desktop = TestDisplay::forAllTests();

// Counts deliveries, not calls: juce::ChangeBroadcaster merges messages that are sent before the
// loop delivers them.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// A fresh field of 48 by 20 pixels for each test, which starts at 0 with a top of 127 and a step
// of 1. The helpers take only a y position, since x stays at 10.
class FieldTest : public ::testing::Test
{
protected:
    TextBoxSlider field { "field" };
    ChangeCounter changes;

    void SetUp() override
    {
        field.setSize (48, 20);
        field.addChangeListener (&changes);
    }
    void TearDown() override { field.removeChangeListener (&changes); }

    void press (int y, int extra = 0) { field.mouseDown (mouseAt (field, { 10.0f, (float) y }, leftButton (extra), { 10.0f, (float) y })); }
    // The event's own down position is fixed at y 10, whatever y the press used. The y passed here
    // is absolute, so drag (11) followed by drag (12) is two pixels in all after press (10).
    void drag (int y, int extra = 0) { field.mouseDrag (mouseAt (field, { 10.0f, (float) y }, leftButton (extra), { 10.0f, 10.0f })); }
    void wheel (float deltaY)
    {
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        field.mouseWheelMove (mouseAt (field, { 10.0f, 10.0f }, juce::ModifierKeys(), { 10.0f, 10.0f }), details);
    }
};
}

TEST (TextBoxSliderRules, DecimalPlacesFromTheStep)
{
    const struct { double step; int places; } cases[] = {
        { 1, 0 }, { 2, 0 }, { 5, 0 }, { 0.5, 1 }, { 0.1, 1 }, { 0.3, 1 }, { 0.25, 2 }, { 0.01, 2 },
        { 0.001, 3 }, { 0.123, 3 }, { 10, -1 }, { 100, -2 }, { 0, 7 }, { 1.0e-9, 7 },
        { 500, -2 }, { 1.0e6, -6 }, { -0.5, 1 },   // 500 and 1e6 overflowed a 32-bit count
    };
    for (const auto& c : cases)
        EXPECT_EQ (TextBoxSlider::decimalPlacesForInterval (c.step), c.places) << c.step;
}

// Reading takes the number at the start of the text and stops at the first character that cannot
// continue it, so a second point or minus ends it. Leading spaces are skipped, a plus sign is not
// accepted, and text without a number counts as 0.
TEST (TextBoxSliderRules, TextToValue)
{
    const struct { const char* text; double value; } cases[] = {
        { "12.5 Hz", 12.5 }, { " -3", -3.0 }, { "abc", 0.0 }, { "+5", 0.0 }, { "1.2.3", 1.2 }, { "-3-4", -3.0 }, { "", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (TextBoxSlider::textToValue (c.text), c.value) << c.text;
}

TEST_F (FieldTest, ClampSnapAndText)
{
    EXPECT_EQ (field.getText(), "0");
    field.setValue (200, true, true);
    EXPECT_EQ (field.getValue(), 127.0);
    EXPECT_EQ (field.getText(), "127");

    field.setValue (0, true, true);
    // The value stays at 0 but its text has to change, because the new step of 0.1 asks for one
    // decimal place.
    field.setRange (-9, 9, 0.1);
    EXPECT_EQ (field.getValue(), 0.0);
    EXPECT_EQ (field.getText(), "0.0");

    field.setRange (0, 10, 0.1);
    field.setValue (2.56, true, true);
    // Tenths have no exact binary form, so the snapped value is compared with a tolerance, while
    // the text must be exact.
    EXPECT_NEAR (field.getValue(), 2.6, 1e-12);
    EXPECT_EQ (field.getText(), "2.6");

    // With false as the second argument the value moves but the shown text stays, so the two
    // differ until something refreshes the text.
    field.setValue (5, false, true);
    EXPECT_EQ (field.getValue(), 5.0);
    EXPECT_EQ (field.getText(), "2.6");

    // A new range applies to the value already held: 5 is lifted to the minimum of 15 and the text
    // follows.
    field.setRange (15, 22000, 1);
    EXPECT_EQ (field.getValue(), 15.0);
    EXPECT_EQ (field.getText(), "15");

    field.setRange (10, 10, 1);   // an empty range yields its minimum
    field.setValue (50, true, true);
    EXPECT_EQ (field.getValue(), 10.0);
    EXPECT_EQ (changes.count, 0);   // nothing programmatic notifies
}

// Each pixel counts for half a step and halves round up. The unrounded position has to be kept
// between events: from 10 the first pixel gives 9.5, shown as 10, and the second gives 9. Starting
// each time from the rounded 10 would never get away from it.
TEST_F (FieldTest, DragStepsHalfAStepPerPixel)
{
    field.setValue (10, true, true);
    press (10);
    drag (11);
    EXPECT_EQ (field.getValue(), 10.0);   // 9.5 snaps back
    drag (12);
    EXPECT_EQ (field.getValue(), 9.0);
    drag (11);
    drag (10);
    EXPECT_EQ (field.getValue(), 10.0);   // up raises
    MessageLoop::runFor (20);
    EXPECT_GE (changes.count, 1);

    // 100 pixels count as 66: (66^2 - 2) / 8712 of the range plus half a step.
    field.setValue (127, true, true);
    press (0);
    drag (100);
    // In numbers: 4354 / 8712 of 127 is about 63.47, plus 0.5 is 63.97, and 127 less that is
    // 63.03, which snaps to 63. The divisor 8712 is 2 * 66^2, so the longest single move covers
    // just under half the range.
    EXPECT_EQ (field.getValue(), std::floor (127.0 - (4354.0 / 8712.0 * 127.0 + 0.5) + 0.5));

    // Shift makes each step ten times larger.
    field.setValue (50, true, true);
    press (10);
    drag (11, juce::ModifierKeys::shiftModifier);
    drag (12, juce::ModifierKeys::shiftModifier);
    // Two pixels at half a step are one step, times ten: 50 - 10 = 40.
    EXPECT_EQ (field.getValue(), 40.0);
}

TEST_F (FieldTest, AltClickRestoresTheDefaultAndDragsOnFromIt)
{
    field.setRange (15, 22000, 1);
    field.setDefaultValue (1440);
    field.setValue (300, true, true);
    press (10, juce::ModifierKeys::altModifier);
    EXPECT_EQ (field.getValue(), 1440.0);
    MessageLoop::runFor (20);
    EXPECT_EQ (field.getText(), "1440");
    drag (9);   // a pixel up: half a step, which rounds up
    EXPECT_EQ (field.getValue(), 1441.0);
}

TEST_F (FieldTest, WheelStepsFollowItsDirection)
{
    field.setRange (0, 100, 1);
    field.setValue (50, true, true);
    wheel (0.1f);
    EXPECT_EQ (field.getValue(), 60.0);
    wheel (-0.1f);
    wheel (-0.1f);
    EXPECT_EQ (field.getValue(), 40.0);
    // Zero has no direction. A handler that took everything not above zero as downward would move
    // the value here.
    wheel (0.0f);
    EXPECT_EQ (field.getValue(), 40.0);
    EXPECT_EQ (changes.count, 0);   // the wheel sends no change message

    // With equal ends the length of the range is 0, so a step worked out as a share of it has
    // nothing to divide by.
    field.setRange (5, 5, 1);   // empty range: ignored
    wheel (1.0f);
    EXPECT_EQ (field.getValue(), 5.0);
}

TEST_F (FieldTest, TypedTextIsReadOnReturn)
{
    // Text editing needs the field on screen (it takes the keyboard focus).
    field.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    field.setVisible (true);
    // Types into the editor that is open at the time and commits with Return. The editor is
    // fetched anew on each call because a commit closes it, and the pointer must not be used after
    // the key press. The assertion leaves only this lambda, not the test.
    auto type = [this] (const juce::String& text)
    {
        auto* editor = field.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text);
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        MessageLoop::runFor (30);
    };

    field.setRange (15, 22000, 1);
    field.setValue (300, true, true);
    // Turns off the label's own editing on single and double clicks, so an editor that opens below
    // was opened by the field itself.
    field.setEditable (false, false, false);
    field.mouseDoubleClick (mouseAt (field, { 5.0f, 5.0f }, leftButton(), { 5.0f, 5.0f }, 2));
    ASSERT_NE (field.getCurrentTextEditor(), nullptr);   // opens even when not editable
    // Text without a number reads as 0, which is then raised to the minimum of 15.
    type ("abc");
    EXPECT_EQ (field.getValue(), 15.0);
    EXPECT_EQ (field.getText(), "15");
    MessageLoop::runFor (20);
    EXPECT_EQ (changes.count, 1);

    field.showEditor();
    // 4410.4 is read up to the unit and snapped to the step of 1.
    type ("  4410.4 Hz");
    EXPECT_EQ (field.getValue(), 4410.0);
    field.showEditor();
    // The unit is ignored, k included: this reads as 12.5 and not as 12500.
    type ("12.5 kHz");
    EXPECT_EQ (field.getValue(), 15.0);   // 12.5 lies below the range
    field.removeFromDesktop();
}

namespace
{
// Colour id, the shared look-and-feel's value, the equaliser editor's value.
struct ColourRow { int id; juce::uint32 shared, editor; };

// Values are written as 0xAARRGGBB. Where the two columns differ, the editor has a colour of its
// own for that id. Adding or removing a row also changes the count that the ColourTables test
// asserts.
const ColourRow colourRows[] = {
    { 0x1000100, 0xFFBBBBBB, 0xFFBBBBBB }, { 0x1000101, 0xFF666666, 0xFF666666 }, { 0x1000103, 0xFFFFFFFF, 0xFF000000 },
    { 0x1000102, 0xFFFFFFFF, 0xFF000000 }, { 0x1000D00, 0xFFBBBBBB, 0xFFBBBBBB }, { 0x1000C00, 0x80808080, 0x80808080 },
    { 0x1006501, 0xFF000000, 0xFF000000 }, { 0x1000200, 0xFF202020, 0xFF202020 }, { 0x1000201, 0xFFFFFFFF, 0xFFFFFFFF },
    { 0x1000202, 0xFFFFFFFF, 0xFFFFFFFF }, { 0x1000203, 0xFF000000, 0xFF000000 }, { 0x1000205, 0x00000000, 0x80808080 },
    { 0x1000206, 0xFFBBBBBB, 0xFFBBBBBB }, { 0x1000207, 0x00000000, 0x38000000 }, { 0x1000280, 0x00000000, 0x00000000 },
    { 0x1000281, 0xFFFFFFFF, 0xFFFFFFFF }, { 0x1000282, 0x00000000, 0x00000000 }, { 0x1000300, 0x00000000, 0x00000000 },
    { 0x1000400, 0xFFFFFFFF, 0xFFFFFFFF }, { 0x1000401, 0xFF808080, 0xFF808080 }, { 0x1000501, 0x4C000000, 0x4C000000 },
    { 0x1000500, 0x00000000, 0x00000000 }, { 0x1000502, 0x80FFFFFF, 0x80FFFFFF }, { 0x1000700, 0xFF202020, 0xFF202020 },
    { 0x1000600, 0xFFFFFFFF, 0xFFFFFFFF }, { 0x1000601, 0xFF000000, 0xFF000000 }, { 0x1000800, 0xFFFFFFFF, 0xFFFFFFFF },
    { 0x1000900, 0x99666666, 0x99444444 }, { 0x1000A00, 0xFFFFFFFF, 0xFFFFFFFF }, { 0x1000B00, 0xFF202020, 0xFF202020 },
    { 0x1000E00, 0x99000000, 0x99000000 }, { 0x1002800, 0xFF202020, 0xFF202020 }, { 0x1002810, 0x80808080, 0x80808080 },
    { 0x1002820, 0xFFFFFFFF, 0xFFFFFFFF }, { 0x1001200, 0x00000000, 0x00000000 }, { 0x1001300, 0xFF60B0E0, 0xFFBBBBBB },
    { 0x1001310, 0x7FFFFFFF, 0x7FFFFFFF }, { 0x1001311, 0x7F0000FF, 0x7F0000FF }, { 0x1001312, 0x66000000, 0x66000000 },
    { 0x1001400, 0xFF000000, 0xFF000000 }, { 0x1001500, 0xFFFFFFFF, 0xFFFFFFFF }, { 0x1001600, 0xFF404040, 0xFF404040 },
    { 0x1001700, 0x80808080, 0x80808080 }, { 0x1005700, 0xFF777777, 0xFF777777 }, { 0x1001800, 0xFF000000, 0xFFEDEDED },
    { 0x1001810, 0xFFFFFFFF, 0xFF000000 }, { 0x1001820, 0xFF404040, 0xFF666666 }, { 0x1001900, 0xFF404040, 0xFF404040 },
    { 0x1001A00, 0xFF9CF435, 0xFF9CF435 }, { 0x1001B00, 0xFF404040, 0xFFEEEEBB }, { 0x1001C00, 0xFFFFFFFF, 0xFF000000 },
    { 0x1001C10, 0xCEFFFFFF, 0x4C000000 }, { 0x1005800, 0x00000000, 0x00000000 }, { 0x1005801, 0xFF777777, 0xFF777777 },
    { 0x1005812, 0x80000000, 0x80000000 }, { 0x1005814, 0x90000000, 0x90000000 }, { 0x1003200, 0xFFF6F8F9, 0xFFF6F8F9 },
    { 0x1003210, 0x4C000000, 0x4C000000 }, { 0x1003220, 0x4C0000FF, 0x4C0000FF }, { 0x1003230, 0x800000FF, 0x800000FF },
    { 0x1003240, 0xFF000000, 0xFF000000 }, { 0x1003250, 0xFFFF0000, 0xFFFF0000 }, { 0x1001F00, 0xCC606060, 0xCC606060 },
    { 0x1005400, 0x66000000, 0x66000000 }, { 0x1005410, 0xFF000000, 0xFF000000 }, { 0x1000540, 0xFF404040, 0xFF404040 },
    { 0x1000541, 0xFF000000, 0xFF000000 }, { 0x1000440, 0x66DDDDDD, 0x66DDDDDD }, { 0x1000441, 0x99111111, 0x99111111 },
    { 0x1004500, 0xFFFFFFFF, 0xFFFFFFFF }, { 0x1004502, 0xFF404040, 0xFF404040 }, { 0x1004503, 0xFF000000, 0xFF000000 },
    { 0x1007000, 0xFFE5E5E5, 0xFFE5E5E5 }, { 0x1007001, 0xFF000000, 0xFF000000 }, { 0x100AD00, 0x00000000, 0x00000000 },
    { 0x100AD01, 0xFF000000, 0xFF000000 }, { 0x1004100, 0xFFFFFFFF, 0xFFFFFFFF }, { 0x1000850, 0xFF000000, 0xFF000000 },
};

// Draws a bar straight through the look-and-feel, without a window. At 102 pixels wide, a progress
// of 0.5 fills 50 pixels, so column 25 lies in the fill and column 53 just beyond it; another
// width would move those sample points.
juce::Image paintProgress (juce::LookAndFeel& lookAndFeel, double progress)
{
    // The bar keeps a reference to this variable, so it must be declared before the bar and
    // outlive it.
    double value = progress;
    juce::ProgressBar bar (value);
    bar.setLookAndFeel (&lookAndFeel);
    juce::Image image (juce::Image::ARGB, 102, 20, true);
    juce::Graphics g (image);
    lookAndFeel.drawProgressBar (g, bar, 102, 20, progress, {});
    bar.setLookAndFeel (nullptr);
    return image;
}

// At a height of 40 the middle of the light lies at (20, 20), so the button's size and the pixel
// read below have to change together.
juce::Colour indicatorCentre (juce::LookAndFeel& lookAndFeel, bool on, bool enabled)
{
    juce::ToggleButton button ("Mono");
    button.setSize (120, 40);
    button.setToggleState (on, juce::dontSendNotification);
    button.setEnabled (enabled);
    juce::Image image (juce::Image::ARGB, 120, 40, true);
    juce::Graphics g (image);
    lookAndFeel.drawToggleButton (g, button, false, false);
    return image.getPixelAt (20, 20);
}
}

TEST (LookAndFeels, ColourTables)
{
    TavikLookAndFeel shared;
    TavikEQ_2_LookAndFeel editor;
    ASSERT_EQ (std::size (colourRows), 78u);
    for (const auto& row : colourRows)
    {
        EXPECT_EQ (shared.findColour (row.id).getARGB(), row.shared) << std::hex << row.id;
        EXPECT_EQ (editor.findColour (row.id).getARGB(), row.editor) << std::hex << row.id;
    }
    EXPECT_EQ (shared.getDefaultScrollbarWidth(), 12);
    EXPECT_EQ (shared.getDefaultMenuBarHeight(), 20);
    EXPECT_EQ (editor.getDefaultMenuBarHeight(), 20);
    EXPECT_EQ (shared.getPopupMenuFont().getTypefaceName(), "DejaVu Sans");
    EXPECT_TRUE (shared.getPopupMenuFont().isBold());
    EXPECT_EQ (shared.getPopupMenuFont().getHeight(), 16.0f);
}

TEST (LookAndFeels, ProgressBarFill)
{
    TavikLookAndFeel shared;
    TavikEQ_2_LookAndFeel editor;
    // Both pointers are cast to the base class because a braced list in a range for needs a single
    // element type.
    for (juce::LookAndFeel* lookAndFeel : { (juce::LookAndFeel*) &shared, (juce::LookAndFeel*) &editor })
    {
        const auto half = paintProgress (*lookAndFeel, 0.5);
        EXPECT_EQ (pixel (half, 75, 10), 0xFF404040u);       // beyond the 50 filled pixels: background
        EXPECT_EQ (pixel (half, 53, 10), 0xFF404040u);
        const auto filled = half.getPixelAt (25, 10);
        // Only loose limits fit both classes here, as the shared fill is not compared with one
        // flat colour. Green must be strong and stand above red, as it does in the foreground
        // 0xFF9CF435.
        EXPECT_GT (filled.getGreen(), 0x90);                  // the green foreground
        EXPECT_GT (filled.getGreen(), filled.getRed());
    }
    // The editor's bar is flat: the middle row is the foreground itself; indeterminate bars
    // show only their background.
    EXPECT_EQ (pixel (paintProgress (editor, 0.5), 25, 10), 0xFF9CF435u);
    EXPECT_EQ (pixel (paintProgress (editor, -1.0), 25, 10), 0xFF404040u);
    // A full bar has to reach column 95, which lies outside the fill at half progress.
    EXPECT_NE (pixel (paintProgress (shared, 1.0), 95, 10), 0xFF404040u);
}

TEST (LookAndFeels, ToggleIndicatorColours)
{
    TavikLookAndFeel shared;
    TavikEQ_2_LookAndFeel editor;
    for (juce::LookAndFeel* lookAndFeel : { (juce::LookAndFeel*) &shared, (juce::LookAndFeel*) &editor })
    {
        // The light's centre shows the centre colour of its radial gradient.
        auto near = [] (juce::Colour c, juce::uint32 expected)
        {
            const juce::Colour e (expected);
            return std::abs (c.getRed() - e.getRed()) <= 12 && std::abs (c.getGreen() - e.getGreen()) <= 12
                && std::abs (c.getBlue() - e.getBlue()) <= 12;
        };
        EXPECT_TRUE (near (indicatorCentre (*lookAndFeel, true, true), 0xFF40FF40));
        EXPECT_TRUE (near (indicatorCentre (*lookAndFeel, false, true), 0xFFD3D3D3));
        // On but disabled must show grey: the disabled state wins over the toggle state.
        EXPECT_TRUE (near (indicatorCentre (*lookAndFeel, true, false), 0xFF808080));
    }
}

TEST (LookAndFeels, AlertIconsAreDrawnInsideTheAlert)
{
    TavikLookAndFeel shared;
    for (auto type : { juce::MessageBoxIconType::WarningIcon, juce::MessageBoxIconType::QuestionIcon, juce::MessageBoxIconType::InfoIcon })
    {
        juce::AlertWindow alert ("Could not set TavikStream Device.", "Check Installation and Reboot after installation.", type);
        alert.setLookAndFeel (&shared);
        alert.addButton ("OK", 1);
        // Measured after addButton, which lays the window out again.
        const int w = alert.getWidth(), h = alert.getHeight();
        ASSERT_GT (w, 0);

        // A margin around the alert shows whatever is drawn beyond its edge.
        constexpr int margin = 60;
        // The image starts transparent, yet the outside count takes any pixel that differs from
        // the alert's background colour. The background fill therefore has to spread over the
        // margin as well; a paint clipped to the alert would count the whole margin as drawn.
        juce::Image image (juce::Image::ARGB, w + 2 * margin, h + 2 * margin, true);
        {
            // The block ends the Graphics object before any pixel is read.
            juce::Graphics g (image);
            g.setOrigin (margin, margin);
            alert.paintEntireComponent (g, true);
        }
        const auto background = alert.findColour (juce::AlertWindow::backgroundColourId).getARGB();
        int outside = 0, icon = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const bool inAlert = x >= margin && x < margin + w && y >= margin && y < margin + h;
                const bool drawn = pixel (image, x, y) != background;
                if (! inAlert && drawn)
                    ++outside;
                // Searches the top left corner of 80 by 80 pixels without its two outermost rows
                // and columns, so that a border is not taken for the icon. That leaves 78 * 78 =
                // 6084 pixels, of which more than 400 must differ from the background.
                if (inAlert && x < margin + 80 && y < margin + 80 && x > margin + 1 && y > margin + 1 && drawn)
                    ++icon;
            }
        EXPECT_EQ (outside, 0) << (int) type;
        EXPECT_GT (icon, 400) << (int) type;   // the icon is there, in the space left of the text
        alert.setLookAndFeel (nullptr);
    }
}

namespace
{
// Runs xdotool with these arguments while the message loop turns, then lets the loop take
// what the X server sent meanwhile; false when it failed (or hung for a minute).
bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    // Started with no stream flags, so no output is piped back that someone would have to read.
    juce::ChildProcess process;
    if (! process.start (command, 0))
        return false;
    // The loop has to turn while xdotool runs, because the window under test lives in this process
    // and must answer the X server.
    if (! MessageLoop::waitFor ([&] { return ! process.isRunning(); }))
    {
        process.kill();
        return false;
    }
    MessageLoop::flush();
    return process.getExitCode() == 0;
}
}

TEST (TextBoxSliderOnScreen, ReturnSetsTheTypedValueAndADragKeepsTheText)
{
    // Real X events through the system's input, as a user makes them.
    if (std::system ("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is missing";

    // The field covers x 20 to 67 and y 20 to 39 of the window, so the clicks at (40, 30) and
    // every drag position below fall inside it.
    struct Window : juce::Component
    {
        TextBoxSlider field { "boostField1" };
        Window()
        {
            addAndMakeVisible (field);
            field.setBounds (20, 20, 48, 20);
            field.setRange (-9, 9, 0.1);
            field.setNumDecimalPlaces (1);
            field.setValue (0.0, true, true);
            setBounds (200, 200, 120, 80);
            setOpaque (true);
        }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    } window;
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return window.isShowing() && window.getPeer() != nullptr; }));
    const auto id = juce::String ((juce::int64) (juce::pointer_sized_int) window.getWindowHandle());
    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", id }));
    // xdotool returns when the X server has moved the focus; JUCE learns of it from a later event,
    // so this is waited for separately.
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return window.getPeer()->isFocused(); })) << "the window has the focus";

    for (const char* typed : { "6", "-3.7", "0.5" })
    {
        SCOPED_TRACE (typed);
        ASSERT_TRUE (xdotool ({ "mousemove", "--window", id, "40", "30", "click", "--repeat", "2", "--delay", "60", "1" }));
        ASSERT_TRUE (MessageLoop::waitFor ([&] { return window.field.getCurrentTextEditor() != nullptr; }))
            << "a double-click opens the editor";
        ASSERT_TRUE (MessageLoop::waitFor ([&] { return window.field.getCurrentTextEditor()->hasKeyboardFocus (true); }));
        // The double dash ends the options, or "-3.7" would be read as one. For the editor to show
        // exactly the typed text, typing must replace the old value and not add to it.
        ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "--", typed }));
        // Every typed key has arrived once the editor shows the whole text.
        EXPECT_TRUE (MessageLoop::waitFor ([&] { auto* e = window.field.getCurrentTextEditor(); return e != nullptr && e->getText() == typed; }));
        ASSERT_TRUE (xdotool ({ "key", "Return" }));
        EXPECT_TRUE (MessageLoop::waitFor ([&] { return window.field.getCurrentTextEditor() == nullptr; }));
        EXPECT_DOUBLE_EQ (window.field.getValue(), juce::String (typed).getDoubleValue());
        // The text comes back with one decimal place, so a typed "6" is shown as "6.0".
        EXPECT_EQ (window.field.getText(), juce::String (juce::String (typed).getDoubleValue(), 1));
    }

    // A drag that starts on the field: the number moves and its text stays readable. Each
    // move is waited for: the drag event at its place has reached the field.
    struct LastDrag : juce::MouseListener
    {
        juce::Point<int> at { -1, -1 };
        bool down = false;
        void mouseDown (const juce::MouseEvent&) override { down = true; }
        void mouseUp (const juce::MouseEvent&) override { down = false; }
        // Positions are turned into window coordinates, the same that xdotool is given with
        // --window, so the two can be compared directly.
        void mouseDrag (const juce::MouseEvent& e) override { at = e.getEventRelativeTo (e.eventComponent->getTopLevelComponent()).getPosition(); }
    } lastDrag;
    // The second argument also passes on events from child components of the field.
    window.field.addMouseListener (&lastDrag, true);
    const auto mouseAtY = [&] (int y) { return MessageLoop::waitFor ([&] { return lastDrag.at == juce::Point<int> (40, y); }); };
    ASSERT_TRUE (xdotool ({ "mousemove", "--window", id, "40", "30", "mousedown", "1" }));
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return lastDrag.down; }));
    // From the press at 30 the mouse goes up in steps of two pixels and then ten pixels down, so
    // both directions are covered.
    for (int y : { 28, 26, 24, 34 })
    {
        ASSERT_TRUE (xdotool ({ "mousemove", "--window", id, "40", juce::String (y) }));
        EXPECT_TRUE (mouseAtY (y)) << y;
        EXPECT_FALSE (window.field.getText().isEmpty()) << y;
        EXPECT_EQ (window.field.getCurrentTextEditor(), nullptr) << y;
        EXPECT_EQ (window.field.getText(), window.field.textForValue (window.field.getValue())) << y;
    }
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return ! lastDrag.down; }));
    // lastDrag is declared after window and so is destroyed first; the field must not keep a
    // pointer to it.
    window.field.removeMouseListener (&lastDrag);
    EXPECT_FALSE (window.field.getText().isEmpty());
    EXPECT_EQ (window.field.getCurrentTextEditor(), nullptr);
    window.removeFromDesktop();
}
