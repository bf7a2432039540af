/*
 * Checks how the editor's volume panels and the processor's gain keep each other up to date. Each
 * test picks a layout with setViewMode, which replaces the current panel, then changes gain,
 * slider or mute button and runs the message loop before comparing both sides. The layouts differ
 * in what they show on opening: mode 3 takes the rounded gain, mode 1 shows zero, and mode 0 takes
 * the stored main gain. The last tests cover panel replacement, the meters and the editor the
 * processor creates.
 */
#include "TavikMeterAudioProcessor.h"
#include "MessageLoop.h"
#include "TavikMeterAudioProcessorEditor.h"
#include "TavikMeterPanelComponent.h"

#include "FakeAppServices.h"
#include "SettingsKeys.h"

#include <gtest/gtest.h>

namespace
{
    struct VolumePanels : ::testing::Test
    {
        FakeAppServices services;
        TavikMeterAudioProcessor processor;
        std::unique_ptr<TavikMeterAudioProcessorEditor> editor;

        VolumePanels()
        {
            editor = std::make_unique<TavikMeterAudioProcessorEditor> (processor);
        }

        ~VolumePanels() override
        {
            editor.reset();
        }

        CParamValue& gain()     { return *processor.getParameterSet()->at (MeterPosition::gain); }
        double gainNow()        { return (double) gain().getValue(); }
        // Needs a live panel: getPanel is null after an unknown layout. Fetch the slider again
        // after each setViewMode, as the old reference belongs to the replaced panel.
        juce::Slider& slider()  { return editor->getPanel()->getSlider(); }
    };
}

TEST_F (VolumePanels, NarrowStripStartsFromGainAndWritesTheRoundedFigureBack)
{
    gain() = -23.6;
    MessageLoop::runFor (60);
    ASSERT_EQ (editor->setViewMode (3), 1);
    EXPECT_EQ (editor->getViewMode(), 3);
    EXPECT_EQ (editor->getWidth(), 198);
    EXPECT_EQ (editor->getHeight(), 505);
    EXPECT_EQ (slider().getValue(), -24.0);
    EXPECT_EQ (slider().getTooltip(), "Main Volume");
    EXPECT_EQ (slider().getTextBoxPosition(), juce::Slider::TextBoxAbove);
    // JUCE raises the linear proportion to the skew. -50 is halfway along -100 to 0, and 0.5^4 =
    // 0.0625.
    EXPECT_NEAR (slider().valueToProportionOfLength (-50.0), 0.0625, 1e-12);   // skew 4

    MessageLoop::runFor (60);
    EXPECT_EQ (gainNow(), -24.0);
}

TEST_F (VolumePanels, NarrowStripFollowsGainChangedElsewhereWithinItsRange)
{
    editor->setViewMode (3);
    MessageLoop::runFor (60);

    gain() = -144.0;
    MessageLoop::runFor (60);
    // The strip's range ends at -100, so -144 is limited there and the limited figure is written
    // back, raising the gain itself.
    EXPECT_EQ (slider().getValue(), -100.0);
    EXPECT_EQ (gainNow(), -100.0);

    gain() = -7.0;
    MessageLoop::runFor (60);
    EXPECT_EQ (slider().getValue(), -7.0);
    EXPECT_EQ (gainNow(), -7.0);
}

// The panel writes "Gain" only; the application keeps "maingain" after it.
TEST_F (VolumePanels, MovingTheSliderSetsGain)
{
    editor->setViewMode (3);
    MessageLoop::runFor (60);
    // The synchronous notification runs the slider's listeners inside setValue, so the gain is
    // checked before the loop runs.
    slider().setValue (-40.0, juce::sendNotificationSync);
    EXPECT_EQ (gainNow(), -40.0);
    MessageLoop::runFor (60);
    EXPECT_FALSE (services.hasSetting (SettingsKeys::maingain));
    EXPECT_NEAR (processor.getGainFactor(), std::pow (10.0, 0.072 * -40.0), 1e-15);
    EXPECT_EQ (services.saveRequests, 0);   // the delayed save stores it
}

TEST_F (VolumePanels, TallPanelShowsZeroUntilGainNextChanges)
{
    gain() = -30.0;
    MessageLoop::runFor (60);
    ASSERT_EQ (editor->setViewMode (1), 1);
    EXPECT_EQ (editor->getWidth(), 198);
    MessageLoop::runFor (60);
    // Opening this panel neither reads the gain nor writes its zero back: the slider shows 0 while
    // the gain stays at -30.
    EXPECT_EQ (slider().getValue(), 0.0);
    EXPECT_EQ (gainNow(), -30.0);
    EXPECT_EQ (slider().getMinimum(), -144.0);

    gain() = -130.0;
    MessageLoop::runFor (60);
    EXPECT_EQ (slider().getValue(), -130.0);
    EXPECT_EQ (gainNow(), -130.0);
}

TEST_F (VolumePanels, WidePanelStartsFromTheStoredMainGainAsAWholeNumber)
{
    services.setSetting (SettingsKeys::maingain, -12.7);
    ASSERT_EQ (editor->setViewMode (0), 1);
    EXPECT_EQ (editor->getWidth(), 390);
    EXPECT_EQ (editor->getHeight(), 110);
    // The fraction is dropped, not rounded: -12.7 becomes -12, where the narrow strip's rounding
    // would give -13.
    EXPECT_EQ (slider().getValue(), -12.0);
    MessageLoop::runFor (60);
    EXPECT_EQ (gainNow(), -12.0);

    // It follows Gain without notification: nothing is written back.
    gain() = -30.0;
    MessageLoop::runFor (60);
    EXPECT_EQ (slider().getValue(), -30.0);
    EXPECT_EQ (gainNow(), -30.0);
}

TEST_F (VolumePanels, WidePanelMuteToggleSetsGainBypass)
{
    editor->setViewMode (0);
    MessageLoop::runFor (60);
    auto* panel = dynamic_cast<TavikMeterPanelComponent*> (editor->getPanel());
    ASSERT_NE (panel, nullptr);
    auto& mute = panel->getMuteButton();
    // The toggle has the opposite sense to gainBypass: it is on while the sound is not muted.
    EXPECT_TRUE (mute.getToggleState());
    EXPECT_LT (mute.getX(), 0);   // out of the mouse's reach
    EXPECT_NE (dynamic_cast<TavikLookAndFeelMeter*> (&panel->getLookAndFeel()), nullptr);

    // triggerClick posts the click as a message, so the loop has to run before its effect can be
    // checked.
    mute.triggerClick();
    MessageLoop::runFor (60);
    EXPECT_EQ ((int) processor.getParameterSet()->at (MeterPosition::gainBypass)->getValue(), 1);
    EXPECT_TRUE (processor.isMuted());

    mute.triggerClick();
    MessageLoop::runFor (60);
    EXPECT_EQ ((int) processor.getParameterSet()->at (MeterPosition::gainBypass)->getValue(), 0);
    EXPECT_FALSE (processor.isMuted());
}

TEST_F (VolumePanels, UnknownLayoutLeavesTheEditorEmpty)
{
    editor->setViewMode (3);
    // 0 reports the refusal. The old panel is removed all the same, while the view mode keeps the
    // last accepted number.
    EXPECT_EQ (editor->setViewMode (2), 0);
    EXPECT_EQ (editor->getPanel(), nullptr);
    EXPECT_EQ (editor->getViewMode(), 3);
    EXPECT_EQ (editor->getNumChildComponents(), 0);
}

TEST_F (VolumePanels, ReplacedPanelsStopListening)
{
    editor->setViewMode (3);
    editor->setViewMode (1);
    editor->setViewMode (3);
    MessageLoop::runFor (60);
    EXPECT_EQ (editor->getNumChildComponents(), 1);

    gain() = -5.0;   // reaches only the live panel
    editor->setViewMode (1);   // and the one that goes with the notification pending
    MessageLoop::runFor (60);
    // A newly opened tall panel would show 0. It shows -5 because it was already listening when
    // the pending change was delivered.
    EXPECT_EQ (slider().getValue(), -5.0);
    EXPECT_EQ (gainNow(), -5.0);
}

TEST_F (VolumePanels, MetersFollowTheProcessorLevelsOnlyWithTwoChannels)
{
    editor->setViewMode (3);
    auto* panel = editor->getPanel();
    // With the timer stopped, the meters are updated only by the direct timerCallback calls below.
    panel->stopTimer();

    panel->timerCallback();   // not prepared: no records
    EXPECT_EQ (panel->getMeterLeft().getTargetLevel(), 0.0f);

    processor.setPlayConfigDetails (1, 1, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> mono (1, 480);
    juce::MidiBuffer midi;
    mono.clear();
    mono.setSample (0, 100, 0.5f);
    processor.processBlock (mono, midi);
    panel->timerCallback();   // mono: still nothing
    EXPECT_EQ (panel->getMeterLeft().getTargetLevel(), 0.0f);

    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> stereo (2, 4800);
    for (int i = 0; i < stereo.getNumSamples(); ++i)
    {
        const float s = (float) std::sin (0.1 * i);
        stereo.setSample (0, i, 0.5f * s);
        stereo.setSample (1, i, 0.001f * s);
    }
    processor.processBlock (stereo, midi);
    panel->timerCallback();
    // The meters show the cube root of the level: 0.5 gives about 0.794, and 0.001 gives 0.1.
    EXPECT_NEAR (panel->getMeterLeft().getTargetLevel(), std::cbrt (0.5f), 0.01f);
    EXPECT_NEAR (panel->getMeterRight().getTargetLevel(), 0.1f, 0.005f);   // -60 dB shows as 10 %
}

TEST_F (VolumePanels, ProcessorMakesTheNarrowStripEditor)
{
    editor.reset();
    std::unique_ptr<juce::AudioProcessorEditor> made (processor.createEditor());
    auto* meterEditor = dynamic_cast<TavikMeterAudioProcessorEditor*> (made.get());
    ASSERT_NE (meterEditor, nullptr);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_TRUE (processor.isInitialised());
    EXPECT_EQ (meterEditor->getViewMode(), 3);
    EXPECT_EQ (meterEditor->paramSet, processor.getParameterSet());
    MessageLoop::runFor (60);
    // The editor goes before the processor, and the loop runs once more so that messages still
    // queued are handled after it is gone.
    made.reset();
    MessageLoop::runFor (60);
}
