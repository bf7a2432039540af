/*
 * Exercises both panels through a real processor and editor, with a fake engine that records loads
 * and fake services that record requests, dialogs and saves. A test usually restores a set, opens
 * a panel through the editor's view mode, acts on controls or values, and runs the message loop
 * before checking what followed. That loop matters because clicks from triggerClick and changes to
 * a Value are delivered asynchronously. Where a check comes before the loop runs, it is there to
 * see only the immediate effect.
 */
#include "FakeEngine.h"
#include "MessageLoop.h"
#include "TavikZyrAudioProcessor.h"
#include "TavikZyrAudioProcessorEditor.h"
#include "TavikZyrPanelComponent.h"
#include "TavikZyrPanelComponent2.h"
#include "ZyrArtwork.h"
#include "ZyrParameters.h"

#include "FakeAppServices.h"
#include "Paths.h"
#include "SettingsKeys.h"

#include <gtest/gtest.h>

namespace
{
    struct ZyrPanels : ::testing::Test
    {
        juce::TemporaryFile folderHolder;
        juce::File folder;
        FakeAppServices services;
        FakeEngine fake;
        std::unique_ptr<TavikZyrAudioProcessor> processor;
        std::unique_ptr<TavikZyrAudioProcessorEditor> editor;

        ZyrPanels()
        {
            // TemporaryFile only supplies an unused name here; createDirectory turns that name
            // into a folder for the filter files.
            folder = folderHolder.getFile();
            folder.createDirectory();
            folder.getChildFile ("Living Room.filter").replaceWithText ("filter");
            folder.getChildFile ("Desk.filter").replaceWithText ("filter");

            // The engine globals point at the fake before the processor is made and are cleared
            // only after it has been destroyed.
            zyrEngineHandle = FakeEngine::handle();
            zyrEngineContext = fake.context;
            processor = std::make_unique<TavikZyrAudioProcessor> (FakeEngine::api());
            processor->initialise();
            editor = std::make_unique<TavikZyrAudioProcessorEditor> (processor.get());
        }

        ~ZyrPanels() override
        {
            // The editor was built on the processor's raw pointer, so it goes first. The loop then
            // delivers what is still queued while the processor exists.
            editor.reset();
            MessageLoop::runFor (60);
            processor.reset();
            zyrEngineHandle = nullptr;
            zyrEngineContext = nullptr;
            folder.deleteRecursively();
        }

        CParamValue& value (ZyrPosition position) { return *processor->getParameterSet()->at (position); }
        juce::String path (const char* name) { return folder.getChildFile (name).getFullPathName(); }

        // Slot paths and gains, Preset and Bypass as a restored set would hold them.
        void restore (std::initializer_list<juce::String> paths, int preset, int bypass)
        {
            int slot = 0;
            // Slots not listed keep the path they had, since only as many paths are written as the
            // caller gives.
            for (const auto& p : paths)
                value (ZyrParam::path (slot++)) = p;
            // Gives slots 1 to 4 the gains -2, -4, -6 and -8, so a gain read later shows which
            // slot it came from.
            for (int s = 1; s <= 4; ++s)
                value (ZyrParam::gain (s - 1)) = -2.0 * s;
            value (ZyrPosition::preset) = preset;
            value (ZyrPosition::bypass) = bypass;
            // Lets the reactions to the restored values finish, then forgets their loads, so that
            // a test counts only what it causes itself.
            MessageLoop::runFor (60);
            fake.loads.clear();
        }

        TavikZyrPanelComponent2& compact()
        {
            // Setting the mode builds the panel anew, so a reference from an earlier call must not
            // be used afterwards.
            editor->setViewMode (1);
            return *editor->getCompactPanel();
        }

        TavikZyrPanelComponent& wide()
        {
            editor->setViewMode (0);
            return *editor->getWidePanel();
        }
    };

    int selectedKeys (TavikZyrPanelComponent2& panel)
    {
        int on = 0;
        // Builds a decimal picture of the buttons with slot 1 leftmost: slot 3 alone gives 10,
        // slot 2 alone gives 100, and slots 1 and 3 together would give 1010.
        for (int n = 1; n <= 4; ++n)
            on = on * 10 + (panel.getSelectButton (n).getToggleState() ? 1 : 0);
        return on;
    }

    // Same picture for the wide panel, slot 4 included although its key lies outside the visible
    // area.
    int selectedKeys (TavikZyrPanelComponent& panel)
    {
        int on = 0;
        for (int n = 1; n <= 4; ++n)
            on = on * 10 + (panel.getKey (n).getToggleState() ? 1 : 0);
        return on;
    }

    juce::Colour nameColour (juce::TextButton& b) { return b.findColour (juce::TextButton::textColourOffId); }
}

TEST_F (ZyrPanels, CompactBindingShowsTheSlotsAndAsksForTheEngineOnce)
{
    // Preset 2 means slot 3, whose gain is -6. Slot 4 names a file that does not exist, which must
    // not keep its name from being shown.
    restore ({ path ("Living Room.filter"), "-", path ("Desk.filter"), "/somewhere/measure.wav" }, 2, 0);
    auto& panel = compact();

    EXPECT_EQ (editor->getWidth(), 340);
    EXPECT_EQ (editor->getHeight(), 340);
    EXPECT_EQ (services.zyrEngineRequests, 1);

    EXPECT_EQ (panel.getNameButton (1).getButtonText(), "Living Room");
    EXPECT_EQ (panel.getNameButton (2).getButtonText(), "-");
    EXPECT_EQ (panel.getNameButton (3).getButtonText(), "Desk");
    EXPECT_EQ (panel.getNameButton (4).getButtonText(), "measure");   // WAV impulse responses are filters too

    // Slot 2 was restored with -2 times 2, and the box shows it with one decimal.
    EXPECT_EQ (panel.getGainBox (2).getText(), "-4.0");
    EXPECT_EQ (panel.getGainBox (2).getMinimum(), -20.0);
    EXPECT_EQ (panel.getGainBox (2).getMaximum(), 6.0);
    EXPECT_EQ (panel.getGainBox (2).getInterval(), 0.5);

    EXPECT_EQ (selectedKeys (panel), 10);   // slot 3
    EXPECT_EQ (nameColour (panel.getNameButton (3)), ZyrArtwork::selectedText);
    EXPECT_EQ (nameColour (panel.getNameButton (1)), ZyrArtwork::unselectedText);
    EXPECT_EQ (panel.getGainBox (3).findColour (juce::Label::textColourId), ZyrArtwork::selectedText);
    EXPECT_TRUE (panel.getPowerSwitch().getToggleState());

    MessageLoop::runFor (60);
    EXPECT_EQ (panel.getGainSlider().getValue(), -6.0);
    // The processor loaded slot 3 when Preset was restored; the panel's request finds it current.
    EXPECT_TRUE (fake.loads.empty());

    editor->setViewMode (2);
    EXPECT_EQ (services.zyrEngineRequests, 2);   // the application creates it once and answers later calls
}

TEST_F (ZyrPanels, CompactBindingWithPresetOutsideTheSlotsSelectsNothing)
{
    // Preset 7 is outside 0 to 3, and bypass 1 means the switch has to show OFF.
    restore ({ "-", "-", "-", "-" }, 7, 1);
    auto& panel = compact();
    MessageLoop::runFor (60);
    EXPECT_EQ (selectedKeys (panel), 0);
    // No slot was selected, so the slider is still where construction left it.
    EXPECT_EQ (panel.getGainSlider().getValue(), 0.0);
    EXPECT_FALSE (panel.getPowerSwitch().getToggleState());
    // Binding writes the bypass state back as an integer, and this checks the stored type as well
    // as the shown state.
    EXPECT_TRUE (value (ZyrPosition::bypass).getValue().isInt());

    // The slider still marks value 10, but changes no slot's gain.
    panel.getGainSlider().setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ ((int) value (ZyrPosition::sliderMoved).getValue(), 1);
    for (int s = 1; s <= 4; ++s)
        EXPECT_EQ ((double) value (ZyrParam::gain (s - 1)).getValue(), -2.0 * s);
}

TEST_F (ZyrPanels, CompactSelectionLoadsOnlyAbsolutePathsOfExistingFiles)
{
    // One slot for each kind of path: an existing file, the placeholder, a relative name, and an
    // absolute path to a missing file.
    restore ({ path ("Living Room.filter"), "-", "Living Room.filter", path ("gone.filter") }, 0, 0);
    auto& panel = compact();
    MessageLoop::runFor (60);
    fake.loads.clear();

    // The panel's own request is immediate; the processor's reaction to Preset comes later.
    struct Case { int slot; bool loads; };
    // Slot 1 comes last because it is the slot in use at the start; selecting it first would ask
    // for a filter that is already current.
    for (auto k : { Case { 2, false }, Case { 3, false }, Case { 4, false }, Case { 1, true } })
    {
        fake.loads.clear();
        panel.selectSlot (k.slot);
        // Checked before the loop runs, so only the panel's own request is counted.
        EXPECT_EQ (fake.loads.size(), k.loads ? 1u : 0u) << k.slot;
        // The preset is stored for every case, including those where no filter could be requested.
        EXPECT_EQ ((int) value (ZyrPosition::preset).getValue(), k.slot - 1);
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ (panel.getSelectButton (n).getToggleState(), n == k.slot);
        MessageLoop::runFor (60);
        EXPECT_EQ (panel.getGainSlider().getValue(), -2.0 * k.slot) << k.slot;
    }
    fake.loads.clear();

    // Selecting the current slot again stores the same Preset: nothing follows.
    panel.getNameButton (1).triggerClick();
    MessageLoop::runFor (60);
    EXPECT_TRUE (fake.loads.empty());
}

TEST_F (ZyrPanels, PowerSwitchFlipsTheStoredState)
{
    // Bypass 0 means the correction is active, so the switch starts in its ON state.
    restore ({ "-", "-", "-", "-" }, 0, 0);
    auto& panel = compact();
    MessageLoop::runFor (60);

    panel.getPowerSwitch().triggerClick();
    MessageLoop::runFor (60);
    // The click stores the result of a comparison, so the value is read as a bool here.
    EXPECT_TRUE ((bool) value (ZyrPosition::bypass).getValue());
    EXPECT_FALSE (panel.getPowerSwitch().getToggleState());
    EXPECT_TRUE (processor->isBypassed());

    // The second click reads that true as 1, which is not 0, and so stores false.
    panel.getPowerSwitch().triggerClick();
    MessageLoop::runFor (60);
    EXPECT_EQ ((int) value (ZyrPosition::bypass).getValue(), 0);
    EXPECT_TRUE (panel.getPowerSwitch().getToggleState());
    EXPECT_FALSE (services.hasSetting (SettingsKeys::zyrbypass)) << "the application keeps the key after the Value";

    value (ZyrPosition::bypass) = 5;   // changed elsewhere: any non-zero value shows OFF
    MessageLoop::runFor (60);
    EXPECT_FALSE (panel.getPowerSwitch().getToggleState());
}

TEST_F (ZyrPanels, SliderBoxesAndGainValuesFollowEachOther)
{
    // Preset 1 makes slot 2 the selected one, with gain index 1.
    restore ({ "-", "-", "-", "-" }, 1, 0);
    auto& panel = compact();
    MessageLoop::runFor (60);

    // One slider move has to reach three places: the gain value, the box of the selected slot and
    // the moved marker.
    panel.getGainSlider().setValue (2.5, juce::sendNotificationSync);
    EXPECT_EQ ((double) value (ZyrParam::gain (1)).getValue(), 2.5);
    EXPECT_EQ (panel.getGainBox (2).getText(), "2.5");
    EXPECT_EQ ((int) value (ZyrPosition::sliderMoved).getValue(), 1);

    // A gain changed elsewhere: its box follows, and the slider when the slot is selected.
    value (ZyrParam::gain (1)) = -11.0;
    // Slot 3 is not selected, so only its box may follow; the slider has to show slot 2's -11.
    value (ZyrParam::gain (2)) = 4.0;
    MessageLoop::runFor (60);
    EXPECT_EQ (panel.getGainBox (2).getText(), "-11.0");
    EXPECT_EQ (panel.getGainBox (3).getText(), "4.0");
    EXPECT_EQ (panel.getGainSlider().getValue(), -11.0);

    // Every slot's box stores its edit, slot 1 included, whichever slot is selected.
    for (int slot : { 1, 3 })
    {
        auto& box = panel.getGainBox (slot);
        box.setValue (-1.5, true, true);
        // Delivers the box's change to the panel before the next line reads the stored gain.
        box.sendSynchronousChangeMessage();
        EXPECT_EQ ((double) value (ZyrParam::gain (slot - 1)).getValue(), -1.5) << slot;
    }
    MessageLoop::runFor (60);
    // Slots 1 and 3 were edited while slot 2 was selected, so the slider has not moved.
    EXPECT_EQ (panel.getGainSlider().getValue(), -11.0);

    auto& selectedBox = panel.getGainBox (2);
    selectedBox.setValue (5.0, true, true);
    // The same edit in the selected slot has to move the slider as well as store the gain.
    selectedBox.sendSynchronousChangeMessage();
    MessageLoop::runFor (60);
    EXPECT_EQ (panel.getGainSlider().getValue(), 5.0);
    EXPECT_EQ ((double) value (ZyrParam::gain (1)).getValue(), 5.0);
}

TEST_F (ZyrPanels, PresetChangedElsewhereSelectsThatSlot)
{
    restore ({ "-", path ("Desk.filter"), "-", "-" }, 0, 0);
    auto& panel = compact();
    MessageLoop::runFor (60);
    fake.loads.clear();

    // Written as a double, so this also shows that 1.0 is accepted as slot 2.
    value (ZyrPosition::preset) = 1.0;   // as a remote would write it
    MessageLoop::runFor (60);
    EXPECT_EQ (selectedKeys (panel), 100);
    EXPECT_EQ (fake.loads.size(), 1u);   // the processor and the panel ask for the same slot

    // A fraction names no slot, so the buttons keep showing the previous one.
    value (ZyrPosition::preset) = 2.5;
    MessageLoop::runFor (60);
    EXPECT_EQ (selectedKeys (panel), 100);
}

TEST_F (ZyrPanels, ChooserOpensOnceInTheFiltersFolderAndStoresTheChoice)
{
    // Slot 1 holds only the placeholder and is selected; slot 2 has a real path. The two choosers
    // below therefore start in different places.
    restore ({ "-", path ("Desk.filter"), "-", "-" }, 0, 0);
    auto& panel = compact();
    MessageLoop::runFor (60);

    panel.getOpenButton (1).triggerClick();
    MessageLoop::runFor (60);
    ASSERT_EQ (services.fakeDialogs.fileRequests.size(), 1u);
    const auto& request = services.fakeDialogs.fileRequests.front();
    EXPECT_EQ (request.title, "Please select your Zyr Filter");
    EXPECT_EQ (request.patterns, "*.filter;*.wav;*.WAV");
    EXPECT_FALSE (request.save);
    // The placeholder is no absolute path, so the chooser falls back to the filters folder.
    EXPECT_EQ (request.start, Paths::documentsFolder().getChildFile ("Zyr Measure/Filters"));

    // Answers the pending request as a user would; the result is true only if a request was
    // waiting.
    ASSERT_TRUE (services.fakeDialogs.chooseFile (folder.getChildFile ("Living Room.filter")));
    MessageLoop::runFor (60);
    EXPECT_TRUE (services.fakeDialogs.fileRequests.empty());   // no second chooser
    EXPECT_EQ (value (ZyrParam::path (0)).toString(), path ("Living Room.filter"));
    EXPECT_EQ (panel.getNameButton (1).getButtonText(), "Living Room");
    // The choice is saved once, by the chooser's callback.
    EXPECT_EQ (services.saveRequests, 1);
    // Slot 1 is the one in use: its new file loads at once.
    EXPECT_EQ (fake.loads, (std::vector<std::string> { path ("Living Room.filter").toStdString() }));

    // An absolute path starts the chooser there; a cancel changes nothing.
    panel.getOpenButton (2).triggerClick();
    MessageLoop::runFor (60);
    ASSERT_EQ (services.fakeDialogs.fileRequests.size(), 1u);
    EXPECT_EQ (services.fakeDialogs.fileRequests.front().start, folder.getChildFile ("Desk.filter"));
    // An empty file stands for a cancel, so neither the path nor the number of saves may change.
    services.fakeDialogs.chooseFile ({});
    EXPECT_EQ (value (ZyrParam::path (1)).toString(), path ("Desk.filter"));
    EXPECT_EQ (services.saveRequests, 1);
}

TEST_F (ZyrPanels, ChoiceArrivingAfterTheViewChangedIsStillStored)
{
    restore ({ "-", "-", "-", "-" }, 0, 0);
    // Slot 3's chooser stays open while the panel that asked for it is replaced.
    compact().getOpenButton (3).triggerClick();
    MessageLoop::runFor (60);
    editor->setViewMode (1);   // the panel that asked is gone
    ASSERT_TRUE (services.fakeDialogs.chooseFile (folder.getChildFile ("Desk.filter")));
    // The callback holds its own Value on the slot's path, so storing does not depend on the
    // panel. Index 2 is slot 3.
    EXPECT_EQ (value (ZyrParam::path (2)).toString(), path ("Desk.filter"));

    value (ZyrParam::gain (2)) = 1.0;   // reaches only the live panel's listeners
    MessageLoop::runFor (60);
    // The panel is fetched again because the earlier one no longer exists.
    EXPECT_EQ (editor->getCompactPanel()->getGainBox (3).getText(), "1.0");
}

TEST_F (ZyrPanels, WideBindingWithPresetThreeSelectsTheHiddenSlot)
{
    // Preset 3 is slot 4, which this panel can select but not show.
    restore ({ path ("Living Room.filter"), "-", "-", path ("Desk.filter") }, 3, 0);
    auto& panel = wide();
    EXPECT_EQ (editor->getWidth(), 450);
    EXPECT_EQ (editor->getHeight(), 140);
    // Binding this panel must not ask for the engine, unlike binding the compact one.
    EXPECT_EQ (services.zyrEngineRequests, 0);

    // A result of 1 is the rightmost digit, slot 4.
    EXPECT_EQ (selectedKeys (panel), 1);
    EXPECT_EQ (panel.getNameButton (1).getButtonText(), "Living Room");
    // A slot without a usable path shows this caption here, where the compact panel shows a dash.
    EXPECT_EQ (panel.getNameButton (2).getButtonText(), "click-to-set");
    EXPECT_EQ (nameColour (panel.getNameButton (4)), juce::Colours::white);
    // The casts give the different control types one common pointer type, which the list needs.
    for (auto* hidden : { (juce::Component*) &panel.getKey (4), (juce::Component*) &panel.getGainBox (4),
                          (juce::Component*) &panel.getNameButton (4), (juce::Component*) &panel.getVersionLabel(),
                          (juce::Component*) &panel.getSlot4Label() })
        EXPECT_FALSE (panel.getLocalBounds().intersects (hidden->getBounds()));
    EXPECT_EQ (panel.getVersionLabel().getText(), "1.2.0");
}

TEST_F (ZyrPanels, WideSelectionWarnsOnceWhenTheFilterCannotBeLoaded)
{
    // Preset 7 leaves every slot unselected, so the first load is the one the click causes.
    restore ({ path ("Living Room.filter"), path ("Desk.filter"), "-", "-" }, 7, 0);
    auto& panel = wide();
    MessageLoop::runFor (60);
    // Makes each later load in the fake report a failure.
    fake.loadResult = 2;

    panel.getKey (2).triggerClick();
    MessageLoop::runFor (60);
    // Exactly one box is expected, although the stored preset can bring a second look at the same
    // slot.
    ASSERT_EQ (services.fakeDialogs.alerts.size(), 1u);
    EXPECT_EQ (services.fakeDialogs.alerts[0].title, "Velmor Lumo+");
    EXPECT_EQ (services.fakeDialogs.alerts[0].message, "Could not load Filter: Error (Failed)");
    // After a failed load the key goes dark again, yet the preset is stored and the name stays
    // highlighted.
    EXPECT_FALSE (panel.getKey (2).getToggleState());
    EXPECT_EQ ((int) value (ZyrPosition::preset).getValue(), 1);
    EXPECT_EQ (nameColour (panel.getNameButton (2)), ZyrArtwork::selectedText);

    // A load that succeeds shows no box.
    fake.loadResult = DAP_OK;
    panel.getKey (1).triggerClick();
    MessageLoop::runFor (60);
    // The count is still 1 from the earlier failure, so the successful load added no box.
    EXPECT_EQ (services.fakeDialogs.alerts.size(), 1u);
    EXPECT_TRUE (panel.getKey (1).getToggleState());
    EXPECT_EQ ((int) value (ZyrPosition::preset).getValue(), 0);
}

TEST_F (ZyrPanels, WideSelectionOfAMissingOrRelativePathChangesNothingMore)
{
    // The relative file really exists in the working directory, so only the rule that a path must
    // be absolute can reject it.
    juce::File::getCurrentWorkingDirectory().getChildFile ("Relative.filter").replaceWithText ("filter");
    restore ({ "Relative.filter", "-", path ("gone.filter"), "-" }, 7, 0);
    auto& panel = wide();
    MessageLoop::runFor (60);

    for (int slot : { 1, 2, 3 })
    {
        panel.getKey (slot).triggerClick();
        MessageLoop::runFor (60);
        // The key lights from the click, but the preset stays at 7; the compact panel would have
        // stored the slot here.
        EXPECT_TRUE (panel.getKey (slot).getToggleState());
        EXPECT_EQ ((int) value (ZyrPosition::preset).getValue(), 7);
    }
    EXPECT_TRUE (fake.loads.empty());
    juce::File::getCurrentWorkingDirectory().getChildFile ("Relative.filter").deleteFile();
}

TEST_F (ZyrPanels, WideBoxesStoreTheirGainAndFollowTheValues)
{
    // Slot 2 is selected and bypass is on, so the switch has to show OFF.
    restore ({ "-", "-", "-", "-" }, 1, 1);
    auto& panel = wide();
    MessageLoop::runFor (60);
    EXPECT_FALSE (panel.getPowerSwitch().getToggleState());

    // Slot 1 is not the selected slot; its edit must be stored all the same.
    auto& box = panel.getGainBox (1);
    box.setValue (3.5, true, true);
    box.sendSynchronousChangeMessage();
    EXPECT_EQ ((double) value (ZyrParam::gain (0)).getValue(), 3.5);

    value (ZyrParam::gain (2)) = -9.5;
    MessageLoop::runFor (60);
    EXPECT_EQ (panel.getGainBox (3).getText(), "-9.5");

    // In this panel the name button opens the chooser, which the compact panel leaves to its open
    // button.
    panel.getNameButton (3).triggerClick();
    MessageLoop::runFor (60);
    ASSERT_EQ (services.fakeDialogs.fileRequests.size(), 1u);
    services.fakeDialogs.chooseFile (folder.getChildFile ("Desk.filter"));
    EXPECT_EQ (value (ZyrParam::path (2)).toString(), path ("Desk.filter"));
    EXPECT_EQ (panel.getNameButton (3).getButtonText(), "Desk");

    value (ZyrPosition::preset) = 3;   // the wide panel follows Preset 0 to 2 only
    MessageLoop::runFor (60);
    // Slot 2 stays lit, as 100 shows, although the stored preset now says 3.
    EXPECT_EQ (selectedKeys (panel), 100);
}

TEST_F (ZyrPanels, IncompleteSetBindsNothing)
{
    // A set with a single value is too small for either panel, so both bindings must stop before
    // they attach or change anything.
    CParamSet small;
    small.values.add (new CParamValue (0, 0.0, 1.0, 0.0, "Bypass", "Bypass"))->setValue (0);
    TavikZyrPanelComponent2 compactPanel;
    compactPanel.bindParameters (editor.get(), &small);
    TavikZyrPanelComponent widePanel;
    widePanel.bindParameters (editor.get(), &small);
    // Without a binding this returns at once and does not touch the paths or the preset.
    compactPanel.selectSlot (1);
    widePanel.getPowerSwitch().triggerClick();
    MessageLoop::runFor (60);
    // The click must not reach the one value that does exist, so bypass is still 0.
    EXPECT_EQ ((int) small.at (ZyrPosition::bypass)->getValue(), 0);
    EXPECT_EQ (services.zyrEngineRequests, 0);
}

TEST_F (ZyrPanels, ProcessorMakesItsEditorInTheCompactLayout)
{
    ASSERT_TRUE (processor->hasEditor());
    // createEditor hands over a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<juce::AudioProcessorEditor> made (processor->createEditor());
    auto* zyrEditor = dynamic_cast<TavikZyrAudioProcessorEditor*> (made.get());
    ASSERT_NE (zyrEditor, nullptr);
    EXPECT_EQ (zyrEditor->getViewMode(), 1);
    // Destroyed here, and the loop run afterwards, so this editor is finished before the fixture
    // takes down the processor.
    made.reset();
    MessageLoop::runFor (60);
}
