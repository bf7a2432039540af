/*
 * Drives the equaliser panel as a user would, with mouse events, clicks and typed text, and checks
 * the live values, the stored settings and the drawn pixels. The fixture starts each test with
 * preset 0 both loaded and stored, so opening an editor changes nothing. Value changes and
 * triggered clicks arrive through the message loop, so tests let it run between an action and its
 * check. The geometry test fixes the pixel mappings that the later handle, curve and label tests
 * rely on.
 */
#include "EqTestSupport.h"
#include "ImageChecks.h"
#include "MessageLoop.h"
#include "UiTestSupport.h"

#include "BandFilterDesign.h"
#include "CurveGeometry.h"
#include "PanelArtwork.h"
#include "SettingsKeys.h"
#include "TavikLookAndFeel.h"
#include "WexaMEQAudioProcessorEditor.h"
#include "WexaMEQPanelComponent.h"

#include <complex>

using namespace EqTest;
using ImageChecks::inImageCache;
using ImageChecks::sameBytes;

namespace
{
// Gives the first preset whose name matches exactly, or -1 when there is none.
int indexOfPreset (WexaMEQAudioProcessor& processor, const juce::String& name)
{
    const auto& presets = processor.getPresets();
    for (int i = 0; i < presets.size(); ++i)
        if (presets[i]->name == name)
            return i;
    return -1;
}

// Counts notifications, not assignments: Value tells its listeners through the message loop, and
// changes made before the loop runs arrive as one call.
struct ValueCounter : juce::Value::Listener
{
    int count = 0;
    void valueChanged (juce::Value&) override { ++count; }
};

// The home is declared first so that its folders are in place before the services and the
// processor are built. The editor comes last and is deleted in TearDown, ahead of the processor it
// refers to.
class PanelTest : public ::testing::Test
{
protected:
    ScopedHome home;
    FakeAppServices services;
    WexaMEQAudioProcessor processor;
    std::unique_ptr<WexaMEQAudioProcessorEditor> editor;

    // Preset 0 is current and stored, so opening an editor keeps the live values.
    void SetUp() override
    {
        processor.loadFactoryPresets();
        processor.prepareToPlay (48000.0, 512);
        processor.loadPreset (0);
        services.setSetting (SettingsKeys::eqpreset, 0);
        MessageLoop::runFor (60);
    }

    void TearDown() override { editor.reset(); }

    // A previous editor is still alive while the new one is made, because reset deletes the old
    // object last. Tests that need it gone beforehand reset the editor themselves.
    WexaMEQPanelComponent& openEditor()
    {
        editor.reset (static_cast<WexaMEQAudioProcessorEditor*> (processor.createEditor()));
        MessageLoop::runFor (60);
        return editor->getPanel();
    }

    // Needs an open editor; the handle belongs to that editor's curve display and goes with it.
    juce::ImageButton& handle (int band) { return *editor->getPanel().getCurveDisplay()->getHandle (band); }

    // Drags a handle by (dx, dy) pixels from its middle in one event.
    void dragHandle (int band, float dx, float dy, int mods = 0)
    {
        auto& display = *editor->getPanel().getCurveDisplay();
        auto& h = handle (band);
        // A handle's corner lies 7 pixels left of and above its band's point, so this spot is the
        // point itself.
        const juce::Point<float> down (7.0f, 7.0f);
        display.mouseDown (mouseAt (h, down, leftButton (mods), down));
        // The offset is measured from the press, and no release follows: the values must already
        // be written while dragging.
        display.mouseDrag (mouseAt (h, down + juce::Point<float> (dx, dy), leftButton (mods), down));
    }
};
}

TEST (CurveGeometryRules, Mappings)
{
    // The axis is logarithmic from 15 to 22000 Hz: log(1000/15) / log(22000/15) is about 0.576,
    // times 445 gives 256.33, less an offset of 7.5 gives 248.83.
    EXPECT_NEAR (CurveGeometry::xForFrequency (1000.0, 445.0), 248.83, 0.005);
    // 248.83 less 7 is 241.83, cut to the whole pixel 241.
    EXPECT_EQ (CurveGeometry::handleLeft (1000.0, 445.0), 241);
    // Not the inverse of the line above: the lost part of a pixel turns 1000 Hz into 986 Hz. A
    // handle that is only placed must therefore not write its frequency back.
    EXPECT_EQ (CurveGeometry::frequencyOfHandle (241, 445.0), 986.0);
    EXPECT_DOUBLE_EQ (CurveGeometry::yForGain (0.0, 225.0), 105.0);
    // One decibel is 225 / 22, about 10.23 pixels, so 9 dB lies 92.05 pixels above the zero line
    // at 105.
    EXPECT_NEAR (CurveGeometry::yForGain (9.0, 225.0), 12.95, 0.005);
    EXPECT_NEAR (CurveGeometry::yForGain (-9.0, 225.0), 197.05, 0.005);
    EXPECT_EQ (CurveGeometry::handleTop (0.0, 225.0), 98);
    EXPECT_EQ (CurveGeometry::frequencyAt (-1000.0, 445.0), 15.0);
    EXPECT_EQ (CurveGeometry::frequencyAt (5000.0, 445.0), 22000.0);
    // The two ends differ: a handle far above the display stops at 11.0 dB and one far below at
    // -10.9 dB.
    EXPECT_EQ (CurveGeometry::gainOfHandle (-500, 225.0), 11.0);
    EXPECT_EQ (CurveGeometry::gainOfHandle (500, 225.0), -10.9);

    // Pins the stepping to tenths as it is; ordinary rounding cannot stand in for it, since 0.7
    // has to become 0.6 while 8.95 becomes 9.0.
    const struct { double in, out; } tenths[] = { { 0.7, 0.6 }, { 1.4, 1.3 }, { 2.3, 2.2 }, { 8.95, 9.0 }, { -0.04, 0.0 }, { -3.24, -3.1 } };
    for (const auto& t : tenths)
        EXPECT_NEAR (CurveGeometry::tenths (t.in), t.out, 1e-12) << t.in;
}

TEST_F (PanelTest, HandlesSitAtTheSameXAtAnyRate)
{
    live (processor, EqParam::freq (1)) = 1000.0;
    MessageLoop::runFor (60);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Only the rate changes between rounds, so a place that depended on it would differ from
        // 241, the place of 1000 Hz.
        processor.prepareToPlay (rate, 512);
        openEditor();
        EXPECT_EQ (handle (1).getX(), 241) << rate;
        EXPECT_EQ (handle (1).getY(), CurveGeometry::handleTop ((double) live (processor, EqParam::boost (1)).getValue(), 225.0));
    }
}

// Works out the response anew from the band designs with complex arithmetic and compares it with
// the sum the display draws, so a mistake in the display's own evaluation cannot hide.
TEST_F (PanelTest, DrawnSumAgreesWithAnIndependentEvaluationOfTheDesigns)
{
    openEditor();
    editor->getPanel().getPresetChooser().selectPreset (indexOfPreset (processor, "Spoken Word"));
    MessageLoop::runFor (60);
    auto& display = *editor->getPanel().getCurveDisplay();
    const auto curves = display.computeCurves();

    const double rate = 48000.0;
    for (int i = 0; i < CurveGeometry::numPoints; i += 5)
    {
        // The points are 445 / 155, about 2.87 pixels, apart, and 7.5 undoes the axis offset.
        // Point 0 gives x = 7.5 and 17 Hz after rounding; point 5 gives x = 21.85 and 21 Hz.
        const double x = 445.0 / 155.0 * i + 7.5;
        const double f = juce::jlimit (15.0, 22000.0, std::round (std::pow (10.0, x / 445.0 * std::log10 (22000.0 / 15.0) + std::log10 (15.0))));
        // This is a delay of one sample at f. The angle is capped at half the sample rate, which
        // 22000 Hz does not reach at a rate of 48000.
        const auto z = std::polar (1.0, -std::min (2.0 * juce::MathConstants<double>::pi * f / rate, juce::MathConstants<double>::pi));
        double expected = 0.0;
        for (int band = 0; band < 4; ++band)
        {
            BandDesign design;
            designBandFilter (processor.getBandParams (band), design, nullptr);
            std::complex<double> h (1.0, 0.0);
            // A band may use several sections in series, so their responses multiply; inactive
            // ones are skipped and count as a gain of 1.
            for (const auto& s : design.section)
                if (s.active != 0)
                    h *= (s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z);
            // Adding decibels over the bands equals multiplying their responses, as the bands also
            // run one after another.
            expected += 20.0 * std::log10 (std::abs (h));
        }
        EXPECT_NEAR (curves.sum[(size_t) i], expected, 2e-3) << "point " << i << " at " << f << " Hz";
    }
    // The high-pass band of that preset cuts the lowest point deeply.
    EXPECT_LT (curves.bands[0][0], -10.0f);
}

TEST_F (PanelTest, FlatCurveLiesOnTheZeroDecibelLine)
{
    TavikLookAndFeel lookAndFeel;
    // The default must be taken back before this local object ends, which happens straight after
    // the snapshot.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    openEditor();
    editor->getPanel().getPresetChooser().selectPreset (indexOfPreset (processor, "Flat"));
    MessageLoop::runFor (60);
    auto& display = *editor->getPanel().getCurveDisplay();
    // With no boost the handles sit right on the zero line, and their pixels could be taken for
    // the curve.
    for (int band = 0; band < 4; ++band)
        handle (band).setVisible (false);
    const auto image = display.createComponentSnapshot (display.getLocalBounds(), false, 1.0f);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    auto brightness = [&image] (int x, int y) { return image.getPixelAt (x, y).getBrightness(); };
    for (int x : { 30, 150, 300, 420 })
    {
        // The zero line lies at y = 105.0, the border between pixel rows 104 and 105, so either
        // row may hold the brighter part.
        const float onLine = std::max (brightness (x, 104), brightness (x, 105));
        EXPECT_GT (onLine, 0.6f) << x;
        // Ten pixels is about one decibel, so a curve that far off the zero line would light one
        // of these rows.
        EXPECT_LT (brightness (x, 95), 0.3f) << x;
        EXPECT_LT (brightness (x, 115), 0.3f) << x;
    }
}

TEST_F (PanelTest, DraggingAHandleWritesFrequencyBoostAndQ)
{
    live (processor, EqParam::freq (1)) = 1000.0;
    live (processor, EqParam::boost (1)) = 0.0;
    live (processor, EqParam::q (1)) = 1.0;
    MessageLoop::runFor (60);
    openEditor();

    // From 1000 Hz and 0 dB the handle starts at (241, 98) and ends at (261, 78), which stands for
    // about 1369 Hz.
    dragHandle (1, 20.0f, -20.0f);
    const double f = live (processor, EqParam::freq (1)).getValue();
    const double b = live (processor, EqParam::boost (1)).getValue();
    // Expected values come from the handle's whole-pixel place, since a drag writes what that
    // place stands for.
    EXPECT_EQ (f, CurveGeometry::frequencyOfHandle (241 + 20, 445.0));
    EXPECT_EQ (b, CurveGeometry::gainOfHandle (98 - 20, 225.0));
    EXPECT_EQ ((int) live (processor, EqPosition::presetUpdate).getValue(), 1);
    EXPECT_EQ ((double) live (processor, EqParam::q (1)).getValue(), 1.0);

    // Shift keeps the boost, Ctrl keeps the frequency.
    dragHandle (1, 0.0f, 30.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ ((double) live (processor, EqParam::boost (1)).getValue(), b);
    dragHandle (1, 40.0f, 0.0f, juce::ModifierKeys::ctrlModifier);
    // Compared with the handle's place after the drag, because its whole pixel decides which
    // frequency it stands for.
    EXPECT_EQ ((double) live (processor, EqParam::freq (1)).getValue(), CurveGeometry::frequencyOfHandle (handle (1).getX(), 445.0));
    const double fAfterCtrl = live (processor, EqParam::freq (1)).getValue();
    EXPECT_NE (fAfterCtrl, 0.0);

    // Alt sets Q from the height and puts the handle back where its band is.
    dragHandle (1, 15.0f, -60.0f, juce::ModifierKeys::altModifier);
    const double q = live (processor, EqParam::q (1)).getValue();
    EXPECT_GE (q, 0.5);
    EXPECT_LE (q, 5.0);
    // Q was 1.0 until here, so a different value shows that the Alt drag wrote it.
    EXPECT_NE (q, 1.0);
    EXPECT_EQ (handle (1).getX(), CurveGeometry::handleLeft ((double) live (processor, EqParam::freq (1)).getValue(), 445.0));
    EXPECT_EQ (handle (1).getY(), CurveGeometry::handleTop ((double) live (processor, EqParam::boost (1)).getValue(), 225.0));

    // Past the edges.
    dragHandle (1, 2000.0f, -2000.0f);
    // Far past the top right corner both values stop at the ends of their ranges, and the handle
    // stays at the edge with them.
    EXPECT_EQ ((double) live (processor, EqParam::freq (1)).getValue(), 22000.0);
    EXPECT_EQ ((double) live (processor, EqParam::boost (1)).getValue(), 11.0);
    EXPECT_EQ (handle (1).getX(), CurveGeometry::handleLeft (22000.0, 445.0));
    dragHandle (1, -2000.0f, 2000.0f);
    EXPECT_EQ ((double) live (processor, EqParam::freq (1)).getValue(), 15.0);
    EXPECT_EQ ((double) live (processor, EqParam::boost (1)).getValue(), -10.9);

    // A right-click opens the preset menu and moves nothing.
    auto& display = *editor->getPanel().getCurveDisplay();
    // Only the right button is down, so the press must count as a menu request and not as the
    // start of a drag.
    display.mouseDown (mouseAt (handle (1), { 7.0f, 7.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), { 7.0f, 7.0f }));
    EXPECT_EQ (services.fakeDialogs.menus.size(), 1u);
    services.fakeDialogs.menus.clear();
}

TEST_F (PanelTest, FieldEditWritesOnceAndOutsideChangesAreNotWrittenBack)
{
    auto& panel = openEditor();
    ValueCounter freq2, filter2;
    // Attached before any edit, so each count covers every notification of the test.
    live (processor, EqParam::freq (1)).addListener (&freq2);
    live (processor, EqParam::filter (1)).addListener (&filter2);

    // A drag on the field: one write, which comes back without a second one.
    auto& field = panel.getFrequencyField (1);
    const double before = field.getValue();
    field.mouseDown (mouseAt (field, { 5.0f, 10.0f }, leftButton(), { 5.0f, 10.0f }));
    // Up raises the value: one pixel adds 1 Hz.
    field.mouseDrag (mouseAt (field, { 5.0f, 9.0f }, leftButton(), { 5.0f, 10.0f }));   // a pixel up
    MessageLoop::runFor (60);
    EXPECT_EQ (field.getValue(), before + 1.0);
    EXPECT_EQ ((double) live (processor, EqParam::freq (1)).getValue(), before + 1.0);
    // The written value comes back to the field as a change; a second notification would mean that
    // the field had written it again.
    EXPECT_EQ (freq2.count, 1);

    // Changes from elsewhere reach the controls and nothing is written back.
    live (processor, EqParam::freq (1)) = 500.0;
    live (processor, EqParam::filter (1)) = 7;
    live (processor, EqParam::boost (1)) = 3.3;
    MessageLoop::runFor (60);
    EXPECT_EQ (field.getValue(), 500.0);
    EXPECT_EQ (panel.getFilterTypeBox (1).getText(), "Hi Pass");
    EXPECT_EQ (panel.getBoostField (1).getText(), "3.3");
    EXPECT_EQ (handle (1).getX(), CurveGeometry::handleLeft (500.0, 445.0));
    // One more than before, for the assignment above; a control answering with its own write would
    // raise the count further.
    EXPECT_EQ (freq2.count, 2);
    EXPECT_EQ (filter2.count, 1);

    // A user's choice in a list writes the filter type.
    panel.getFilterTypeBox (1).setSelectedItemIndex (4, juce::sendNotificationSync);
    EXPECT_EQ ((int) live (processor, EqParam::filter (1)).getValue(), 4);

    // A filter type the list does not know is left alone.
    live (processor, EqParam::filter (1)) = 20;
    MessageLoop::runFor (60);
    // The box shows no selection for an unknown type. The loop then runs again to give a wrongly
    // sent selection change time to overwrite the 20.
    EXPECT_EQ (panel.getFilterTypeBox (1).getSelectedItemIndex(), -1);
    MessageLoop::runFor (60);
    EXPECT_EQ ((int) live (processor, EqParam::filter (1)).getValue(), 20);

    // The counters are local and the values live on in the processor, so they must be detached
    // before the test ends.
    live (processor, EqParam::freq (1)).removeListener (&freq2);
    live (processor, EqParam::filter (1)).removeListener (&filter2);
}

// A field being typed into shows what is typed: the panel behind it is black, so the editor's
// text must be light in every band (the first band's fields once drew it black on black, and
// a typed "6" or a caret moved by a click or a drag could not be seen).
TEST_F (PanelTest, TypedTextIsVisibleInEveryField)
{
    // The program's window gives the panel its look.
    TavikLookAndFeel look;
    auto& panel = openEditor();
    // Set on the editor alone, so the panel and its fields inherit it as they do from the
    // program's window.
    editor->setLookAndFeel (&look);

    for (int band = 0; band < 4; ++band)
    {
        for (auto* field : { &panel.getFrequencyField (band), &panel.getBoostField (band),
                             &panel.getOrderField (band), &panel.getQField (band) })
        {
            SCOPED_TRACE (field->getName());
            field->showEditor();
            auto* typing = field->getCurrentTextEditor();
            ASSERT_NE (typing, nullptr);
            // Sets the text without a change notification, so only its drawing is under test.
            typing->setText ("6", false);
            typing->moveCaretToEnd();   // nothing selected: the text as it is drawn while typing
            MessageLoop::runFor (60);

            const auto image = panel.createComponentSnapshot (field->getBounds(), true, 1.0f);
            // Counts pixels brighter than half. Dark text on the dark panel would leave this at
            // about zero, while even a small light digit passes 4.
            int lit = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    lit += image.getPixelAt (x, y).getPerceivedBrightness() > 0.5f ? 1 : 0;
            EXPECT_GT (lit, 4) << "the typed digit is drawn in a light colour";

            // Throws the typed "6" away, so the live value stays as it was for the next field.
            field->hideEditor (true);
        }
    }
    // The editor outlives the local look, so it has to let go of it here.
    editor->setLookAndFeel (nullptr);
}

// The panel writes the Value only; the application keeps "eqbypass" after it.
TEST_F (PanelTest, EnableButtonWritesBypass)
{
    auto& panel = openEditor();
    auto& button = panel.getEnableButton();
    // The button shows the opposite of the stored value: lit means that bypass is 0.
    EXPECT_TRUE (button.getToggleState());

    // triggerClick only posts the click, so nothing happens until the loop runs.
    button.triggerClick();
    MessageLoop::runFor (60);
    EXPECT_EQ ((int) live (processor, EqPosition::bypass).getValue(), 1);
    // The loop has also carried the change to the processor, whose own flag is what the audio
    // thread reads.
    EXPECT_TRUE (processor.isBypassed());

    button.triggerClick();
    MessageLoop::runFor (60);
    EXPECT_EQ ((int) live (processor, EqPosition::bypass).getValue(), 0);

    // From elsewhere: the button follows.
    live (processor, EqPosition::bypass) = 1;
    MessageLoop::runFor (60);
    EXPECT_FALSE (button.getToggleState());
    // Neither the clicks nor the outside change may have made the panel store the setting itself.
    EXPECT_FALSE (services.hasSetting (SettingsKeys::eqbypass));
}

TEST_F (PanelTest, StoredPresetIsRestoredAndInvalidIndicesFallBackToTheFirst)
{
    // Valid indices are 0 to 15, so 16 is the first one past the end; "junk" is no number and
    // reads as 0 when converted.
    for (const juce::var& stored : { juce::var (-1), juce::var (16), juce::var (99), juce::var ("junk") })
    {
        // Moves away from 0, so that the 0 expected below must come from opening the editor.
        live (processor, EqPosition::preset) = 5;
        MessageLoop::runFor (60);
        services.setSetting (SettingsKeys::eqpreset, stored);
        auto& panel = openEditor();
        EXPECT_EQ ((int) live (processor, EqPosition::preset).getValue(), 0) << stored.toString();
        // The stored setting is corrected too, so the next start finds a valid index.
        EXPECT_EQ ((int) services.getSetting (SettingsKeys::eqpreset), 0);
        EXPECT_TRUE (panel.getPresetChooser().getButton (0).getToggleState());
        // Gone before the next round changes the Preset value, so that this editor cannot react to
        // it and store 5.
        editor.reset();
    }

    // A valid index that differs from the current preset is loaded in full, name included.
    services.setSetting (SettingsKeys::eqpreset, 12);
    auto& panel = openEditor();
    EXPECT_EQ ((int) live (processor, EqPosition::preset).getValue(), 12);
    EXPECT_EQ (processor.getParameterSet()->name, processor.getPresets()[12]->name);
    EXPECT_TRUE (panel.getPresetChooser().getButton (12).getToggleState());
    EXPECT_EQ (panel.getPresetChooser().getLabel (12).getText(), processor.getPresets()[12]->name);
}

TEST_F (PanelTest, NewEditorKeepsTheLiveSettingsOfTheStoredPreset)
{
    // Preset 3 is both live and stored, so the editor has nothing to restore; loading it again
    // would wipe out the 777 Hz edit.
    processor.loadPreset (3);
    live (processor, EqParam::freq (1)) = 777.0;   // an edit on top of preset 3
    MessageLoop::runFor (60);
    services.setSetting (SettingsKeys::eqpreset, 3);

    auto& panel = openEditor();
    EXPECT_EQ ((double) live (processor, EqParam::freq (1)).getValue(), 777.0);
    EXPECT_EQ (panel.getFrequencyField (1).getValue(), 777.0);
    EXPECT_TRUE (panel.getPresetChooser().getButton (3).getToggleState());
    EXPECT_EQ (panel.getPresetChooser().getCurrentPreset(), 3);
}

TEST_F (PanelTest, ChooserLoadsClickedPresetsAndFollowsThePresetValue)
{
    auto& panel = openEditor();
    auto& chooser = panel.getPresetChooser();
    // The chooser has 16 slots in the order of the processor's preset list.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (chooser.getLabel (i).getText(), processor.getPresets()[i]->name);

    chooser.getButton (3).triggerClick();
    MessageLoop::runFor (60);
    EXPECT_EQ ((int) live (processor, EqPosition::preset).getValue(), 3);
    EXPECT_EQ ((int) services.getSetting (SettingsKeys::eqpreset), 3);
    // Exactly one button may be lit, so the other fifteen are checked as well.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (chooser.getButton (i).getToggleState(), i == 3) << i;

    // A click on the current preset keeps it lit and loads nothing.
    live (processor, EqParam::freq (1)) = 345.0;
    MessageLoop::runFor (60);
    chooser.getButton (3).triggerClick();
    MessageLoop::runFor (60);
    EXPECT_TRUE (chooser.getButton (3).getToggleState());
    // The edit to 345 Hz would be replaced by the preset's frequency if the click had loaded it
    // again.
    EXPECT_EQ ((double) live (processor, EqParam::freq (1)).getValue(), 345.0);

    // The preset menu changes the Preset value; the chooser follows.
    editor->showPresetMenu();
    // Preset items start at id 4, so 4 + 9 picks preset 9.
    ASSERT_TRUE (services.fakeDialogs.chooseMenuItem (4 + 9));
    MessageLoop::runFor (60);
    EXPECT_EQ (chooser.getCurrentPreset(), 9);
    EXPECT_TRUE (chooser.getButton (9).getToggleState());
    EXPECT_EQ ((int) services.getSetting (SettingsKeys::eqpreset), 9);
}

TEST_F (PanelTest, OpenCustomPresetFillsTheLastSlot)
{
    auto& panel = openEditor();
    const auto mine = home.root.getChildFile ("Night Drive.lumo2");
    // The frequency of 222 Hz goes to the first band, which makes the loaded file recognisable in
    // the live values.
    writeBytes (mine, presetText ("Night Drive", 222.0));

    panel.getOpenPresetButton().triggerClick();
    MessageLoop::runFor (60);
    // The click only opens the file dialog; the load happens when it is answered.
    ASSERT_TRUE (services.fakeDialogs.chooseFile (mine));
    MessageLoop::runFor (60);
    // No alert is expected, and reporting each message tells why the load failed if there is one.
    for (const auto& alert : services.fakeDialogs.alerts)
        ADD_FAILURE() << alert.message;
    EXPECT_EQ (panel.getPresetChooser().getCurrentPreset(), 15);
    EXPECT_EQ (panel.getPresetChooser().getLabel (15).getText(), "Night Drive");
    EXPECT_EQ ((double) live (processor, EqParam::freq (0)).getValue(), 222.0);
    EXPECT_EQ ((int) services.getSetting (SettingsKeys::eqpreset), 15);
    // Opening a custom preset uses the storing variant of the load, so slot 15 also gets its file
    // for the next start.
    EXPECT_TRUE (home.dataFolder().getChildFile ("EQ Presets/MenuPreset16.lumo2").existsAsFile());

    // Cancelled: nothing changes.
    live (processor, EqParam::freq (0)) = 99.0;
    MessageLoop::runFor (60);
    panel.getOpenPresetButton().triggerClick();
    MessageLoop::runFor (60);
    ASSERT_TRUE (services.fakeDialogs.chooseFile ({}));
    MessageLoop::runFor (60);
    EXPECT_EQ ((double) live (processor, EqParam::freq (0)).getValue(), 99.0);
}

TEST_F (PanelTest, PopupClickOnThePanelOpensThePresetMenu)
{
    auto& panel = openEditor();
    panel.mouseDown (mouseAt (panel, { 600.0f, 500.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), { 600.0f, 500.0f }));
    EXPECT_EQ (services.fakeDialogs.menus.size(), 1u);
    services.fakeDialogs.menus.clear();

    // A panel without an editor has nobody to ask for a menu, so the same click must pass without
    // effect.
    WexaMEQPanelComponent unbound;
    unbound.mouseDown (mouseAt (unbound, { 600.0f, 500.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), { 600.0f, 500.0f }));
    EXPECT_TRUE (services.fakeDialogs.menus.empty());
}

TEST_F (PanelTest, ValuesChangedAfterTheEditorIsGoneReachNobody)
{
    openEditor();
    editor.reset();
    // Changes the values of the set, apart from mute, after the controls have gone. A listener
    // left registered by the panel would be called here on a deleted object.
    for (auto position : EqParam::everyPosition)
        if (position != EqPosition::mute)
            live (processor, position) = position == EqPosition::preset ? juce::var (2) : juce::var (positionNumber (position) * 3.0);
    MessageLoop::runFor (60);
    processor.loadPreset (4);
    MessageLoop::runFor (60);
    // The processor itself must still follow changes normally, so loading preset 4 ends with that
    // number.
    EXPECT_EQ ((int) live (processor, EqPosition::preset).getValue(), 4);
}

TEST_F (PanelTest, GainScaleLabelsSitOnTheLinesOfTheirValues)
{
    auto& panel = openEditor();
    auto& display = *panel.getCurveDisplay();
    int found = 0;
    for (auto* child : panel.getChildren())
    {
        auto* label = dynamic_cast<juce::Label*> (child);
        // Only the labels to the right of the curve belong to the gain scale.
        if (label == nullptr || label->getX() < display.getRight())
            continue;
        const auto text = label->getText();
        // Checked first because getDoubleValue reads other text as 0, which would hide a wrong
        // label behind the zero line.
        ASSERT_TRUE (text.containsOnly ("-0123456789")) << "\"" << text << "\"";
        const double value = text.getDoubleValue();
        // The mapping counts from the top of the display, while labels are placed in the panel, so
        // the display's own top is added.
        const double line = display.getY() + CurveGeometry::yForGain (value, display.getHeight());
        EXPECT_NEAR (label->getBounds().toDouble().getCentreY(), line, 1.0) << text;
        ++found;
    }
    // Without this count the test would pass even if no label had been found.
    EXPECT_EQ (found, 5);
}

// The editor is made while the program starts and shown at once: its buttons' looks are
// drawn at its first paint, not when it is made, and a look that is not shown (the switch's
// other state, the pointer over a button) not before it is. That paint is pixel for pixel a
// later paint of an editor whose artwork was drawn before it was made, as it was when every
// editor drew its artwork on being made, at display scales 1 and 2.
TEST_F (PanelTest, ButtonLooksAreDrawnAtTheFirstPaint)
{
    // What the editor shows (the switch on, one preset lit), and the looks it does not show yet.
    const char* const shown[] = { "eq.enable.on", "eq.save", "eq.open", "eq.preset.off", "eq.preset.on" };
    const char* const notShown[] = { "eq.enable.off", "eq.save.over", "eq.open.over" };

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE ("display scale " + juce::String (scale));
        // The editor holds images while it lives, and releaseUnusedImages drops only those nobody
        // holds, so it has to go first for the cache to start empty.
        editor.reset();
        juce::ImageCache::releaseUnusedImages();
        openEditor();

        for (auto* key : shown)
            EXPECT_FALSE (inImageCache (key)) << key << " drawn when the editor was made";

        for (auto* key : notShown)
            EXPECT_FALSE (inImageCache (key)) << key << " drawn when the editor was made";

        // Taking a snapshot paints the editor, here for the first time, and the result is kept for
        // the comparison below.
        const auto firstPaint = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);

        for (auto* key : shown)
            EXPECT_TRUE (inImageCache (key)) << key << " not drawn by the paint";

        for (auto* key : notShown)
            EXPECT_FALSE (inImageCache (key)) << key << " drawn, not shown";

        editor.reset();
        juce::ImageCache::releaseUnusedImages();
        // Holding these images keeps them from being released, so the editor made next finds its
        // artwork already drawn.
        [[maybe_unused]] const juce::Image drawnBefore[] = { PanelArtwork::panelBackdrop(), PanelArtwork::curveBackground(),
                                                             PanelArtwork::enableSwitch (true), PanelArtwork::presetButton (true) };
        openEditor();
        // The result is dropped on purpose: this paint draws whatever artwork is still left, so
        // that the next one is a true later paint.
        editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);   // every piece of artwork in hand
        EXPECT_TRUE (sameBytes (firstPaint, editor->createComponentSnapshot (editor->getLocalBounds(), true, scale)));
    }
}
