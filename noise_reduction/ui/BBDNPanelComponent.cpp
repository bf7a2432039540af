/*
 * Builds the noise reduction panel and keeps its controls and the settings model in step. The
 * constructor makes the children, points the panel's own Values at the model's and restores the
 * saved level and mode; bindToSettings then connects the switches, the estimate name and the
 * number fields. Edits in a field pass through takeFieldEdit to the model, and clicks go through
 * buttonClicked, which does nothing until ready is set. Changes in the model come back through
 * valueChanged, which refreshes the fields and the lights of the save buttons. File choices finish
 * in callbacks that may run after the panel has gone.
 */
#include "BBDNPanelComponent.h"

#include "BBDNParamSet.h"
#include "Bbdn3AudioProcessor.h"
#include "Bbdn3AudioProcessorEditor.h"
#include "NoiseArtwork.h"
#include "NoiseFileText.h"
#include "NoiseUiSettings.h"

#include <AppServices.h>
#include <DeferredImageButton.h>
#include <PanelFonts.h>
#include <Paths.h>
#include <SettingsKeys.h>

#include <cstdio>

namespace
{
    using NoiseArtwork::Command;
    using NoiseArtwork::State;

    // The panel is made at the program's start and shown later: its buttons' artwork is drawn
    // at their first paint.
    std::unique_ptr<juce::ImageButton> imageButton (const juce::String& tooltip, DeferredImage up, DeferredImage down,
                                                    bool stretch, DeferredImage over = {})
    {
        // The images are handed over in the order up, over, down, which differs from this
        // function's own parameters. An empty over image is allowed and is the default.
        auto button = std::make_unique<DeferredImageButton>();
        button->setDeferredImages (! stretch, { std::move (up), 1.0f, {} }, { std::move (over), 1.0f, {} },
                                   { std::move (down), 1.0f, {} });
        button->setTooltip (tooltip);
        return button;
    }

    std::unique_ptr<juce::ImageButton> commandButton (const juce::String& tooltip, Command command, bool hasOverImage)
    {
        // A function that makes a function: the outer one fixes the command, the inner one the
        // state. Both are captured by value because the picture is asked for after commandButton
        // has returned, when references to its parameters would dangle.
        const auto look = [command] (State state) { return [command, state] { return NoiseArtwork::commandButton (command, state); }; };
        return imageButton (tooltip, look (State::up), look (State::down), false,
                            hasOverImage ? DeferredImage (look (State::over)) : DeferredImage());
    }

    DeferredImage modeLook (NoiseArtwork::Mode mode, bool on)
    {
        return [mode, on] { return NoiseArtwork::modeButton (mode, on); };
    }

    DeferredImage switchLook (bool on)
    {
        return [on] { return NoiseArtwork::onOffSwitch (on); };
    }

    std::unique_ptr<juce::Label> caption (const juce::String& text, const juce::String& tooltip, float height = 12.0f)
    {
        // The captions share one component name, so a caption cannot be told from the others by
        // name.
        auto label = std::make_unique<juce::Label> ("m_label", text);
        label->setFont (PanelFonts::font (PanelFonts::captionTypeface, height));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        label->setTooltip (tooltip);
        return label;
    }

    std::unique_ptr<TextBoxSlider> numericField (const juce::String& name, const juce::String& tooltip)
    {
        // Only the name and tooltip are set here; the range, font and colours come from the ranges
        // loop in the constructor.
        auto field = std::make_unique<TextBoxSlider> (name);
        field->setTooltip (tooltip);
        return field;
    }

    Dialogs* dialogs()
    {
        // Gives null when there are no application services. The file callbacks call this again
        // instead of keeping the pointer from before the chooser opened, so each use needs its own
        // null check.
        auto* services = AppServices::get();
        return services != nullptr ? &services->dialogs() : nullptr;
    }

    const char* const listenTooltip = "Listen to the noise being removed from the audio stream.Can be used to fine-tune settings. Otherwise, should be off during normal use.";
}

// The model must not be null, as it is dereferenced throughout. The owner may be null: the
// module's bypass state is then not followed and mode changes are not passed on.
BBDNPanelComponent::BBDNPanelComponent (Bbdn3AudioProcessorEditor* owner, BBDNParamSet* model)
    : editor (owner), settings (model)
{
    using NoiseArtwork::Mode;

    presetKnob = std::make_unique<Bbdn3PresetKnobComponent>();
    musicModeButton = imageButton ("Use with any compressed audio formats or streaming music to reduce artifacts.",
                                   modeLook (Mode::music, false), modeLook (Mode::music, true), false);
    attenuationSlider = numericField ("PAtten", "Attenuation [-60.0, 0.0] - Boost/Cut for noise reduction");
    // The curve editor reads the model's estimate document while it is being built, so the
    // document has to exist before this panel is made.
    curveEditor = std::make_unique<BBDNDragPanelComponent> (*settings);
    curveEditor->setName ("Drag Panel");
    versionLabel = std::make_unique<juce::Label> ("version", "1.2.0");
    openEstimateButton = commandButton ("Open Estimate from File", Command::openEstimate, true);
    openParametersButton = commandButton ("Open Parameters from File", Command::openParameters, true);
    saveParametersButton = commandButton ("Save Parameters to File", Command::saveParameters, true);
    learnButton = commandButton ("Used to refine the noise floor. Click Learn during silence.", Command::learn, false);
    saveEstimateButton = commandButton ("Save Estimate to File", Command::saveEstimate, true);
    enableButton = imageButton ("Enable Audio Conditioner", switchLook (false), switchLook (true), true);
    thresholdSlider = numericField ("PThresh", "Threshold [-60, 60] - Overall Threshold for noise reduction");
    sharpnessSlider = numericField ("PSharp", "Sharpness [0.5, 2.5] - Higher values increase slope with results similar to that a noise gate. Recommended [0.8 to 1.25]");
    bandwidthSlider = numericField ("PBW", "Bandwidth [0.5, 2.5] - Higher values create a more natural sound but may increase noise floor modulation. A low value reduces noise pumping, but may sound more muffled. Recommended [1.8 to 2.2]");
    highCutoffSlider = numericField ("PHFCutoff", "High Cutoff [11.0, 22050] - High freguency cutoff where processing stops.  Usually kept at 22050.0 Hz.");
    lowCutoffSlider = numericField ("PLFCutoff", "Low Cutoff [11.0, 24000] - Low freguency cutoff where processing begins. Useful to reduce processing in lower bands. Recommended [50 Hz to 2000]");
    resetEstimateButton = commandButton ("Resets current Estimate to Default", Command::resetEstimate, false);
    resetAllButton = commandButton ("Resets All Parameters and Estimates to Defaults", Command::resetAll, false);
    estimateNameLabel = std::make_unique<juce::Label> ("estimate name", juce::String());
    thresholdCaption = caption ("THRESHOLD", {});
    amountCaption = caption ("AMOUNT", "dB Reduction");
    sharpnessCaption = caption ("SHARPNESS", "Higher values increase slope with results similar to that a noise gate. Recommended [0.8 to 1.25]");
    bandwidthCaption = caption ("BANDWIDTH", "Higher values create a more natural sound but may increase noise floor modulation. A low value reduces noise pumping, but may sound more muffled. Recommended [1.8 to 2.2]");
    highCutoffCaption = caption ("HIGH CUTOFF", "High freguency cutoff where processing stops. Usually kept at 22050.0 Hz.");
    lowCutoffCaption = caption ("LOW CUTOFF", "Low freguency cutoff where processing begins. Useful to reduce processing in lower bands. Recommended [50 Hz to 2000]");
    estimateCaption = caption ("ESTIMATE", "Estimate is used to refine the noise floor. During silence use the Take button.", 14.0f);
    listenButton = imageButton (listenTooltip, switchLook (false), switchLook (true), true);
    videoModeButton = imageButton ("Use with video streams to reduce artifacts in audio stream.",
                                   modeLook (Mode::video, false), modeLook (Mode::video, true), false);
    voiceModeButton = imageButton ("Use with Skype or any voice stream to reduce fatique and increase understanding.",
                                   modeLook (Mode::voice, false), modeLook (Mode::voice, true), false);
    previewLabel = caption ("PREVIEW", listenTooltip, 14.0f);
    titleLabel = caption ("AUDIO CONDITIONER", {}, 14.0f);
    fieldFrame = NoiseArtwork::fieldFrame;

    // A new control has to be added to this list as well as created above: the loop below makes it
    // visible and connects its clicks. The order is also the stacking order, with later entries in
    // front.
    juce::Component* children[] = {
        presetKnob.get(), musicModeButton.get(), attenuationSlider.get(), curveEditor.get(), versionLabel.get(),
        openEstimateButton.get(), openParametersButton.get(), saveParametersButton.get(), learnButton.get(),
        saveEstimateButton.get(), enableButton.get(), thresholdSlider.get(), sharpnessSlider.get(), bandwidthSlider.get(),
        highCutoffSlider.get(), lowCutoffSlider.get(), resetEstimateButton.get(), resetAllButton.get(),
        estimateNameLabel.get(), thresholdCaption.get(), amountCaption.get(), sharpnessCaption.get(),
        bandwidthCaption.get(), highCutoffCaption.get(), lowCutoffCaption.get(), estimateCaption.get(),
        listenButton.get(), videoModeButton.get(), voiceModeButton.get(), previewLabel.get(), titleLabel.get(),
    };

    for (auto* child : children)
    {
        addAndMakeVisible (child);

        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->addListener (this);

        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            label->setEditable (false, false, false);
            label->setWantsKeyboardFocus (false);
        }
    }

    versionLabel->setFont (juce::Font (10.0f));
    versionLabel->setJustificationType (juce::Justification::centred);
    versionLabel->setColour (juce::Label::textColourId, juce::Colours::lightgrey);
    estimateNameLabel->setFont (juce::Font (12.0f));
    estimateNameLabel->setJustificationType (juce::Justification::centred);
    estimateNameLabel->setColour (juce::Label::textColourId, juce::Colours::white);

    // Ties each number field to its limits, its step and the panel Value it shows, so one loop can
    // set up the fields and fill the fields list.
    struct Range { TextBoxSlider* slider; double minimum, maximum, interval; juce::Value* value; };
    const Range ranges[] = {
        { thresholdSlider.get(), -60, 60, 1, &thresholdValue },
        { attenuationSlider.get(), -60, 0, 1, &attenuationValue },
        { sharpnessSlider.get(), 0.5, 2.5, 0.01, &sharpnessValue },
        { bandwidthSlider.get(), 0.5, 2.5, 0.01, &bandwidthValue },
        { highCutoffSlider.get(), 11, 24000, 1, &hfCutoffValue },
        { lowCutoffSlider.get(), 11, 24000, 1, &lfCutoffValue },
    };

    for (const auto& range : ranges)
    {
        range.slider->setFont (juce::Font (14.0f));
        range.slider->setJustificationType (juce::Justification::centred);
        range.slider->setColour (juce::Label::textColourId, juce::Colours::goldenrod);
        range.slider->setRange (range.minimum, range.maximum, range.interval);
        // The starting number is read after setRange, so it is the one the field holds under its
        // new limits. The entry keeps plain pointers to the slider and to a member Value of this
        // panel.
        fields.push_back ({ range.slider, range.value, range.slider->getValue() });
    }

    // What simple mode hides. The preset knob, the three mode buttons, the enable and listen
    // switches, the preview caption and the title are left out and so stay visible in both modes.
    expertControls = { attenuationSlider.get(), curveEditor.get(), versionLabel.get(), openEstimateButton.get(),
                       openParametersButton.get(), saveParametersButton.get(), learnButton.get(), saveEstimateButton.get(),
                       thresholdSlider.get(), sharpnessSlider.get(), bandwidthSlider.get(), highCutoffSlider.get(),
                       lowCutoffSlider.get(), resetEstimateButton.get(), resetAllButton.get(), estimateNameLabel.get(),
                       thresholdCaption.get(), amountCaption.get(), sharpnessCaption.get(), bandwidthCaption.get(),
                       highCutoffCaption.get(), lowCutoffCaption.get(), estimateCaption.get() };

    // Calls resized at once, which uses the child pointers without checking them, so this has to
    // come after the children are made.
    setSize (1024, 700);

    // The module's on/off state as its processor holds it.
    if (editor != nullptr)
    {
        // Here the listener is added after referTo, so connecting causes no callback;
        // refreshEnableButton is called further down to show the first state.
        moduleBypassValue.referTo (editor->getProcessor().getParamSet()->getBypassValue());
        moduleBypassValue.addListener (this);
    }

    presetKnob->editor = editor;

    // With the listener already in place, referTo calls valueChanged during construction. The
    // fields list and the save buttons must therefore be ready by now. The six Values below are
    // connected in the same way, and that is how their fields first get the model's numbers.
    estimateValue.addListener (this);
    estimateValue.referTo (settings->estimateValue);
    // This array and the one after it are paired by position, so both must keep the same order. A
    // swap would join, say, the threshold field to the attenuation setting.
    juce::Value* modelValues[] = { &settings->thresholdValue, &settings->attenuationValue, &settings->sharpnessValue,
                                   &settings->bandwidthValue, &settings->hfCutoffValue, &settings->lfCutoffValue };
    juce::Value* ownValues[] = { &thresholdValue, &attenuationValue, &sharpnessValue, &bandwidthValue, &hfCutoffValue, &lfCutoffValue };

    for (size_t i = 0; i < std::size (ownValues); ++i)
    {
        ownValues[i]->addListener (this);
        ownValues[i]->referTo (*modelValues[i]);
    }

    // The curve editor is given a plain pointer to the controller, while the panel keeps the
    // ownership.
    curveController = std::make_unique<BBDNDragPanelController> (editor, settings, curveEditor.get());
    curveEditor->buildNodeButtons (curveController.get());

    enableButton->setClickingTogglesState (true);
    refreshEnableButton();

    for (auto* button : { listenButton.get(), musicModeButton.get(), videoModeButton.get(), voiceModeButton.get() })
        button->setClickingTogglesState (true);

    if (auto* services = AppServices::get())
    {
        // A file named DebugFlag in the settings folder brings up the expert controls. It is
        // looked for once, here, so adding or removing it later does not change a panel that
        // already exists. Without application services simpleMode keeps the value it had.
        const auto flag = services->settingsFolder().getChildFile ("DebugFlag");
        simpleMode = ! flag.existsAsFile();
    }

    for (auto* control : expertControls)
        control->setVisible (! simpleMode);

    repaint();

    const int level = NoiseUiSettings::readInt (SettingsKeys::nrpreset);
    const int mode = NoiseUiSettings::readInt (SettingsKeys::nrmode);

    // The asynchronous notification lets the knob's listeners hear of the restored level from the
    // message loop, after this constructor has returned, rather than while the panel is half set
    // up.
    presetKnob->getSlider().setValue ((double) level, juce::sendNotificationAsync);
    NoiseUiSettings::storeInt (SettingsKeys::nrpreset, level);

    // The restored mode takes the same two steps as a click on a mode button: light the button,
    // then tell the editor. It does not go through buttonClicked, which may still be ignoring
    // clicks.
    selectModeButton (mode);

    if (editor != nullptr)
        editor->setPresetModeGroup (settings, mode);
}

BBDNPanelComponent::~BBDNPanelComponent()
{
    // Ends a running learn light first, so that no tick comes in while the panel is being taken
    // apart.
    stopTimer();
    moduleBypassValue.removeListener (this);
    estimateValue.removeListener (this);

    for (auto* value : { &thresholdValue, &attenuationValue, &sharpnessValue, &bandwidthValue, &hfCutoffValue, &lfCutoffValue })
        value->removeListener (this);

    for (auto& field : fields)
    {
        field.slider->removeChangeListener (this);
        field.slider->removeListener (this);
    }

    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->removeListener (this);

    // Pointing the two switches and the name label at fresh Values lets go of the model's Values
    // before these controls are destroyed. It undoes the three referTo calls in bindToSettings.
    enableButton->getToggleStateValue().referTo (juce::Value());
    listenButton->getToggleStateValue().referTo (juce::Value());
    estimateNameLabel->getTextValue().referTo (juce::Value());
}

void BBDNPanelComponent::bindToSettings()
{
    // The switch and the model now share one Value, so either side changes the other. For the
    // listen switch this is the only link, as buttonClicked has no branch for it.
    enableButton->getToggleStateValue().referTo (settings->bypassValue);
    listenButton->getToggleStateValue().referTo (settings->noiseValue);
    estimateNameLabel->getTextValue().referTo (settings->estimateNameValue);

    // The fields show the model's numbers but write only what the user changes: a number
    // stored with more digits than a field shows stays as it is.
    for (auto& field : fields)
    {
        // The field is filled before the listeners are attached, so field.shown already holds the
        // model's number when the first edit is compared with it.
        showFieldValue (field);
        field.slider->addChangeListener (this);
        field.slider->addListener (this);
    }
}

juce::File BBDNPanelComponent::presetsFolder()
{
    // Only builds the path. The two save methods create the folder before they offer it in the
    // chooser.
    return Paths::documentsFolder().getChildFile (Paths::folderName).getChildFile ("Noise Reduction Presets");
}

void BBDNPanelComponent::showFieldValue (Field& field)
{
    const double number = field.value->getValue();
    field.slider->setValue (number, false, false);
    field.slider->setText (field.slider->textForValue (field.slider->getValue()), juce::dontSendNotification);
    // Read back from the field, not copied from number, because the field may hold a rounded or
    // limited value. If the model has 1.237 and the field holds 1.24, shown becomes 1.24;
    // takeFieldEdit then finds no difference and the model keeps 1.237.
    field.shown = field.slider->getValue();
}

void BBDNPanelComponent::takeFieldEdit (TextBoxSlider& slider)
{
    for (auto& field : fields)
    {
        // One edit can be reported twice, as a change message and as a label text change. The
        // first report updates shown, so the second finds equal numbers and writes nothing.
        if (field.slider != &slider || slider.getValue() == field.shown)
            continue;

        // Recorded before the model is written, since that write comes back through valueChanged
        // and showFieldValue.
        field.shown = slider.getValue();
        *field.value = slider.getValue();
    }
}

void BBDNPanelComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Sources that are not number fields fail the cast and are ignored; the label callback below
    // filters in the same way.
    if (auto* slider = dynamic_cast<TextBoxSlider*> (source))
        takeFieldEdit (*slider);
}

void BBDNPanelComponent::labelTextChanged (juce::Label* label)
{
    if (auto* slider = dynamic_cast<TextBoxSlider*> (label))
        takeFieldEdit (*slider);
}

void BBDNPanelComponent::selectModeButton (int mode)
{
    // The mode buttons flip themselves when clicked, so clicking the lit one would turn it off;
    // setting all three from the mode lights it again. A mode that matches none of them leaves all
    // three dark. No notification is sent, so buttonClicked is not entered again.
    musicModeButton->setToggleState (mode == BBDNParamSet::Mode::music, juce::dontSendNotification);
    videoModeButton->setToggleState (mode == BBDNParamSet::Mode::video, juce::dontSendNotification);
    voiceModeButton->setToggleState (mode == BBDNParamSet::Mode::voice, juce::dontSendNotification);
}

void BBDNPanelComponent::refreshEnableButton()
{
    // A true bypassValue shows the switch as on, whatever the name suggests.
    enableButton->setToggleState ((bool) settings->bypassValue.getValue(), juce::dontSendNotification);
}

void BBDNPanelComponent::buttonClicked (juce::Button* button)
{
    if (! ready)
        return;

    // The position in this array is passed on as the mode number, so the order must agree with the
    // values in BBDNParamSet::Mode.
    const juce::Button* modes[BBDNParamSet::modeCount] = { musicModeButton.get(), videoModeButton.get(), voiceModeButton.get() };

    for (int mode = 0; mode < BBDNParamSet::modeCount; ++mode)
    {
        if (button == modes[mode])
        {
            selectModeButton (mode);

            if (editor != nullptr)
                editor->setPresetModeGroup (settings, mode);

            return;
        }
    }

    if (button == enableButton.get())
    {
        // The button has already flipped when this runs, so its toggle state is the new setting.
        settings->bypassValue = enableButton->getToggleState();
    }
    else if (button == learnButton.get())          learn();
    else if (button == openEstimateButton.get())   openEstimate();
    else if (button == saveEstimateButton.get())   saveEstimate();
    else if (button == resetEstimateButton.get())  resetEstimate();
    else if (button == openParametersButton.get()) openParameters();
    else if (button == saveParametersButton.get()) saveParameters();
    else if (button == resetAllButton.get())       resetAll();
}

void BBDNPanelComponent::learn()
{
    learnButton->setToggleState (true, juce::dontSendNotification);
    // Starting a running timer begins its wait again, so a second click keeps the light on for a
    // full period from that click.
    startTimer (learnLightMilliseconds);
    learnPending = true;

    // Without a processor nothing is learnt, though the light still goes on and off.
    if (settings->processor != nullptr)
        settings->processor->startEstimate();
}

void BBDNPanelComponent::timerCallback()
{
    if (learnPending)
    {
        // Stopping at the first tick makes the timer fire once per click. It ends the light only
        // and says nothing about whether learning has finished.
        stopTimer();
        learnButton->setToggleState (false, juce::dontSendNotification);
    }
}

void BBDNPanelComponent::openEstimate()
{
    auto* d = dialogs();

    if (d == nullptr)
        return;

    // The callback holds a weak reference because the panel may be deleted while the chooser is
    // open; a plain this would then dangle. An empty File means that nothing was chosen. The other
    // file commands follow the same pattern.
    d->chooseFileToOpen (TRANS ("Choose an Estimate File..."), {}, "*",
        [self = juce::WeakReference<BBDNPanelComponent> (this)] (const juce::File& chosen)
        {
            if (self == nullptr || chosen == juce::File())
                return;

            auto* model = self->settings;
            const auto result = model->estimateDocument->loadDocument (chosen);

            if (result.failed())
            {
                std::puts ("Not an Estimate file");

                if (auto* box = dialogs())
                    box->showAlert ("Not an Estimate file", result.getErrorMessage());

                return;
            }

            model->useLoadedEstimate (chosen);
            // Cleared after the estimate is taken over, so the flag ends false whatever that step
            // did to it. valueChanged reads it to set the light of the save button.
            model->estimateModified = false;
            std::puts ("Estimate file read.");
        });
}

void BBDNPanelComponent::saveEstimate()
{
    auto* d = dialogs();

    if (d == nullptr)
        return;

    const auto folder = presetsFolder();
    folder.createDirectory();

    d->chooseFileToSave (TRANS ("Choose a location for the Estimate File..."), folder, "*.est",
        [self = juce::WeakReference<BBDNPanelComponent> (this)] (const juce::File& chosen)
        {
            if (self == nullptr || chosen == juce::File())
                return;

            // Only the file's own name decides whether an extension was typed.
            const auto target = chosen.getFileName().containsChar ('.') ? chosen : chosen.withFileExtension (".est");
            auto* model = self->settings;
            const auto xml = model->estimateDocument->createXml();
            const auto result = NoiseFileText::writeTextAtomically (target, NoiseFileText::documentText (*xml));

            // A failed write returns before the name and the modified flag are touched, so the
            // estimate still counts as unsaved.
            if (result.failed())
            {
                std::puts ("saveDocument: failed ");

                if (auto* box = dialogs())
                    box->showAlert ("Could not save the estimate", result.getErrorMessage());

                return;
            }

            // The name shown is the one typed in the chooser, without an extension added above:
            // "hall" stays "hall".
            model->currentEntry().estimateName = chosen.getFileName();
            model->estimateNameValue = chosen.getFileName();
            std::puts ("saveDocument: OK ");
            // The number itself carries no level; raising it is what makes the listeners run. An
            // ordinary juce::Value tells them later from the message loop, by which time the flag
            // on the next line is already false and the save light goes out.
            model->estimateValue = (int) model->estimateValue.getValue() + 1;
            model->estimateModified = false;
        });
}

void BBDNPanelComponent::resetEstimate()
{
    auto& document = *settings->estimateDocument;
    document.resetToDefaults();

    auto& entry = settings->currentEntry();
    // The levels are held twice, as the document's points and as the entry's array. Both are
    // reset, otherwise the curve and the current entry would disagree.
    BBDN3EstimateParamSet::setDefaultEstimate (0, entry.estimate);

    // Drops one trailing star, so "Room*" becomes "Room". A name without a star, or an empty one,
    // is left alone.
    if (entry.estimateName.endsWithChar ('*'))
        entry.estimateName = entry.estimateName.dropLastCharacters (1);

    settings->estimateName = entry.estimateName;
    settings->estimateNameValue = entry.estimateName;
    settings->estimateValue = (int) settings->estimateValue.getValue() + 1;
}

void BBDNPanelComponent::openParameters()
{
    auto* d = dialogs();

    if (d == nullptr)
        return;

    d->chooseFileToOpen (TRANS ("Choose a Quenvar 3 Parameter File..."), {}, "*",
        [self = juce::WeakReference<BBDNPanelComponent> (this)] (const juce::File& chosen)
        {
            if (self == nullptr || chosen == juce::File())
                return;

            // The controls are not refreshed here: any bound Value that loading changes reaches
            // its field through valueChanged.
            const auto result = self->settings->loadDocument (chosen);
            self->settings->modified = false;

            if (result.failed())
                if (auto* box = dialogs())
                    box->showAlert ("Could not open the settings", result.getErrorMessage());
        });
}

void BBDNPanelComponent::saveParameters()
{
    auto* d = dialogs();

    if (d == nullptr)
        return;

    const auto folder = presetsFolder();
    folder.createDirectory();

    d->chooseFileToSave (TRANS ("Choose a location for settings file..."), folder, "*.nr",
        [self = juce::WeakReference<BBDNPanelComponent> (this)] (const juce::File& chosen)
        {
            if (self == nullptr || chosen == juce::File())
                return;

            // The chosen file is passed on as it is; unlike saveEstimate, no extension is added at
            // this point.
            const auto result = self->settings->saveDocument (chosen);
            self->settings->modified = false;

            if (result.failed())
                if (auto* box = dialogs())
                    box->showAlert ("Could not save the settings", result.getErrorMessage());
        });
}

void BBDNPanelComponent::resetAll()
{
    // Replaces the settings at once, without asking first. The flag is cleared afterwards so that
    // it ends false whatever the rebuild did to it.
    settings->buildFactoryPresets();
    settings->modified = false;
}

void BBDNPanelComponent::valueChanged (juce::Value& value)
{
    // Sources are compared because the Value passed in need not be the member object itself, only
    // one that shares its source.
    if (value.refersToSameSourceAs (moduleBypassValue))
        refreshEnableButton();

    for (auto& field : fields)
        if (value.refersToSameSourceAs (*field.value))
            showFieldValue (field);

    // Runs for whichever Value changed, so the save light follows the modified flag on each
    // callback. Setting the flag alone does not update the light until some Value sends a message.
    saveParametersButton->setToggleState (settings->modified, juce::dontSendNotification);

    if (value.refersToSameSourceAs (estimateValue))
    {
        saveEstimateButton->setToggleState (settings->estimateModified, juce::dontSendNotification);

        // Here -100 is a signal, not a count: it reports that no level could be set. Going back to
        // 0 matters because writing -100 over -100 is no change and would raise no second alert.
        // The write to 0 calls this method again, which then finds nothing to report.
        if ((int) estimateValue.getValue() == -100)
        {
            if (auto* d = dialogs())
                d->showAlert ("Could not set level.", "No audio stream detected. Be sure audio is playing.");

            estimateValue = 0;
        }
    }
}

void BBDNPanelComponent::paint (juce::Graphics& g)
{
    if (simpleMode)
        return;

    // Each frame lies behind one field or the estimate name, since children are painted over their
    // parent. The frame at 462, 40, for example, surrounds the attenuation field at 468, 44.
    // Moving a field in resized means moving its frame here too.
    const juce::Rectangle<int> frames[] = {
        { 440, 342, 120, 24 }, { 462, 40, 54, 24 }, { 462, 76, 54, 24 }, { 462, 114, 54, 24 },
        { 649, 40, 54, 24 }, { 648, 114, 54, 24 }, { 648, 76, 54, 24 },
    };

    for (const auto& frame : frames)
        g.drawImage (fieldFrame.get(), frame.toFloat(), juce::RectanglePlacement::stretchToFit);
}

void BBDNPanelComponent::resized()
{
    // Positions are fixed numbers for the 1024 by 700 panel and do not follow a change of size.
    enableButton->setBounds (42, 32, 80, 20);
    titleLabel->setBounds (166, 36, 130, 16);
    presetKnob->setBounds (55, 90, 260, 240);
    // The mode buttons lie inside the knob's area, which runs from y = 90 to 330. They stay in
    // front because the knob was added before them.
    musicModeButton->setBounds (105, 282, 45, 24);
    videoModeButton->setBounds (165, 282, 45, 24);
    voiceModeButton->setBounds (225, 282, 45, 24);
    previewLabel->setBounds (100, 345, 70, 16);
    listenButton->setBounds (180, 343, 80, 20);

    amountCaption->setBounds (364, 42, 80, 16);
    attenuationSlider->setBounds (468, 44, 44, 16);
    highCutoffCaption->setBounds (546, 42, 88, 16);
    highCutoffSlider->setBounds (651, 44, 48, 20);
    thresholdCaption->setBounds (364, 77, 80, 16);
    thresholdSlider->setBounds (466, 78, 48, 20);
    sharpnessCaption->setBounds (546, 77, 80, 16);
    sharpnessSlider->setBounds (651, 78, 48, 20);
    lowCutoffCaption->setBounds (364, 115, 86, 16);
    lowCutoffSlider->setBounds (468, 115, 48, 20);
    bandwidthCaption->setBounds (549, 115, 80, 16);
    bandwidthSlider->setBounds (652, 115, 48, 20);

    // The size has to match panelWidth and panelHeight of the curve editor, whose axes are
    // computed from those constants and not from its actual bounds.
    curveEditor->setBounds (359, 145, 350, 175);
    estimateCaption->setBounds (356, 345, 80, 16);
    estimateNameLabel->setBounds (450, 347, 100, 13);
    resetEstimateButton->setBounds (569, 332, 48, 48);
    openEstimateButton->setBounds (618, 330, 48, 48);
    saveEstimateButton->setBounds (666, 330, 48, 48);

    learnButton->setBounds (69, 377, 48, 48);
    resetAllButton->setBounds (133, 377, 48, 48);
    saveParametersButton->setBounds (194, 378, 48, 48);
    openParametersButton->setBounds (253, 378, 48, 48);

    versionLabel->setBounds (0, 653, 30, 13);
}
