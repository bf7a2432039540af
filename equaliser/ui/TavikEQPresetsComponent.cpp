/*
 * Shows the sixteen preset slots and keeps them in step with the equaliser. A change comes in
 * either as a button click or through the bound Preset value, and both paths compare the index
 * with currentPreset: a different one goes to selectPreset, which loads and stores it, while the
 * same one just refreshes the display. The editor and parameterSet pointers may be null; without
 * an editor a click still lights its button and stores the index, but loads nothing.
 */
#include "TavikEQPresetsComponent.h"

#include "AppServices.h"
#include "CParamSet.h"
#include "DeferredImageButton.h"
#include "EqParameterMapping.h"
#include "PanelArtwork.h"
#include "PanelFonts.h"
#include "SettingsKeys.h"
#include "WexaMEQAudioProcessor.h"
#include "WexaMEQAudioProcessorEditor.h"

namespace
{
    struct SlotPlace
    {
        int buttonX, buttonY, labelY, labelH;
    };

    // The slots fill two columns of eight, top to bottom, left column first.
    constexpr int slotsPerColumn = TavikEQPresetsComponent::numSlots / 2;

    // Labels 4 and 12 sit a pixel lower and are a pixel shorter; label 15 sits a pixel lower.
    SlotPlace placeOf (int slot)
    {
        const int row = slot % slotsPerColumn;
        // Slot 12 is row 4 of the right column: button at (180, 205), label at 51 + 160 + 1 = 212
        // with height 15.
        SlotPlace p { slot < slotsPerColumn ? 14 : 180, 45 + 40 * row, 51 + 40 * row, 16 };
        if (row == 4)
        {
            p.labelY += 1;
            p.labelH = 15;
        }
        if (slot == TavikEQPresetsComponent::numSlots - 1)
            p.labelY += 1;
        return p;
    }
}

TavikEQPresetsComponent::TavikEQPresetsComponent()
{
    // Drawn at the first paint; the images are shared by all the buttons.
    const auto off = [] { return PanelArtwork::presetButton (false); };
    const auto on = [] { return PanelArtwork::presetButton (true); };

    for (int i = 0; i < numSlots; ++i)
    {
        auto& button = buttons[(size_t) i];
        auto deferred = std::make_unique<DeferredImageButton> ("new button");
        deferred->setDeferredImages (true, { off, 1.0f, juce::Colour (0x00000000) },
                                     { on, 0.989f, juce::Colour (0x00000000) },
                                     { on, 1.0f, juce::Colour (0x00000000) });
        button = std::move (deferred);
        addAndMakeVisible (*button);
        button->addListener (this);
        // A click flips the button's own state before buttonClicked runs, so the handler has to
        // set the lights again through lightButton.
        button->setClickingTogglesState (true);

        auto& label = labels[(size_t) i];
        // These texts are placeholders until setPresetLabelText puts in a preset's name.
        label = std::make_unique<juce::Label> ("m_label", i == 0 ? "Flat" : i == numSlots - 1 ? "Custom" : "EQUALIZER");
        addAndMakeVisible (*label);
        label->setFont (PanelFonts::font (PanelFonts::captionTypeface, 14.0f));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
    }

    setLookAndFeel (&lookAndFeel);
    // Setting the size calls resized(), which uses every button and label, so it has to come after
    // the loop that creates them.
    setSize (340, 520);
}

TavikEQPresetsComponent::~TavikEQPresetsComponent()
{
    // The look is a member and is destroyed before the Component base, which must not be left
    // pointing at it.
    setLookAndFeel (nullptr);
}

void TavikEQPresetsComponent::mouseDown (const juce::MouseEvent&) {}
void TavikEQPresetsComponent::paint (juce::Graphics&) {}
void TavikEQPresetsComponent::changeListenerCallback (juce::ChangeBroadcaster*) {}

void TavikEQPresetsComponent::resized()
{
    for (int i = 0; i < numSlots; ++i)
    {
        const auto p = placeOf (i);
        buttons[(size_t) i]->setBounds (p.buttonX, p.buttonY, 28, 28);
        labels[(size_t) i]->setBounds (p.buttonX + 35, p.labelY, 120, p.labelH);
    }
}

void TavikEQPresetsComponent::setPresetLabelText (int index, const juce::String& text)
{
    // An index outside the slots is ignored, so callers can pass noPreset or a preset number
    // beyond the sixteenth.
    if (juce::isPositiveAndBelow (index, numSlots))
        labels[(size_t) index]->setText (text, juce::dontSendNotification);
}

void TavikEQPresetsComponent::lightButton (int index)
{
    // Nothing is notified here: a toggle that sent a notification would call buttonClicked again.
    // An index outside the slots leaves all the buttons dark.
    for (auto& button : buttons)
        button->setToggleState (false, juce::dontSendNotification);
    if (juce::isPositiveAndBelow (index, numSlots))
        buttons[(size_t) index]->setToggleState (true, juce::dontSendNotification);
}

void TavikEQPresetsComponent::showAsCurrent (int index)
{
    currentPreset = index;
    if (editor != nullptr)
    {
        const auto& presets = editor->getProcessor().getPresets();
        // The index is checked against the preset list here and against the slots in
        // setPresetLabelText, since the two can differ in length.
        if (juce::isPositiveAndBelow (index, presets.size()))
            setPresetLabelText (index, presets[index]->name);
    }
    lightButton (index);
}

void TavikEQPresetsComponent::selectPreset (double requested)
{
    // Converting a NaN or an out-of-range double to int is undefined, so non-finite input becomes
    // noPreset and the rest is limited first. Fractions are cut: 3.7 selects preset 3.
    const int index = std::isfinite (requested) ? (int) juce::jlimit (-1.0e9, 1.0e9, requested) : noPreset;
    if (editor != nullptr)
    {
        auto& processor = editor->getProcessor();
        if (juce::isPositiveAndBelow (index, processor.getPresets().size()))
        {
            processor.loadPreset (index);
            // The name is read after the load, so a name that the load changes is shown in its new
            // form.
            setPresetLabelText (index, processor.getPresets()[index]->name);
        }
    }

    // This runs even when the list lacks the index: -1 loads nothing, darkens the buttons and is
    // stored as -1.
    currentPreset = index;
    lightButton (index);

    if (auto* services = AppServices::get())
    {
        services->setSetting (SettingsKeys::eqpreset, index);
        services->saveSettingsIfNeeded();
    }
}

void TavikEQPresetsComponent::valueChanged (juce::Value& value)
{
    if (parameterSet == nullptr)
        return;
    auto* preset = parameterSet->at (EqPosition::preset);
    // Value objects can share one source, so the sources are compared and not the addresses;
    // changes of other values are ignored.
    if (preset == nullptr || ! value.refersToSameSourceAs (*preset))
        return;

    const int index = EqParam::toInt (value.getValue());
    if (index != currentPreset)
        selectPreset (index);
    else
        showAsCurrent (index);   // the same slot may hold a newly loaded file
}

void TavikEQPresetsComponent::buttonClicked (juce::Button* clicked)
{
    for (int i = 0; i < numSlots; ++i)
    {
        if (buttons[(size_t) i].get() != clicked)
            continue;
        if (i != currentPreset)
            selectPreset (i);
        else
            lightButton (i);   // a click on the current preset keeps it lit
        return;
    }
}
