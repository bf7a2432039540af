// The settings page on stand-in devices: its controls and where they are, the switches,
// the language list, the device, channel, rate and buffer choices, the device watcher's
// refill, and the dither controls on the output stage.
#include "PreferencesTestSupport.h"

#include "CParamSet.h"
#include "DefaultChain.h"
#include "GraphDocumentComponent.h"
#include "Lumo2MainComponent.h"
#include "MessageLoop.h"
#include "SettingsKeys.h"
#include "TavikAudioGraphProcessor.h"
#include "TavikMeterAudioProcessor.h"
#include "WindowGeometry.h"

#include <gtest/gtest.h>

// Gives a processor another set and returns the one it had.
struct CTavikProcessorTestAccess
{
    // The set is taken by value and swapped with the processor's own, so the returned pointer owns
    // the former set. A caller has to hold on to that result and swap it back before the rig goes,
    // or the processor is left with the substitute.
    static std::unique_ptr<CParamSet> swapSet (CTavikProcessor& processor, std::unique_ptr<CParamSet> set)
    {
        std::swap (processor.parameterSet, set);
        return set;
    }
};

namespace
{
    struct PreferencesPage : ::testing::Test
    {
        // GoogleTest builds a new fixture for each test, so every test starts with its own rig,
        // settings and fake devices, and nothing one test stores or removes reaches the next.
        PreferencesRig rig;

        // Shows the settings and runs the message loop briefly, so that work the page posts while
        // opening is done before a test looks at it. The reference is good until closeSettings(),
        // after which rig.page() is null and the next call has to be made for a new reference.
        CPreferencesComponent& open()
        {
            auto& page = rig.showSettings();
            MessageLoop::runFor (40);
            return page;
        }

        // Reaches the output stage the way the page does, through its own findMetersProcessor(),
        // so it can only be used while the page is open. Use storedDither() before that.
        juce::Value& ditherValue (MeterPosition position)
        {
            auto* meters = rig.page() != nullptr ? rig.page()->findMetersProcessor() : nullptr;
            jassert (meters != nullptr);
            return meters->getParameterSet()->at (position)->getValueObject();
        }

        // Finds the output stage by its node in the graph document instead of through the page, so
        // a test can set dither values before the page is opened and see what opening does to
        // them.
        juce::Value& storedDither (MeterPosition position)
        {
            auto* node = TavikAudioGraphProcessor::find (rig.main->getGraphDocument().graph.graph, DefaultChain::outputStageNode);
            return node->meter->getParameterSet()->at (position)->getValueObject();
        }

        // Asks the device manager anew on each call. A change of setup can delete the current
        // device and create another, so tests should call this again after a choice and not keep
        // the reference.
        juce::AudioIODevice& device() const { return *rig.deviceManager.getCurrentAudioDevice(); }
    };

    // Every shown control apart from the groups and the version lies inside a shown group.
    bool insideAGroup (CPreferencesComponent& page, juce::Component& control)
    {
        // Both rectangles are in the page's coordinates, so this holds only for direct children of
        // the page. The control has to fit completely: the follow switch at 13, 153 with size 240
        // x 25 ends at 253, 178, inside the output group, which ends at 274, 180.
        for (auto* child : page.getChildren())
            if (auto* group = dynamic_cast<juce::GroupComponent*> (child); group != nullptr && group->isVisible()
                && group->getBounds().contains (control.getBounds()))
                return true;
        return false;
    }
}

TEST_F (PreferencesPage, ControlsTheirPlacesAndWhatIsShown)
{
    auto& page = open();
    EXPECT_EQ (page.getWidth(), 775);
    EXPECT_EQ (page.getHeight(), 600);

    enum Shown { shown, hidden };
    // Each row gives a control, the text it must carry, its bounds relative to its parent and
    // whether it is visible. Hidden controls are listed too, so their text and places are held to
    // as firmly as those on screen. A new control on the page needs a row here to be covered.
    const struct { juce::Component* control; juce::String text; juce::Rectangle<int> place; Shown visibility; } table[] = {
        { page.outputDeviceGroup.get(), "Output Device", { 4, 10, 270, 170 }, shown },
        { page.outputDeviceLabel.get(), "Device", { 10, 37, 80, 24 }, shown },
        { page.outputDeviceBox.get(), {}, { 97, 37, 170, 24 }, shown },
        { page.outputChannelsLabel.get(), "Channels", { 10, 66, 80, 24 }, shown },
        { page.outputChannelsBox.get(), {}, { 97, 67, 170, 24 }, shown },
        { page.outputRateLabel.get(), "Sample Rate", { 10, 97, 90, 24 }, shown },
        { page.outputRateBox.get(), {}, { 97, 97, 170, 24 }, shown },
        { page.bufferSizeLabel.get(), "Buffer Size", { 10, 125, 90, 24 }, shown },
        { page.bufferSizeBox.get(), {}, { 97, 127, 170, 24 }, shown },
        { page.followSystemToggle.get(), "Follow System Output Device", { 13, 153, 240, 25 }, shown },
        // The input group is taller, so that its rate box fits inside it.
        { page.inputDeviceGroup.get(), "Input Device", { 4, 182, 270, 130 }, shown },
        { page.inputDeviceLabel.get(), "Device", { 10, 206, 80, 24 }, shown },
        { page.inputDeviceBox.get(), {}, { 97, 209, 170, 24 }, shown },
        { page.inputChannelsLabel.get(), "Channels", { 10, 243, 90, 24 }, shown },
        { page.inputChannelsBox.get(), {}, { 97, 245, 170, 24 }, shown },
        { page.inputRateLabel.get(), "Sample Rate", { 10, 278, 90, 24 }, shown },
        { page.inputRateBox.get(), {}, { 97, 280, 170, 24 }, shown },
        // The dither rows are spaced as the output device's, with the filter as the second.
        { page.ditherGroup.get(), "Dither", { 292, 10, 270, 170 }, shown },
        { page.typeLabel.get(), "Type", { 298, 37, 75, 24 }, shown },
        { page.ditherTypeBox.get(), {}, { 374, 37, 180, 24 }, shown },
        { page.ditherFilterLabel.get(), "Filter", { 298, 66, 75, 24 }, shown },
        { page.ditherFilterBox.get(), {}, { 374, 67, 180, 24 }, shown },
        { page.bitDepthLabel.get(), "Bit Depth", { 298, 95, 80, 24 }, shown },
        { page.bitDepthBox.get(), {}, { 374, 96, 180, 24 }, shown },
        { page.frequencyLabel.get(), "Frequency", { 298, 124, 80, 24 }, shown },
        { page.frequencySlider.get(), {}, { 374, 125, 179, 22 }, shown },
        { page.releaseLabel.get(), "Release", { 298, 152, 80, 24 }, shown },
        { page.releaseSlider.get(), {}, { 372, 153, 157, 24 }, shown },
        { page.msLabel.get(), "ms", { 532, 152, 25, 24 }, shown },
        { page.updatesGroup.get(), "Updates", { 293, 182, 270, 45 }, shown },
        { page.checkUpdateToggle.get(), "Check for updates on launch", { 307, 194, 240, 27 }, shown },
        { page.languageGroup.get(), "Language", { 292, 226, 270, 55 }, shown },
        { page.languageBox.get(), {}, { 316, 245, 224, 24 }, shown },
        { page.remoteGroup.get(), "Velmor Remote", { 292, 284, 270, 45 }, shown },
        { page.enablePairingToggle.get(), "Enable Pairing for Velmor Remote", { 301, 298, 240, 27 }, shown },
        { page.versionLabel.get(), "2.3.2293", { 0, 450, 50, 13 }, shown },
        { page.closeButton.get(), {}, { 864, 8, 40, 40 }, shown },
        { page.useAsRemoteToggle.get(), "Use as Remote for Velmor Player", { 58, 290, 216, 27 }, hidden },
        { page.zyrGroup.get(), "Zyr Room Correction", { 588, 412, 270, 45 }, hidden },
        { page.enableZyrToggle.get(), "Enable Zyr Room Correction", { 597, 426, 240, 27 }, hidden },
        { page.tidalLoginGroup.get(), "TIDAL Login", { 588, 470, 270, 145 }, hidden },
        { page.tidalUserLabel.get(), "User Name", { 594, 494, 80, 24 }, hidden },
        { page.tidalUserEditor.get(), {}, { 681, 493, 170, 24 }, hidden },
        { page.tidalPasswordLabel.get(), "Password", { 594, 527, 80, 24 }, hidden },
        { page.tidalPasswordEditor.get(), {}, { 681, 528, 170, 24 }, hidden },
        { page.tidalLoginButton.get(), {}, { 592, 560, 40, 40 }, hidden },
        { page.tidalLoginLogoutButton.get(), {}, { 594, 564, 40, 40 }, hidden },
        { page.tidalStatusLabel.get(), {}, { 637, 571, 85, 24 }, hidden },
        { page.qualityLabel.get(), "Quality", { 720, 571, 54, 24 }, hidden },
        { page.qualityBox.get(), {}, { 771, 571, 80, 24 }, hidden },
        { page.itunesGroup.get(), "iTunes", { 296, 518, 270, 58 }, hidden },
        { page.libraryLabel.get(), "Library", { 302, 540, 75, 24 }, hidden },
        { page.itunesPathButton.get(), "click-to-set", { 378, 540, 180, 24 }, hidden },
        { page.itunesPathEditor.get(), {}, { 376, 539, 180, 24 }, hidden },
        { page.trackCacheGroup.get(), "Track Cache", { 296, 401, 270, 54 }, hidden },
        { page.trackCacheSlider.get(), {}, { 378, 422, 180, 24 }, hidden },
        { page.maxTracksLabel.get(), "Max Tracks", { 878, 373, 78, 24 }, hidden },
        { page.artworkCacheGroup.get(), "Artwork / Playlist Cache", { 296, 456, 270, 60 }, hidden },
        { page.artworkCacheSlider.get(), {}, { 378, 478, 180, 24 }, hidden },
        { page.clearCacheButton.get(), {}, { 312, 472, 40, 40 }, hidden },
    };

    for (auto& row : table)
    {
        // The lines below dereference the control, so a missing one ends the test here instead of
        // crashing it.
        ASSERT_NE (row.control, nullptr);
        // Reads the text according to the control's type. The ImageButton test has to come before
        // the Button test, because an ImageButton is also a Button and its button text would be
        // compared with the empty entry in the table. Boxes, sliders and editors fall through to
        // an empty string.
        const auto text = [&]() -> juce::String
        {
            if (auto* label = dynamic_cast<juce::Label*> (row.control)) return label->getText();
            if (dynamic_cast<juce::ImageButton*> (row.control) != nullptr) return {};
            if (auto* button = dynamic_cast<juce::Button*> (row.control)) return button->getButtonText();
            if (auto* group = dynamic_cast<juce::GroupComponent*> (row.control)) return group->getText();
            return {};
        }();
        // Names the row in a failure message, for example "Output Device at 4 10 270 170". Rows
        // without a text use the component's name.
        const auto where = (row.text.isNotEmpty() ? row.text : row.control->getName()) + " at " + row.place.toString();

        EXPECT_EQ (text, row.text) << where;
        EXPECT_EQ (row.control->getBounds(), row.place) << where;
        EXPECT_EQ (row.control->isVisible(), row.visibility == shown) << where;
        EXPECT_EQ (row.control->getName(), row.control == page.versionLabel.get() ? "" : row.control->getName()) << where;
    }

    EXPECT_EQ (page.tidalPasswordEditor->getPasswordCharacter(), (juce::juce_wchar) 0x25CF);
    EXPECT_EQ (page.outputDeviceBox->getTooltip(), "Output Device for audio. Arrow keys can also be used to set device.");
    EXPECT_EQ (page.releaseSlider->getTextBoxWidth(), 30);
    EXPECT_EQ (page.frequencySlider->getTextBoxWidth(), 52);

    // No shown control covers another (a label's empty end may reach under the box beside
    // it, as placed), and every one but the version sits in its group.
    std::vector<juce::Component*> shownControls;
    // Gathers the visible children that have to sit in a group. The close button is left out along
    // with the version, since its place at x = 864 is beyond the right edge of every shown group.
    for (auto* child : page.getChildren())
        if (child->isVisible() && dynamic_cast<juce::GroupComponent*> (child) == nullptr
            && child != page.versionLabel.get() && child != page.closeButton.get())
            shownControls.push_back (child);

    // Starting j after i compares each pair once and never a control with itself.
    for (size_t i = 0; i < shownControls.size(); ++i)
    {
        EXPECT_TRUE (insideAGroup (page, *shownControls[i])) << shownControls[i]->getBounds().toString();
        // Only the width of the overlap is limited. The limit of 6 comes from the release row: its
        // label starts at 298 and is 80 wide, so it ends at 378, while the slider starts at 372.
        // Moving that label or slider closer together breaks this check.
        for (size_t j = i + 1; j < shownControls.size(); ++j)
            EXPECT_LE (shownControls[i]->getBounds().getIntersection (shownControls[j]->getBounds()).getWidth(), 6)
                << shownControls[i]->getBounds().toString() << " and " << shownControls[j]->getBounds().toString();
    }
}

// In the window's settings width, every shown control is on screen: none is under the
// compact view's bottom or right of the window.
TEST_F (PreferencesPage, EveryShownControlIsReachableInTheSettingsWidth)
{
    auto& page = open();
    // The rectangle below is built from the window's width, so the test only means something once
    // the window has really grown to the settings width.
    ASSERT_EQ (rig.window.width, WindowGeometry::settingsWidth);
    const juce::Rectangle<int> window (0, 0, rig.window.width, rig.main->getCompactView()->getHeight());

    int checked = 0;
    for (auto* child : page.getChildren())
    {
        // The close button is the one visible child not checked here. Groups and the version label
        // are checked along with the controls.
        if (! child->isVisible() || child == page.closeButton.get())
            continue;

        // Converts the child's area to the compact view's coordinates, so the position of the page
        // and of anything between the two counts as well. Comparing the bounds within the page
        // would miss a page that is itself placed too far right or down.
        const auto onScreen = rig.main->getCompactView()->getLocalArea (child, child->getLocalBounds());
        EXPECT_TRUE (window.contains (onScreen)) << child->getName() << " " << onScreen.toString();
        ++checked;
    }
    // Keeps the loop from passing because it found nothing to check. The table in the test above
    // has 36 shown entries without the close button, so the limit leaves room for a few to be
    // hidden.
    EXPECT_GT (checked, 30);
}

TEST_F (PreferencesPage, DeviceListsFollowTheDeviceInUse)
{
    // Each description lists output names, input names, sample rates and buffer sizes. The three
    // devices bring the odd cases: an odd number of channels with a fractional rate, no outputs at
    // all, and four outputs with a single input.
    rig.type->add ("Three", { { "A", "B", "C" }, {}, { 44100.0, 48000.5, 88200.0 }, { 256, 512, 1024 } });
    rig.type->add ("Capture Only", { {}, { "In 1", "In 2" }, { 32000.0, 44100.0 }, { 512 } });
    rig.type->add ("Surround", { { "FL", "FR", "RL", "RR" }, { "Mic" }, { 48000.0 }, { 2048 } }, true, true);

    // Each case is a setup to apply and what the page must then list. The shown rate and buffer
    // are positions in the lists, counted from zero. The output shown has a field of its own,
    // because a device in use need not be in the list: "Capture Only" leaves the box without text.
    const struct
    {
        const char* output;
        const char* input;
        double rate;
        int buffer;
        juce::StringArray rates;
        int shownRate;
        juce::StringArray buffers;
        int shownBuffer;
        juce::StringArray outputPairs;
        juce::StringArray inputPairs;
        const char* shownOutput;
        const char* why;
    } cases[] = {
        { "Speakers", "TavikStream", 48000.0, 1024, { "44100 Hz", "48000 Hz", "96000 Hz" }, 1, { "512", "1024", "2048" }, 1,
          { "Left & Right" }, { "Left & Right" }, "Speakers", "the device in use, its rate and buffer" },
        { "Three", "TavikStream", 48000.5, 256, { "44100 Hz", "48000 Hz", "88200 Hz" }, 1, { "512", "1024" }, 0,
          { "A & B", "C & " }, { "Left & Right" }, "Three", "no 2048, a size of 256 shows 512, an odd channel alone, 48000.5 shown as 48000" },
        { "Surround", "Microphone", 48000.0, 2048, { "48000 Hz" }, 0, { "512", "1024", "2048" }, 2,
          { "FL & FR", "RL & RR" }, { "Mic & " }, "Surround", "two pairs, a one-channel input" },
        { "Capture Only", "Microphone", 44100.0, 512, { "32000 Hz", "44100 Hz" }, 1, { "512", "1024" }, 0,
          {}, { "Mic & " }, "", "an output without output channels gives rates and sizes but is not listed" },
    };

    for (auto& c : cases)
    {
        // The setup is applied before the page opens, so the lists are filled from a device
        // already in use. An empty result means that it was applied; on anything else the
        // expectations below would describe the wrong device.
        ASSERT_EQ (rig.applySetup (c.output, c.input, c.rate, c.buffer), "") << c.why;
        auto& page = open();

        EXPECT_EQ (itemsOf (*page.outputDeviceBox), juce::StringArray ({ "Speakers", "USB DAC", "Three", "Surround" })) << c.why;
        EXPECT_EQ (itemsOf (*page.inputDeviceBox), juce::StringArray ({ "TavikStream", "Monitor of TavikStream", "Microphone", "Surround" })) << c.why;
        EXPECT_EQ (page.outputDeviceBox->getText(), c.shownOutput) << c.why;
        EXPECT_EQ (page.inputDeviceBox->getText(), c.input) << c.why;
        EXPECT_EQ (itemsOf (*page.outputRateBox).joinIntoString (","), c.rates.joinIntoString (",")) << c.why;
        EXPECT_EQ (page.outputRateBox->getSelectedItemIndex(), c.shownRate) << c.why;
        // 512 and 1024 are offered in all four cases, even for "Surround", which has only 2048,
        // and "Capture Only", which has only 512. 2048 is listed for "Surround" but not for
        // "Three" or "Capture Only", neither of which has it.
        EXPECT_EQ (itemsOf (*page.bufferSizeBox).joinIntoString (","), c.buffers.joinIntoString (",")) << c.why;
        EXPECT_EQ (page.bufferSizeBox->getSelectedItemIndex(), c.shownBuffer) << c.why;
        // Channels are listed in pairs joined by " & ". With an odd count the last name stands
        // alone but keeps the joiner, so A, B, C gives "A & B" and "C & ".
        EXPECT_EQ (itemsOf (*page.outputChannelsBox), c.outputPairs) << c.why;
        EXPECT_EQ (itemsOf (*page.inputChannelsBox), c.inputPairs) << c.why;
        EXPECT_EQ (page.outputChannelsBox->getSelectedItemIndex(), c.outputPairs.isEmpty() ? -1 : 0) << c.why;
        // Filling the boxes selects entries in them, and that must not count as a choice by the
        // user, so no prompt may have appeared.
        EXPECT_EQ (rig.services.fakeDialogs.confirmations.size(), 0u) << c.why;
        rig.closeSettings();
    }
}

// Outputs the program may never offer: its own input and whatever plays into the default
// output, which is "TavikStream" while the program runs.
TEST_F (PreferencesPage, NeverOffersTheProgramsOwnInputAsOutput)
{
    auto& page = open();
    EXPECT_FALSE (itemsOf (*page.outputDeviceBox).contains ("TavikStream"));
    EXPECT_FALSE (itemsOf (*page.outputDeviceBox).contains ("Monitor of TavikStream"));
    // The exclusion concerns the output list alone. As an input "TavikStream" has to stay on
    // offer, since it is what the program records from by default in this rig.
    EXPECT_TRUE (itemsOf (*page.inputDeviceBox).contains ("TavikStream"));
}

TEST_F (PreferencesPage, ChoosingAnOutputAtTheSameRateAppliesIt)
{
    auto& page = open();
    // The fake device type records every opening, so comparing the count before and after shows
    // whether something opened a device, even when the same device ends up in use.
    const auto opensBefore = rig.type->opened.size();

    choose (*page.outputDeviceBox, itemsOf (*page.outputDeviceBox).indexOf ("USB DAC"));
    MessageLoop::runFor (40);

    EXPECT_EQ (device().getName(), "USB DAC");
    // Choosing an output changes only that half of the setup. The input has to come through
    // unchanged, and the watcher has to learn the new output's name and be listening again.
    EXPECT_EQ (rig.deviceManager.getAudioDeviceSetup().inputDeviceName, "TavikStream");
    EXPECT_EQ (rig.watcher->getOutputDeviceName(), "USB DAC");
    EXPECT_TRUE (rig.watcher->isListening());
    EXPECT_TRUE (rig.services.fakeDialogs.confirmations.empty());
    EXPECT_TRUE (rig.services.fakeDialogs.alerts.empty());
    EXPECT_GT (rig.services.saveRequests, 0);
    // The channel and rate lists now describe the USB DAC, which shows that the page refilled
    // itself after the choice without being reopened.
    EXPECT_EQ (itemsOf (*page.outputChannelsBox), juce::StringArray ({ "Front Left & Front Right" }));
    EXPECT_EQ (itemsOf (*page.outputRateBox), juce::StringArray ({ "44100 Hz", "48000 Hz" }));

    // The refill sent nothing: the device was opened once, and stays so.
    const auto opensAfterChoice = rig.type->opened.size();
    EXPECT_GT (opensAfterChoice, opensBefore);
    // Waits longer than before, so that any late message from the refill would have arrived. If
    // filling a box were taken for a choice, each refill would open the device again and the count
    // would go on rising.
    MessageLoop::runFor (100);
    EXPECT_EQ (rig.type->opened.size(), opensAfterChoice);

    // The device in use again, at the recorded rate: applied again without a prompt.
    choose (*page.outputDeviceBox, itemsOf (*page.outputDeviceBox).indexOf ("USB DAC"));
    MessageLoop::runFor (40);
    EXPECT_EQ (device().getName(), "USB DAC");
    EXPECT_TRUE (rig.services.fakeDialogs.confirmations.empty());
}

// An output that will not open: the previous one plays again, the routing keeps it, and the
// user is told.
TEST_F (PreferencesPage, AnOutputThatDoesNotOpenGivesThePreviousOneBack)
{
    auto& page = open();
    // The position is looked up while the device still exists. No messages run between the removal
    // and the choice, so the box still lists the USB DAC and the page has to deal with an opening
    // that fails.
    const auto position = itemsOf (*page.outputDeviceBox).indexOf ("USB DAC");
    rig.type->remove ("USB DAC");   // listed, gone before the choice

    choose (*page.outputDeviceBox, position);
    MessageLoop::runFor (40);

    EXPECT_EQ (device().getName(), "Speakers");
    EXPECT_TRUE (device().isOpen());
    EXPECT_EQ (rig.deviceManager.getAudioDeviceSetup().inputDeviceName, "TavikStream");
    EXPECT_EQ (rig.watcher->getOutputDeviceName(), "Speakers");
    EXPECT_TRUE (rig.watcher->isListening());
    // Asserted and not just expected, because the next line reads the first alert.
    ASSERT_EQ (rig.services.fakeDialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.services.fakeDialogs.alerts[0].title, "Error setting device.");
    EXPECT_TRUE (rig.services.fakeDialogs.confirmations.empty());
    EXPECT_EQ (page.outputDeviceBox->getText(), "Speakers");
}

TEST_F (PreferencesPage, AnOutputAtAnotherRatePromptsAndCancelKeepsEverything)
{
    // This rate is what brings up the prompt. Without the line the USB DAC is applied at once, as
    // in ChoosingAnOutputAtTheSameRateAppliesIt.
    rig.server.changeSampleRate ("alsa_output.usb", 44100.0);
    MessageLoop::runFor (40);
    auto& page = open();

    choose (*page.outputDeviceBox, itemsOf (*page.outputDeviceBox).indexOf ("USB DAC"));
    ASSERT_EQ (rig.services.fakeDialogs.confirmations.size(), 1u);
    EXPECT_EQ (rig.services.fakeDialogs.confirmations[0].title, "The Sample Rate of the the Output does match.");
    EXPECT_EQ (rig.services.fakeDialogs.confirmations[0].message,
               "Do you want to change sample rate and quit? \nRelaunch Velmor Lumo+ to use new output.");
    EXPECT_FALSE (rig.watcher->isListening()) << "quiet while the user decides";

    // Cancelling has to undo everything the choice began: the box goes back to the speakers and
    // the watcher, silenced for the prompt, listens again. A path that left it silent would miss
    // every later device change.
    ASSERT_TRUE (rig.services.fakeDialogs.answerConfirmation (false));
    MessageLoop::runFor (40);
    EXPECT_EQ (device().getName(), "Speakers");
    EXPECT_EQ (page.outputDeviceBox->getText(), "Speakers") << "the box shows the device in use again";
    EXPECT_TRUE (rig.watcher->isListening());
    EXPECT_EQ (rig.services.quitRequests, 0);
}

TEST_F (PreferencesPage, AnOutputAtAnotherRateAppliedQuitsFromAMessageOfItsOwn)
{
    rig.server.changeSampleRate ("alsa_output.usb", 44100.0);
    MessageLoop::runFor (40);
    auto& page = open();

    choose (*page.outputDeviceBox, itemsOf (*page.outputDeviceBox).indexOf ("USB DAC"));
    // Counted after the choice and before the answer, so the rise checked below can only come from
    // confirming.
    const auto savesBefore = rig.services.saveRequests;
    ASSERT_TRUE (rig.services.fakeDialogs.answerConfirmation (true));

    // No messages have run since the answer, so the device has been changed and the settings saved
    // inside the handler itself. Only the quit waits for the message loop, which lets the handler
    // and the dialog finish first.
    EXPECT_EQ (device().getName(), "USB DAC");
    EXPECT_TRUE (device().isOpen());
    EXPECT_GT (rig.services.saveRequests, savesBefore);
    EXPECT_EQ (rig.services.quitRequests, 0) << "posted, not called inside the handler";
    MessageLoop::runFor (40);
    EXPECT_EQ (rig.services.quitRequests, 1);
}

// A device that never says it is open does not hold the quit forever.
TEST_F (PreferencesPage, TheQuitPathStopsWaitingForADeviceThatNeverOpens)
{
    FakeAudioDeviceType::Description silent { { "Left", "Right" }, {} };
    // This device opens but goes on reporting that it is closed. A wait without a limit would hang
    // the test on the confirmation below, so reaching the end is part of what is tested.
    silent.reportsOpen = false;
    rig.type->add ("Stuck", silent);
    // The sink has to exist at another rate than the one in use, since only the prompt for a
    // differing rate leads to the quit path.
    rig.server.addSink ("alsa_output.stuck", "Stuck", 44100.0, true);
    MessageLoop::runFor (40);
    auto& page = open();

    choose (*page.outputDeviceBox, itemsOf (*page.outputDeviceBox).indexOf ("Stuck"));
    ASSERT_TRUE (rig.services.fakeDialogs.answerConfirmation (true));
    MessageLoop::runFor (40);
    EXPECT_EQ (rig.services.quitRequests, 1);
    EXPECT_EQ (device().getName(), "Stuck");
}

TEST_F (PreferencesPage, AnInputChoiceChecksTheOutputsRate)
{
    auto& page = open();

    // The output the program plays to runs at another rate than "TavikStream" was made.
    rig.watcher->setListening (false);
    rig.server.changeSampleRate ("alsa_output.speakers", 96000.0);
    MessageLoop::runFor (40);
    rig.watcher->setListening (true);

    choose (*page.inputDeviceBox, itemsOf (*page.inputDeviceBox).indexOf ("Microphone"));
    ASSERT_EQ (rig.services.fakeDialogs.confirmations.size(), 1u);
    ASSERT_TRUE (rig.services.fakeDialogs.answerConfirmation (false));
    MessageLoop::runFor (40);
    EXPECT_EQ (rig.deviceManager.getAudioDeviceSetup().inputDeviceName, "TavikStream");
    EXPECT_EQ (page.inputDeviceBox->getText(), "TavikStream");
}

TEST_F (PreferencesPage, AChannelPairChoiceSetsExactlyThatPair)
{
    rig.type->add ("Surround", { { "FL", "FR", "RL", "RR", "C" }, {}, { 48000.0 }, { 512 } });
    rig.server.addSink ("alsa_output.surround", "Surround", 48000.0, true);
    // The user's choice of output, as the page makes it: the device watcher keeps to it when
    // the device list changes.
    rig.watcher->selectOutputDevice ("Surround");
    ASSERT_EQ (rig.applySetup ("Surround", "TavikStream", 48000.0, 512), "");
    auto& page = open();
    // The positions used below stand for these pairs, so the test stops if the list differs and
    // prints what it found.
    ASSERT_EQ (itemsOf (*page.outputChannelsBox), juce::StringArray ({ "FL & FR", "RL & RR", "C & " }))
        << itemsOf (*page.outputChannelsBox).joinIntoString ("|") << " on " << device().getName();
    ASSERT_EQ (device().getActiveOutputChannels(), juce::BigInteger (0b11));

    // Pair n stands for channel bits 2n and 2n + 1, so pair 1 is 0b1100. Pair 2 would be bits 4
    // and 5, but there are only five channels, which leaves 0b10000. Pair 1 comes first because
    // pair 0 is already active and choosing it would prove nothing.
    const struct { int pair; int bits; } cases[] = { { 1, 0b1100 }, { 0, 0b11 }, { 2, 0b10000 } };

    for (auto& c : cases)
    {
        choose (*page.outputChannelsBox, c.pair);
        MessageLoop::runFor (40);
        EXPECT_EQ (device().getActiveOutputChannels(), juce::BigInteger (c.bits)) << "pair " << c.pair;
        // While this flag is set, JUCE ignores the channel bits in the setup and picks the
        // device's defaults, so the choice has to clear it.
        EXPECT_FALSE (rig.deviceManager.getAudioDeviceSetup().useDefaultOutputChannels);
    }

    // A refill shows the pair in use.
    page.fillDeviceLists();
    // The last case left pair 2 in use. A refill that simply selected the first entry would show 0
    // here.
    EXPECT_EQ (page.outputChannelsBox->getSelectedItemIndex(), 2);
}

TEST_F (PreferencesPage, RateAndBufferChoicesAreAppliedAndShown)
{
    auto& page = open();

    choose (*page.outputRateBox, itemsOf (*page.outputRateBox).indexOf ("96000 Hz"));
    MessageLoop::runFor (40);
    EXPECT_EQ (device().getCurrentSampleRate(), 96000.0);
    EXPECT_EQ (page.outputRateBox->getText(), "96000 Hz");
    EXPECT_TRUE (rig.watcher->isListening());
    EXPECT_TRUE (rig.services.fakeDialogs.confirmations.empty()) << "the device's own rate: nothing to ask";

    const auto savesBefore = rig.services.saveRequests;
    // Position 2 is the third size offered, 2048.
    choose (*page.bufferSizeBox, 2);
    MessageLoop::runFor (40);
    EXPECT_EQ (device().getCurrentBufferSizeSamples(), 2048);
    EXPECT_EQ (page.bufferSizeBox->getText(), "2048");
    EXPECT_GT (rig.services.saveRequests, savesBefore);

    // Nothing selected is no size: nothing is applied.
    const auto opens = rig.type->opened.size();
    // An id of 0 means no selection in a JUCE ComboBox. The synchronous notification runs the
    // page's handler at once, so the handler has to cope with an empty box and must not open the
    // device with a size read from it.
    page.bufferSizeBox->setSelectedId (0, juce::sendNotificationSync);
    MessageLoop::runFor (40);
    EXPECT_EQ (rig.type->opened.size(), opens);
    EXPECT_EQ (device().getCurrentBufferSizeSamples(), 2048);
}

// The watcher reports a change on the message thread; the page refills its lists without
// applying anything, so no change can lead to another.
TEST_F (PreferencesPage, ADeviceChangeRefillsTheListsAndAppliesNothing)
{
    auto& page = open();
    ASSERT_TRUE (itemsOf (*page.outputDeviceBox).contains ("USB DAC"));
    const auto opens = rig.type->opened.size();

    // The device leaves both the device type and the sound server, as it would when unplugged. The
    // longer run gives the watcher time to notice and report it before the lists are read.
    rig.type->remove ("USB DAC");
    rig.server.removeSink ("alsa_output.usb");
    MessageLoop::runFor (200);

    EXPECT_EQ (itemsOf (*page.outputDeviceBox), juce::StringArray ({ "Speakers" }));
    EXPECT_EQ (page.outputDeviceBox->getText(), "Speakers");
    EXPECT_EQ (rig.type->opened.size(), opens) << "the device in use was not touched";
    EXPECT_TRUE (rig.services.fakeDialogs.confirmations.empty());
    EXPECT_TRUE (rig.services.fakeDialogs.alerts.empty());

    rig.type->add ("Headphones", { { "L", "R" }, {} });
    rig.server.addSink ("alsa_output.headphones", "Headphones", 48000.0, true);
    MessageLoop::runFor (200);
    EXPECT_EQ (itemsOf (*page.outputDeviceBox), juce::StringArray ({ "Speakers", "Headphones" }));

    // The registration ends with the page.
    rig.closeSettings();
    EXPECT_EQ (rig.page(), nullptr);
    // The callback has to be empty once the page is gone, or the watcher would call into a deleted
    // object. The removal that follows sends one more change with no page open; nothing is checked
    // after it, so the test passes if that does no harm.
    EXPECT_FALSE ((bool) rig.watcher->clientCallback);
    rig.server.removeSink ("alsa_output.headphones");
    MessageLoop::runFor (100);
}

// The switch decides only whether a default the desktop picks becomes the output: the watcher
// listens in both states, so "TavikStream" goes back as the default and a lost output is
// replaced either way.
TEST_F (PreferencesPage, FollowSystemSwitchNegatesTheStoredValueAndNeverStopsTheWatcher)
{
    auto& page = open();
    EXPECT_TRUE (page.followSystemToggle->getToggleState()) << "on while nothing is stored";

    // triggerClick() posts the click instead of performing it, so the message loop has to run
    // before the result can be read.
    page.followSystemToggle->triggerClick();
    MessageLoop::runFor (40);
    EXPECT_FALSE ((bool) rig.services.getSetting (SettingsKeys::devicefollowsystem));
    EXPECT_FALSE (rig.watcher->isFollowingSystemOutput());
    EXPECT_TRUE (rig.watcher->isListening());

    // Off: the desktop picks the USB DAC; the program stays on the speakers and takes the
    // default back.
    rig.server.userSetsDefaultSink ("alsa_output.usb");
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return rig.server.getDefaultSink() == "TavikStream"; }, 5000));
    EXPECT_EQ (rig.deviceManager.getAudioDeviceSetup().outputDeviceName, "Speakers");

    page.followSystemToggle->triggerClick();
    MessageLoop::runFor (40);
    EXPECT_TRUE ((bool) rig.services.getSetting (SettingsKeys::devicefollowsystem));
    EXPECT_TRUE (rig.watcher->isFollowingSystemOutput());
    EXPECT_TRUE (rig.watcher->isListening());

    // On: the desktop's pick becomes the output.
    rig.server.userSetsDefaultSink ("alsa_output.usb");
    // Waits for both results together, since the output changes and the default goes back in
    // separate steps. Checking one alone could pass while the other is still on its way.
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return rig.server.getDefaultSink() == "TavikStream"
                                                  && rig.deviceManager.getAudioDeviceSetup().outputDeviceName == "USB DAC"; }, 5000));

    // A refill never turns the switch off, and turns it on when the setting is on.
    rig.services.setSetting (SettingsKeys::devicefollowsystem, false);
    // The switch is set against the stored value without a notification, so only the refill can
    // change it. With false stored it stays on, and with true stored it is turned on. The refill
    // therefore works in one direction only.
    page.followSystemToggle->setToggleState (true, juce::dontSendNotification);
    page.fillDeviceLists();
    EXPECT_TRUE (page.followSystemToggle->getToggleState());
    rig.services.setSetting (SettingsKeys::devicefollowsystem, true);
    page.followSystemToggle->setToggleState (false, juce::dontSendNotification);
    page.fillDeviceLists();
    EXPECT_TRUE (page.followSystemToggle->getToggleState());
}

// Each click negates the stored value, whatever the switch shows, so two clicks leave it
// as it was.
TEST_F (PreferencesPage, SwitchesNegateTheStoredValue)
{
    auto& page = open();
    // The last field is the value to assume while nothing is stored. It is true for the update
    // check, so the first click there stores false; for the other two the first click stores true.
    const struct { juce::Button* toggle; const char* key; bool readDefault; } switches[] = {
        { page.checkUpdateToggle.get(), SettingsKeys::checkupdate, true },
        { page.enablePairingToggle.get(), SettingsKeys::enablepairing, false },
        { page.enableZyrToggle.get(), SettingsKeys::enablezyr, false },
    };

    // The room-correction switch is hidden; its handler is called as a click would.
    auto click = [&page] (juce::Button* toggle)
    {
        if (toggle->isVisible())
            toggle->triggerClick();
        else
            page.buttonClicked (toggle);
        MessageLoop::runFor (40);
    };

    for (auto& s : switches)
    {
        // Nothing may be stored yet, so the default is needed here. The reads after a click pass
        // none, because the click must have stored a value.
        const bool before = (bool) rig.services.getSetting (s.key, s.readDefault);
        click (s.toggle);
        EXPECT_EQ ((bool) rig.services.getSetting (s.key), ! before) << s.key;

        // Turns the switch over without a notification, so that it disagrees with the setting. A
        // handler that stored what the switch shows, instead of negating the stored value, would
        // fail the check after the next click.
        s.toggle->setToggleState (! s.toggle->getToggleState(), juce::dontSendNotification);   // shows something else
        click (s.toggle);
        EXPECT_EQ ((bool) rig.services.getSetting (s.key), before) << s.key;
    }

    // Turning pairing on asks for a restart, turning it off says nothing.
    ASSERT_EQ (rig.services.fakeDialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.services.fakeDialogs.alerts[0].title, "Please restart application to enable remote.");
    EXPECT_EQ (rig.services.fakeDialogs.alerts[0].message, "");

    // This one does not negate: every click stores true. The second round tells the two apart,
    // since negating would store false then.
    for (int round = 0; round < 2; ++round)
    {
        click (page.useAsRemoteToggle.get());
        EXPECT_TRUE ((bool) rig.services.getSetting (SettingsKeys::usewithvelmor));
    }
}

TEST_F (PreferencesPage, SwitchesShowTheStoredValues)
{
    // Both values are the opposite of what the page assumes when nothing is stored, so a page that
    // ignored the settings would fail. They are reversed for the second opening, so a fixed state
    // fails as well.
    rig.services.setSetting (SettingsKeys::enablepairing, true);
    rig.services.setSetting (SettingsKeys::checkupdate, false);
    auto& page = open();
    EXPECT_TRUE (page.enablePairingToggle->getToggleState());
    EXPECT_FALSE (page.checkUpdateToggle->getToggleState());
    EXPECT_FALSE (page.useAsRemoteToggle->getToggleState());

    rig.closeSettings();
    rig.services.setSetting (SettingsKeys::enablepairing, false);
    rig.services.setSetting (SettingsKeys::checkupdate, true);
    auto& again = open();
    EXPECT_FALSE (again.enablePairingToggle->getToggleState());
    EXPECT_TRUE (again.checkUpdateToggle->getToggleState());
}

TEST_F (PreferencesPage, LanguageList)
{
    // The first four are the languages on offer. A stored code that matches none of them, such as
    // "xx", shows English instead of leaving the box without a selection.
    const struct { const char* stored; const char* shown; } cases[] = {
        { "en", "English" }, { "fr", "French" }, { "de", "German" }, { "no", "Norwegian" }, { "xx", "English" }, { "", "English" },
    };

    for (auto& c : cases)
    {
        rig.services.setSetting (SettingsKeys::language, c.stored);
        auto& page = open();
        EXPECT_EQ (itemsOf (*page.languageBox), juce::StringArray ({ "English", "French", "German", "Norwegian" }));
        EXPECT_EQ (page.languageBox->getText(), c.shown) << c.stored;
        rig.closeSettings();
    }

    rig.services.setSetting (SettingsKeys::language, "de");
    auto& page = open();
    EXPECT_EQ (page.languageBox->getText(), "German");
    choose (*page.languageBox, 3);
    EXPECT_EQ (rig.services.getSetting (SettingsKeys::language).toString(), "no");
    // One choice, one load. The seven openings before it each selected an entry while filling the
    // box, and none of them may count as a choice.
    EXPECT_EQ (rig.services.translationLoads, 1);
    choose (*page.languageBox, 1);
    EXPECT_EQ (rig.services.getSetting (SettingsKeys::language).toString(), "fr");

    // A new translation refills the list without choosing anything.
    rig.main->refreshTranslatedLabels (rig.main->getCompactView());
    EXPECT_EQ (page.languageBox->getText(), "French");
    EXPECT_EQ (rig.services.translationLoads, 2);
}

// The login name is kept when the page goes; the password never reaches the settings file.
TEST_F (PreferencesPage, TidalFieldsStoreTheLoginAndNeverThePassword)
{
    auto& page = open();
    page.tidalUserEditor->setText ("listener", false);
    page.tidalPasswordEditor->setText ("secret", false);
    // Return and loss of focus are the moments at which an editor might store its text, so both
    // handlers are called directly for the password field before the page is closed.
    page.textEditorReturnKeyPressed (*page.tidalPasswordEditor);
    page.textEditorFocusLost (*page.tidalPasswordEditor);
    rig.closeSettings();

    EXPECT_EQ (rig.services.getSetting (SettingsKeys::tidallogin).toString(), "listener");
    EXPECT_FALSE (rig.services.hasSetting (SettingsKeys::tidalpwd));

    // Closing the page writes the login field again even when nobody has touched it. The default
    // "unset" would come back if the setting were missing, so the check tells a missing setting
    // from a stored one.
    open();
    rig.closeSettings();
    EXPECT_EQ (rig.services.getSetting (SettingsKeys::tidallogin, "unset").toString(), "");
    EXPECT_FALSE (rig.services.hasSetting (SettingsKeys::tidalpwd));
}

TEST_F (PreferencesPage, DitherControlsWriteBackWhatTheyShow)
{
    // Three of these values cannot be shown as they are: 20 is not a bit depth on offer, 12345
    // falls between two positions of the slider, and 9 is past the five dither types. The release
    // of 4 fits and must come through unchanged.
    storedDither (MeterPosition::bitDepth) = 20;
    storedDither (MeterPosition::ditherFrequency) = 12345;
    storedDither (MeterPosition::ditherType) = 9;
    storedDither (MeterPosition::ditherRelease) = 4;
    MessageLoop::runFor (40);

    auto& page = open();
    EXPECT_EQ (page.bitDepthBox->getText(), "16");
    EXPECT_EQ (page.frequencySlider->getValue(), 12350.0);
    EXPECT_EQ (page.releaseSlider->getValue(), 4.0);
    EXPECT_EQ (page.ditherTypeBox->getSelectedItemIndex(), -1);
    EXPECT_EQ (itemsOf (*page.ditherTypeBox),
               juce::StringArray ({ "None", "Rectangular PDF", "Triangular PDF", "Noise Shaping", "Rectangular with Noise Shaping" }));
    EXPECT_EQ (page.ditherFilterBox->getNumItems(), 0);
    EXPECT_EQ (page.ditherFilterBox->getTextWhenNoChoicesAvailable(), "(no choices)");

    // Opening the page is enough to alter the output stage: the shown 16 replaces the stored 20,
    // and 12350 replaces 12345. Type 9 selects nothing in its box, so there is nothing to write
    // back and it stays.
    MessageLoop::runFor (100);
    EXPECT_EQ ((int) ditherValue (MeterPosition::bitDepth).getValue(), 16);
    EXPECT_EQ ((int) ditherValue (MeterPosition::ditherFrequency).getValue(), 12350);
    EXPECT_EQ ((int) ditherValue (MeterPosition::ditherType).getValue(), 9) << "nothing shown, nothing written";
    EXPECT_EQ ((int) ditherValue (MeterPosition::ditherRelease).getValue(), 4);

    // The type is stored as its position in the list, so choosing entry 2 stores 2. The bit depth
    // is stored in bits, so choosing entry 1 stores 24.
    choose (*page.ditherTypeBox, 2);
    EXPECT_EQ ((int) ditherValue (MeterPosition::ditherType).getValue(), 2);
    choose (*page.bitDepthBox, 1);
    EXPECT_EQ ((int) ditherValue (MeterPosition::bitDepth).getValue(), 24);
    page.frequencySlider->setValue (440.0, juce::sendNotificationSync);
    EXPECT_EQ ((int) ditherValue (MeterPosition::ditherFrequency).getValue(), 440);
    // A slider's value is a double. The stored value has to remain an integer, so the page has to
    // convert it before writing; comparing the number alone would not notice the difference.
    EXPECT_TRUE (ditherValue (MeterPosition::ditherFrequency).getValue().isInt());
    page.releaseSlider->setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ ((int) ditherValue (MeterPosition::ditherRelease).getValue(), 7);
}

TEST_F (PreferencesPage, DitherControlsDoNothingWithoutAFullOutputStage)
{
    auto& graph = rig.main->getGraphDocument().graph.graph;
    auto* meters = TavikAudioGraphProcessor::find (graph, DefaultChain::outputStageNode)->meter.get();
    ASSERT_NE (meters, nullptr);

    // A set that holds fewer values than the dither positions.
    auto full = CTavikProcessorTestAccess::swapSet (*meters, std::make_unique<CParamSet>());
    for (int i = 0; i < 5; ++i)
        meters->getParameterSet()->values.add (new CParamValue (i, 0.0, 100.0, 0.0, "Value", "V"));
    // The marker 3 would be a valid type, yet the page must leave its box unselected because the
    // set is incomplete. Choosing entry 1 below would change the marker if anything were written.
    meters->getParameterSet()->at (MeterPosition::ditherType)->getValueObject() = 3;

    {
        auto& page = open();
        EXPECT_EQ (page.ditherTypeBox->getSelectedItemIndex(), -1);
        choose (*page.ditherTypeBox, 1);
        choose (*page.bitDepthBox, 1);
        page.frequencySlider->setValue (1000.0, juce::sendNotificationSync);
        MessageLoop::runFor (40);
        EXPECT_EQ ((int) meters->getParameterSet()->at (MeterPosition::ditherType)->getValueObject().getValue(), 3);
        rig.closeSettings();
    }

    // The page is closed by now, so nothing on it works with the short set any longer. The real
    // set goes back and the short one, returned by the call, is destroyed at the end of this
    // statement.
    CTavikProcessorTestAccess::swapSet (*meters, std::move (full));
}

TEST_F (PreferencesPage, WithoutADeviceManagerOrModulesNothingIsListedOrWritten)
{
    // This page stands outside the rig's window, on a document without a device manager or a
    // loaded graph. Every list and lookup that depends on them has to come out empty and not fail.
    GraphDocumentComponent document (rig.formats.manager, nullptr);
    CPreferencesComponent page (document, {});
    EXPECT_EQ (page.findMetersProcessor(), nullptr);
    EXPECT_EQ (page.outputDeviceBox->getNumItems(), 0);
    EXPECT_EQ (page.inputDeviceBox->getNumItems(), 0);
    EXPECT_EQ (page.bitDepthBox->getSelectedItemIndex(), -1);

    // Each control is used once to show that its handler copes with the missing parts. The
    // language is the exception that still stores something, since it needs neither a device nor
    // the output stage: position 2 is German, stored as "de".
    choose (*page.ditherTypeBox, 2);
    choose (*page.bitDepthBox, 1);
    choose (*page.languageBox, 2);
    page.releaseSlider->setValue (3.0, juce::sendNotificationSync);
    page.buttonClicked (page.followSystemToggle.get());
    MessageLoop::runFor (40);
    EXPECT_EQ (rig.services.getSetting (SettingsKeys::language).toString(), "de");
}

// The close button collapses the window, as the settings row does, through what the compact
// view handed the page and from a message of its own: the page is still there when its
// handler returns.
TEST_F (PreferencesPage, CloseButtonCollapsesTheWindowAfterItsHandler)
{
    auto& page = open();
    ASSERT_EQ (rig.window.width, WindowGeometry::settingsWidth);
    // Called directly, so the handler has returned by the next line while the window still has its
    // settings width. Collapsing inside the handler would show there.
    page.buttonClicked (page.closeButton.get());
    EXPECT_EQ (rig.window.width, WindowGeometry::settingsWidth);

    MessageLoop::runFor (40);
    EXPECT_EQ (rig.window.width, WindowGeometry::collapsedWidth);
    // Collapsing narrows the window but does not destroy the page: it is the same object as
    // before.
    EXPECT_EQ (rig.page(), &page);
}

// What the page chooses is what the output stage does: a quiet tone requantised to 16 bits
// carries far more error than at 24 bits.
TEST_F (PreferencesPage, BitDepthChoiceChangesTheOutputStagesSignal)
{
    auto& page = open();
    auto* meters = page.findMetersProcessor();
    ASSERT_NE (meters, nullptr);
    choose (*page.ditherTypeBox, 2);   // triangular

    // Sets the bit depth, sends a tone through the output stage and returns the root mean square
    // of what the stage added to the left channel. 4800 samples at 48000 Hz are 0.1 s, or 100
    // whole cycles of the 1000 Hz tone.
    auto requantisationError = [&] (int bitDepthPosition)
    {
        choose (*page.bitDepthBox, bitDepthPosition);
        // Lets the new bit depth arrive before the stage is prepared and processes its block.
        MessageLoop::runFor (40);
        meters->prepareToPlay (48000.0, 4800);

        juce::AudioBuffer<float> buffer (2, 4800);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, i, 0.001f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));

        // processBlock() works in place, so the input has to be copied first to have something to
        // subtract.
        const juce::AudioBuffer<float> input (buffer);
        juce::MidiBuffer midi;
        meters->processBlock (buffer, midi);

        double sum = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += juce::square ((double) buffer.getSample (0, i) - input.getSample (0, i));
        return std::sqrt (sum / buffer.getNumSamples());
    };

    const auto at16 = requantisationError (0);
    const auto at24 = requantisationError (1);
    EXPECT_EQ ((int) ditherValue (MeterPosition::bitDepth).getValue(), 24);
    // One 16-bit step is about 0.0000305. The lower limit is an eighth of that, less than plain
    // rounding gives (a step divided by the root of 12, about 0.0000088), so output that was never
    // requantised fails. The upper limit is four steps, which leaves room for the dither noise.
    EXPECT_GT (at16, 1.0 / 65536.0 / 4.0) << "16-bit steps are 1/32768";
    EXPECT_LT (at16, 4.0 / 32768.0);
    // Eight more bits make the steps 256 times finer, so the error should shrink by about that
    // much. Asking for a factor of 50 leaves a wide margin while still failing if the choice of
    // bit depth had no effect.
    EXPECT_LT (at24, at16 / 50.0);
}
