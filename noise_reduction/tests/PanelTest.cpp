/*
 * Drives the noise reduction panel as a user would and checks what reaches the model, the stored
 * settings, the processor and the screen. PanelFixture supplies a processor, an editor and fake
 * application services, and its optional function prepares settings or files before the editor is
 * built. File choosers and alerts are recorded by fakeDialogs, where a test answers a chooser with
 * chooseFile. Values notify their listeners through the message loop, so runFor stands between
 * many changes and the checks on them.
 */
#include "PanelTestSupport.h"

#include "ImageChecks.h"
#include "MessageLoop.h"
#include "NoiseArtwork.h"


using ImageChecks::inImageCache;
using ImageChecks::sameBytes;

namespace
{
    // Counts notices by parameter index. An index without any reads as 0.
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++counts[index]; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, int> counts;
    };

    // Gives all points one level, so that a test can look at any single point to tell whether this
    // file was loaded. Returns the file for direct use as a chooser's answer.
    juce::File writeEstimate (const juce::File& file, double level)
    {
        BBDN3EstimateParamSet document;

        for (auto& point : document.points)
            point.level = level;

        EXPECT_TRUE (document.saveDocument (file).wasOk());
        return file;
    }
}

// The editor is made at the program's start and shown only later: its artwork (the knob's
// filmstrip and backdrop, the estimate's grid, the buttons, the fields' frame) is drawn at its
// first paint, not when it is made. The knob's first paint is the one of a look given the
// filmstrip ready, and the editor's first paint is pixel for pixel a later paint of an editor
// whose artwork was drawn before it was made, as it was when every editor drew its artwork on
// being made.
TEST (NoiseReductionPanel, ArtworkIsDrawnAtTheFirstPaint)
{
    const char* const keys[] = { "nr.knob.filmstrip", "nr.knob.background", "nr.curve.background", "nr.field", "nr.switch.off",
                                 "nr.command.0.0" };
    // Both editors get the same stored level, since their pictures are compared and the knob's
    // position is part of them.
    const auto storedLevel = [] (FakeAppServices& s) { s.setSetting (SettingsKeys::nrpreset, 5); };
    juce::Image firstPaint;

    {
        // The cache is shared by the whole program. Artwork left from earlier tests would
        // otherwise make the checks below fail.
        juce::ImageCache::releaseUnusedImages();
        PanelFixture f (true, storedLevel);

        for (auto* key : keys)
            EXPECT_FALSE (inImageCache (key)) << key << " drawn when the editor was made";

        // Painting the knob by itself must be enough to have the filmstrip drawn.
        auto& knob = f.panel().presetKnob->getSlider();
        const auto knobPainted = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (inImageCache ("nr.knob.filmstrip"));

        // The same knob drawn by a look given the filmstrip ready.
        auto& lazyLook = knob.getLookAndFeel();
        Bbdn3PresetKnobLookAndFeel readyLook (NoiseArtwork::knobFilmstrip(), Bbdn3PresetKnobComponent::levelCount);
        knob.setLookAndFeel (&readyLook);
        EXPECT_TRUE (sameBytes (knobPainted, knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f)));
        // The slider keeps just a pointer to its look, so the first look goes back before
        // readyLook is destroyed. It is also the one the editor's first paint has to use.
        knob.setLookAndFeel (&lazyLook);

        // Kept outside the block, so that it outlives this editor and can be compared with the
        // second one's paint.
        firstPaint = f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true, 1.0f);

        for (auto* key : keys)
            EXPECT_TRUE (inImageCache (key)) << key << " not drawn by the paint";

        EXPECT_FALSE (inImageCache ("nr.command.3.1")) << "a button's look for the pointer over it, not shown";
    }

    // The first editor is gone, so its artwork can be released. The array then holds the new
    // pieces, which keeps them in the cache while the second editor is made.
    juce::ImageCache::releaseUnusedImages();
    [[maybe_unused]] const juce::Image drawnBefore[] = {
        NoiseArtwork::knobFilmstrip(), NoiseArtwork::knobBackground(), NoiseArtwork::curveBackground(), NoiseArtwork::fieldFrame(),
        NoiseArtwork::onOffSwitch (false), NoiseArtwork::onOffSwitch (true),
        NoiseArtwork::commandButton (NoiseArtwork::Command::learn, NoiseArtwork::State::up)
    };
    PanelFixture f (true, storedLevel);
    f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true, 1.0f);   // every piece of artwork in hand
    // This is the second editor's second paint, to be matched byte for byte by the first editor's
    // first.
    EXPECT_TRUE (sameBytes (firstPaint, f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true, 1.0f)));
}

TEST (NoiseReductionPanel, ExpertControlsOnlyWithTheMarkerFile)
{
    {
        PanelFixture f (false);
        EXPECT_TRUE (f.panel().isSimpleMode());
        EXPECT_FALSE (f.panel().curveEditor->isVisible());
        EXPECT_FALSE (f.panel().learnButton->isVisible());
        EXPECT_TRUE (f.panel().enableButton->isVisible());

        // Nothing of the expert face is painted: the field frames' place stays empty.
        const auto image = f.panel().createComponentSnapshot ({ 440, 342, 120, 24 }, false);
        // The snapshot begins at (440, 342), so this is panel pixel (500, 344). Alpha 0 means
        // nothing was painted there.
        EXPECT_EQ (image.getPixelAt (60, 2).getAlpha(), 0);
    }
    {
        // A folder with the marker's name does not count: the marker has to be a file.
        PanelFixture f (false, [] (FakeAppServices& s) { s.folder.getChildFile ("DebugFlag").createDirectory(); });
        EXPECT_TRUE (f.panel().isSimpleMode());
    }
    {
        PanelFixture f (true);
        EXPECT_FALSE (f.panel().isSimpleMode());
        EXPECT_TRUE (f.panel().curveEditor->isVisible());
        EXPECT_TRUE (f.panel().thresholdSlider->isVisible());
        const auto image = f.panel().createComponentSnapshot ({ 440, 342, 120, 24 }, false);
        // The same pixel as in simple mode. That it is painted here shows the place was well
        // chosen there.
        EXPECT_GT (image.getPixelAt (60, 2).getAlpha(), 0);
    }
}

TEST (NoiseReductionPanel, ModeButtonsActAsOneRadioGroup)
{
    {
        // The stored mode 1 selects the video button. Music is mode 0 and voice is mode 2.
        PanelFixture f (true, [] (FakeAppServices& s) { s.setSetting (SettingsKeys::nrmode, 1); });
        auto& panel = f.panel();
        EXPECT_FALSE (panel.musicModeButton->getToggleState());
        EXPECT_TRUE (panel.videoModeButton->getToggleState());
        EXPECT_EQ (f.model().currentMode, 1);

        PanelFixture::click (*panel.voiceModeButton);
        EXPECT_TRUE (panel.voiceModeButton->getToggleState());
        EXPECT_FALSE (panel.videoModeButton->getToggleState());
        EXPECT_EQ (f.model().currentMode, 2);
        EXPECT_EQ (f.setting (SettingsKeys::nrmode), 2);

        // A lit button stays lit; the mode is current, so nothing is applied again.
        const int counter = f.model().estimateValue.getValue();
        // The 9 is put there to be overwritten. Finding 2 after the click shows that the setting
        // is stored again even though the model's mode, and with it the counter, stays as it was.
        f.services.setSetting (SettingsKeys::nrmode, 9);
        PanelFixture::click (*panel.voiceModeButton);
        EXPECT_TRUE (panel.voiceModeButton->getToggleState());
        EXPECT_EQ ((int) f.model().estimateValue.getValue(), counter);
        EXPECT_EQ (f.setting (SettingsKeys::nrmode), 2);
    }
    {
        // 7 is no known mode: no button lights, the model stays at 0 and the stored 7 is not
        // corrected.
        PanelFixture f (true, [] (FakeAppServices& s) { s.setSetting (SettingsKeys::nrmode, 7); });
        auto& panel = f.panel();

        for (auto* button : { panel.musicModeButton.get(), panel.videoModeButton.get(), panel.voiceModeButton.get() })
            EXPECT_FALSE (button->getToggleState());

        EXPECT_EQ (f.model().currentMode, 0);
        EXPECT_EQ (f.setting (SettingsKeys::nrmode), 7);
    }
    {
        // Clicks before the editor has finished building do nothing.
        PanelFixture f;
        auto& panel = f.panel();
        // Puts the panel back into the state it has during construction, when button callbacks
        // must be ignored.
        panel.ready = false;
        PanelFixture::click (*panel.videoModeButton);
        EXPECT_EQ (f.model().currentMode, 0);
        EXPECT_TRUE (panel.musicModeButton->getToggleState());
    }
}

TEST (NoiseReductionPanel, KnobAndStoredLevel)
{
    // The stored level must reach both the slider and the model while the editor is being built.
    PanelFixture f (true, [] (FakeAppServices& s) { s.setSetting (SettingsKeys::nrpreset, 3); });
    auto& knob = *f.panel().presetKnob;
    EXPECT_EQ (knob.getSlider().getValue(), 3.0);
    EXPECT_EQ (f.model().currentLevel, 3);

    // The top zone is level 4, the bottom one "OFF".
    PanelFixture::click (knob.getLevelButton (6));
    // The number passed to getLevelButton is the zone's and not the level: zone 6 sets level 4,
    // and zone 2 sets level 0.
    EXPECT_EQ (knob.getSlider().getValue(), 4.0);
    EXPECT_EQ (f.model().currentLevel, 4);
    EXPECT_EQ (f.setting (SettingsKeys::nrpreset), 4);

    PanelFixture::click (knob.getLevelButton (2));
    EXPECT_EQ (f.model().currentLevel, 0);
    EXPECT_EQ (f.setting (SettingsKeys::nrpreset), 0);

    // The synchronous notification runs the listeners inside the call, so the model and the
    // setting can be checked without running the loop.
    knob.getSlider().setValue (6.0, juce::sendNotificationSync);
    EXPECT_EQ (f.model().currentLevel, 6);
    EXPECT_EQ (f.setting (SettingsKeys::nrpreset), 6);

    // The end stop is "off".
    knob.getSlider().setValue (8.0, juce::sendNotificationSync);
    // The knob's return from the end stop to 0 is looked for once the loop has run, as it need not
    // happen inside setValue.
    MessageLoop::runFor (30);
    EXPECT_EQ (knob.getSlider().getValue(), 0.0);
    EXPECT_EQ (f.model().currentLevel, 0);
}

TEST (NoiseReductionPanel, EnableButtonAndStoredState)
{
    // The stored flag and the Value have opposite senses: nrbypass 1 gives bypassValue false.
    // Despite its name, bypassValue is true while noise reduction is on, and parameter 6 is then
    // 1.
    PanelFixture f (true, [] (FakeAppServices& s) { s.setSetting (SettingsKeys::nrbypass, 1); });
    auto& panel = f.panel();
    EXPECT_FALSE ((bool) f.model().bypassValue.getValue());
    EXPECT_FALSE (panel.enableButton->getToggleState());
    EXPECT_EQ (f.p.processor.getParameter (6), 0.0f);

    // The button writes the Value only; the application keeps "nrbypass" after it.
    PanelFixture::click (*panel.enableButton);
    EXPECT_TRUE ((bool) f.model().bypassValue.getValue());
    EXPECT_TRUE (panel.enableButton->getToggleState());
    // The processor has the new state as soon as the click returns, with no loop run in between.
    EXPECT_EQ (f.p.processor.getParameter (6), 1.0f);

    PanelFixture::click (*panel.enableButton);
    EXPECT_FALSE ((bool) f.model().bypassValue.getValue());
    EXPECT_EQ (f.setting (SettingsKeys::nrbypass), 1) << "as stored";

    // Switched elsewhere: the button follows the Value.
    f.model().bypassValue = true;
    // A Value tells its listeners asynchronously, so the button can't follow before the loop has
    // run.
    MessageLoop::runFor (40);
    EXPECT_TRUE (panel.enableButton->getToggleState());
    EXPECT_TRUE ((bool) f.model().bypassValue.getValue());
}

TEST (NoiseReductionPanel, FieldsShowTheModelWithoutRoundingIt)
{
    PanelFixture f;
    auto& panel = f.panel();

    // Both numbers have more decimals than their fields show, so a field writing its own text back
    // would change them.
    f.model().sharpnessValue = 1.342;
    f.model().hfCutoffValue = 20000.4;
    MessageLoop::runFor (30);
    EXPECT_EQ (panel.sharpnessSlider->getText(), "1.34");
    EXPECT_EQ (panel.highCutoffSlider->getText(), "20000");
    // A second run gives any such write-back from the fields time to arrive before the model is
    // read.
    MessageLoop::runFor (30);
    EXPECT_EQ ((double) f.model().sharpnessValue.getValue(), 1.342);
    EXPECT_EQ ((double) f.model().hfCutoffValue.getValue(), 20000.4);

    // A user's change is taken as the field has it.
    auto& field = *panel.sharpnessSlider;
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Builds an event at height y for a drag that began at height 10, so at (10) is the press and
    // at (0) a move 10 pixels up.
    auto at = [&] (float y) { return juce::MouseEvent (source, { 10.0f, y }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                                       1.0f, 0, 0, 0, 0, &field, &field, now, { 10.0f, 10.0f }, now, 1, true); };
    field.mouseDown (at (10.0f));
    field.mouseDrag (at (0.0f));
    MessageLoop::runFor (30);
    EXPECT_NE ((double) f.model().sharpnessValue.getValue(), 1.342);
    // The comparison is exact: the model takes the field's value itself and not the rounded text.
    EXPECT_EQ ((double) f.model().sharpnessValue.getValue(), field.getValue());
    EXPECT_EQ (f.p.processor.getParameter (2), (float) field.getValue());
}

TEST (NoiseReductionPanel, LearningThatHearsNothingIsReportedOnce)
{
    PanelFixture f;
    auto& panel = f.panel();

    PanelFixture::click (*panel.learnButton);
    EXPECT_TRUE (panel.learnButton->getToggleState());
    EXPECT_TRUE (f.p.processor.isEstimating());

    // 11025 silent samples are a quarter of a second at 44.1 kHz.
    f.p.run (std::vector<float> (11025, 0.0f));
    // Called by hand, so the test need not wait for the timer to notice that learning heard
    // nothing.
    f.p.processor.timerCallback();
    MessageLoop::runFor (30);

    // An ASSERT, because the lines below read the first alert and must not run on an empty list.
    ASSERT_EQ (f.services.fakeDialogs.alerts.size(), 1u);
    EXPECT_EQ (f.services.fakeDialogs.alerts[0].title, "Could not set level.");
    EXPECT_EQ (f.services.fakeDialogs.alerts[0].message, "No audio stream detected. Be sure audio is playing.");
    EXPECT_EQ ((int) f.model().estimateValue.getValue(), 0);

    // More loop time for a repeated report, which must not come.
    MessageLoop::runFor (30);
    EXPECT_EQ (f.services.fakeDialogs.alerts.size(), 1u);

    // The light goes out a second after the click.
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return ! panel.learnButton->getToggleState(); }, 10000));
}

TEST (NoiseReductionPanel, EstimateFilesThroughTheDialogs)
{
    PanelFixture f;
    auto& panel = f.panel();
    auto& model = f.model();
    // A reference, so clear() empties the fake's own list and the next request is again at index
    // 0.
    auto& requests = f.services.fakeDialogs.fileRequests;
    Recorder recorder;
    f.p.processor.addListener (&recorder);

    // Open: a good file is taken, a bad one changes nothing and says so.
    const auto good = writeEstimate (f.scratch.file ("hum.est"), -42.0);
    // Set beforehand, so that finding it false later proves that loading cleared it.
    model.estimateModified = true;
    const int counter = model.estimateValue.getValue();
    // The click merely leaves a request with the fake dialogs. Nothing is loaded until chooseFile
    // answers it.
    PanelFixture::click (*panel.openEstimateButton);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].patterns, "*");
    f.services.fakeDialogs.chooseFile (good);
    MessageLoop::runFor (30);
    EXPECT_EQ (model.estimateDocument->points[3].level, -42.0);
    // The current entry keeps levels as floats, apart from the document's doubles, and loading
    // must update both.
    EXPECT_EQ (model.currentEntry().estimate[3], -42.0f);
    EXPECT_EQ (model.estimateNameValue.toString(), "hum.est");
    EXPECT_EQ (panel.estimateNameLabel->getText(), "hum.est");
    EXPECT_EQ ((int) model.estimateValue.getValue(), counter + 1);
    EXPECT_FALSE (model.estimateModified);
    EXPECT_GE (recorder.counts[9], 1);

    PanelFixture::click (*panel.openEstimateButton);
    // Readable text without a separator line, so it is refused for its form.
    f.services.fakeDialogs.chooseFile (f.scratch.write ("noise.wav", "RIFF....WAVE"));
    MessageLoop::runFor (30);
    EXPECT_EQ (model.estimateDocument->points[3].level, -42.0);
    EXPECT_EQ (model.estimateNameValue.toString(), "hum.est");
    // One alert in all, so the good file before it raised none.
    EXPECT_EQ (f.services.fakeDialogs.alerts.size(), 1u);

    // Save: offered in the presets folder as "*.est"; a name without extension gets one,
    // judged by the file name only.
    requests.clear();
    PanelFixture::click (*panel.saveEstimateButton);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].patterns, "*.est");
    EXPECT_EQ (requests[0].start, BBDNPanelComponent::presetsFolder());
    // The folder offered as the starting place must exist by the time the chooser opens.
    EXPECT_TRUE (BBDNPanelComponent::presetsFolder().isDirectory());

    // The dot is in the folder's name. Looking for an extension in the whole path would find it
    // and leave the file as plain "mine". The folder doesn't exist yet, so saving has to create it
    // too.
    const auto dotted = f.scratch.file ("my.folder");
    f.services.fakeDialogs.chooseFile (dotted.getChildFile ("mine"));
    MessageLoop::runFor (30);
    EXPECT_TRUE (dotted.getChildFile ("mine.est").existsAsFile());
    // After saving, the name shown is the one chosen, without the added extension, whereas opening
    // showed "hum.est" in full.
    EXPECT_EQ (model.estimateNameValue.toString(), "mine");

    BBDN3EstimateParamSet reread;
    ASSERT_TRUE (reread.loadDocument (dotted.getChildFile ("mine.est")).wasOk());
    EXPECT_EQ (reread.points[3].level, -42.0);

    // Cancelling does nothing.
    PanelFixture::click (*panel.saveEstimateButton);
    // An empty File is what a cancelled chooser returns.
    f.services.fakeDialogs.chooseFile ({});
    EXPECT_EQ (model.estimateNameValue.toString(), "mine");

    // The recorder is destroyed before the fixture, so the processor must drop it first.
    f.p.processor.removeListener (&recorder);
}

TEST (NoiseReductionPanel, ResetsAndSettingsFiles)
{
    PanelFixture f;
    auto& panel = f.panel();
    auto& model = f.model();

    // The name, a level, the spectrum and the flag are all disturbed first, so the checks below
    // can't pass on values that were there from the start.
    model.currentEntry().estimateName = "Custom*";
    model.estimateDocument->points[4].level = -99.0;
    model.estimateDocument->spectrum = { 1.0f };
    model.estimateModified = true;
    PanelFixture::click (*panel.resetEstimateButton);
    EXPECT_EQ (model.estimateNameValue.toString(), "Custom");
    EXPECT_EQ (model.estimateDocument->getPointLevelsAsFloats(), defaultEstimateCurves[0]);
    EXPECT_EQ (model.estimateDocument->spectrum, std::vector<float> (1025, -0.2f));
    // A reset counts as a change to the estimate, so the flag stays set.
    EXPECT_TRUE (model.estimateModified);

    // Save and open settings: "*.nr" offered, the file as chosen, modified cleared.
    model.thresholdValue = 9.0;
    // The modified flag and the lit save button follow from the Value's notification, which needs
    // the loop.
    MessageLoop::runFor (30);
    EXPECT_TRUE (model.modified);
    EXPECT_TRUE (panel.saveParametersButton->getToggleState());

    auto& requests = f.services.fakeDialogs.fileRequests;
    requests.clear();
    PanelFixture::click (*panel.saveParametersButton);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].patterns, "*.nr");
    const auto file = f.scratch.file ("settings");
    f.services.fakeDialogs.chooseFile (file);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (model.modified);

    // Takes the threshold back to 0, so the 9 found after opening can have come only from the
    // file.
    PanelFixture::click (*panel.resetAllButton);
    EXPECT_EQ ((double) model.thresholdValue.getValue(), 0.0);

    PanelFixture::click (*panel.openParametersButton);
    f.services.fakeDialogs.chooseFile (file);
    MessageLoop::runFor (30);
    EXPECT_EQ ((double) model.thresholdValue.getValue(), 9.0);
    // Opening changes the parameters as well, but those changes must not count as the user's.
    EXPECT_FALSE (model.modified);

    PanelFixture::click (*panel.openParametersButton);
    f.services.fakeDialogs.chooseFile (f.scratch.write ("junk", "<Other/>"));
    // The foreign root element raises the one alert of this test, so saving and opening before it
    // raised none.
    EXPECT_EQ (f.services.fakeDialogs.alerts.size(), 1u);
}

// One tooltip window serves the editors while any of them shows (its timers look at the
// mouse several times a second, so there is none while no editor shows).
TEST (NoiseReductionPanel, ClosedEditorsLeaveNothingBehind)
{
    PanelFixture f;
    EXPECT_EQ (ReferenceCountedTooltipWindow::getSharedWindow(), nullptr) << "not on the screen";
    // Being on the desktop and visible together make the editor count as showing. The fixture's
    // editor begins without being on the desktop.
    f.editor->addToDesktop (0);
    f.editor->setVisible (true);
    auto* tooltip = ReferenceCountedTooltipWindow::getSharedWindow();
    ASSERT_NE (tooltip, nullptr);

    {
        // Destroyed at the end of the block while the first editor still shows, so the window has
        // to outlast it.
        std::unique_ptr<juce::AudioProcessorEditor> second (f.p.processor.createEditor());
        second->addToDesktop (0);
        second->setVisible (true);
        // The same pointer, so the second editor shares the window and does not make its own.
        EXPECT_EQ (ReferenceCountedTooltipWindow::getSharedWindow(), tooltip);
    }

    EXPECT_EQ (ReferenceCountedTooltipWindow::getSharedWindow(), tooltip);

    f.editor->setVisible (false);
    EXPECT_EQ (ReferenceCountedTooltipWindow::getSharedWindow(), nullptr) << "hidden";
    f.editor->setVisible (true);
    EXPECT_NE (ReferenceCountedTooltipWindow::getSharedWindow(), nullptr) << "shown again";

    // A chooser answered after its panel is gone, and Values changed after that: nothing
    // reaches the dead panel.
    PanelFixture::click (*f.panel().openEstimateButton);
    // Closed while the chooser is still waiting for its answer, which comes a few lines below.
    f.editor = nullptr;
    EXPECT_EQ (ReferenceCountedTooltipWindow::getSharedWindow(), nullptr);
    EXPECT_EQ (f.p.processor.getOpenEditor(), nullptr);

    f.services.fakeDialogs.chooseFile (f.scratch.write ("late.est", "<UserEstimateData/>"));
    f.model().thresholdValue = 3.0;
    f.model().bypassValue = false;
    // Differs from the counter's present value, so the Value really changes and would call any
    // listener still attached.
    f.model().estimateValue = -100;
    MessageLoop::runFor (30);
    // Reaching this line is the result: a callback into the destroyed panel would be expected to
    // crash before it.
    SUCCEED();
}

TEST (NoiseReductionPanel, CompactLayoutOnRequest)
{
    PanelFixture f;
    // Parameter 16 at 0 asks for the compact layout. The size is checked at once, so the editor
    // must resize within this call.
    f.p.processor.setParameter (16, 0.0f);
    EXPECT_EQ (f.editor->getWidth(), 640);
    EXPECT_EQ (f.editor->getHeight(), 724);
    // The panel has to fill the smaller editor completely, with its corner at the origin.
    EXPECT_EQ (f.panel().getBounds(), juce::Rectangle<int> (0, 0, 640, 724));
}
