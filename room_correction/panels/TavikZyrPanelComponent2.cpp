/*
 * Keeps a column of slot controls and the shared parameter values in step, in both directions. The
 * constructor builds and places the controls, and bindParameters then attaches the values; until
 * that has succeeded, the click, slider and box handlers return early and store nothing. User
 * input writes to the values, and valueChanged carries changes made elsewhere back to the
 * controls. Selecting a slot is the central step: it requests the filter, stores the preset and
 * moves the slider, whose own notification arrives later and writes to whichever slot the preset
 * names by then.
 */
#include "TavikZyrPanelComponent2.h"

#include "AppServices.h"
#include "CParamSet.h"
#include "PanelFonts.h"
#include "TavikZyrAudioProcessor.h"
#include "TavikZyrAudioProcessorEditor.h"
#include "ZyrArtwork.h"

namespace
{
    // Slots count from 1, so the four rows start at 119, 159, 199 and 239.
    constexpr int rowY (int slot) { return 79 + 40 * slot; }
}

TavikZyrPanelComponent2::TavikZyrPanelComponent2()
{
    const auto switchOff = ZyrArtwork::powerSwitch (false), switchOn = ZyrArtwork::powerSwitch (true);
    // ImageButton shows its down image while it is toggled on too, so the third image is the ON
    // state and the first two keep OFF under the mouse.
    powerSwitch.setImages (false, true, true, switchOff, 1.0f, {}, switchOff, 1.0f, {}, switchOn, 1.0f, {});
    powerSwitch.setClickingTogglesState (true);
    powerSwitch.setToggleState (true, juce::dontSendNotification);
    powerSwitch.addListener (this);
    addAndMakeVisible (powerSwitch);

    title.setName ("m_label");
    title.setText ("Zyr", juce::dontSendNotification);
    title.setFont (PanelFonts::font (PanelFonts::captionTypeface, 14.0f));
    title.setJustificationType (juce::Justification::centredLeft);
    title.setEditable (false, false, false);
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (title);

    gainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    gainSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // This range is fixed here, while the boxes take theirs from the set in bindParameters. Zero
    // lies inside it, so the slider rests at 0.0 until a slot is selected.
    gainSlider.setRange (-20.0, 6.0, 0.5);
    gainSlider.setTooltip ("Zyr Gain");
    gainSlider.setColour (juce::Slider::thumbColourId, juce::Colour (0xFF60B0E0));
    gainSlider.addListener (this);
    addAndMakeVisible (gainSlider);

    const auto disc = ZyrArtwork::selectDisc (false), discLit = ZyrArtwork::selectDisc (true);
    const auto open = ZyrArtwork::openDisc (false), openLit = ZyrArtwork::openDisc (true);

    for (size_t i = 0; i < ZyrParam::numSlots; ++i)
    {
        auto& select = selectButtons[i];
        select.setImages (false, true, true, disc, 1.0f, {}, discLit, 1.0f, {}, discLit, 1.0f, {});
        select.setClickingTogglesState (true);
        select.addListener (this);
        addAndMakeVisible (select);

        auto& name = nameButtons[i];
        name.setName ("new button");
        // The dash stays until bindParameters finds a path that looks like a filter or the user
        // chooses a file.
        name.setButtonText ("-");
        name.setLookAndFeel (&lookAndFeel);
        name.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        name.setColour (juce::TextButton::textColourOffId, ZyrArtwork::selectedText);
        name.addListener (this);
        addAndMakeVisible (name);

        auto& box = gainBoxes[i];
        box.setName ("Gain");
        box.setFont (juce::Font (14.0f));
        box.setJustificationType (juce::Justification::centred);
        box.setEditable (false, false, false);
        box.setColour (juce::Label::textColourId, juce::Colour (0xFFD3D3D3));
        box.setDefaultValue (0.0);
        box.addChangeListener (this);
        addAndMakeVisible (box);

        auto& openButton = openButtons[i];
        openButton.setImages (false, true, true, open, 1.0f, {}, openLit, 1.0f, {}, openLit, 1.0f, {});
        openButton.addListener (this);
        addAndMakeVisible (openButton);
    }

    logos[0] = ZyrArtwork::logo (0);
    logos[1] = ZyrArtwork::logo (1);
    // setSize calls resized at once, which gives the children their bounds.
    setSize (340, 340);
}

TavikZyrPanelComponent2::~TavikZyrPanelComponent2()
{
    // Removing a listener that was never added does nothing, so a panel that failed to bind needs
    // no special case here.
    values.bypass.removeListener (this);
    values.preset.removeListener (this);
    for (auto& gain : values.gains)
        gain.removeListener (this);

    powerSwitch.removeListener (this);
    gainSlider.removeListener (this);
    for (size_t i = 0; i < ZyrParam::numSlots; ++i)
    {
        selectButtons[i].removeListener (this);
        nameButtons[i].removeListener (this);
        // The button only refers to the panel's look and feel, so the reference is dropped before
        // the members are destroyed.
        nameButtons[i].setLookAndFeel (nullptr);
        gainBoxes[i].removeChangeListener (this);
        openButtons[i].removeListener (this);
    }
}

void TavikZyrPanelComponent2::bindParameters (TavikZyrAudioProcessorEditor* newEditor, CParamSet* set)
{
    editor = newEditor;
    paramSet = set;
    if (! values.referTo (set))
        return;
    // Set before the steps below, because selectSlot returns at once while this is false.
    bound = true;

    values.bypass.addListener (this);
    for (auto& gain : values.gains)
        gain.addListener (this);
    values.preset.addListener (this);

    if (auto* services = AppServices::get())
        services->createZyrEngine();

    for (int slot = 1; slot <= ZyrParam::numSlots; ++slot)
    {
        // The same 1-based slot needs index slot - 1 in the set, and the limits come from the
        // parameter itself.
        const auto* gainValue = set->at (ZyrParam::gain (slot - 1));
        auto& box = getGainBox (slot);
        box.setRange (gainValue->minimum, gainValue->maximum, 0.5);
        box.setValue ((double) gainValue->getValue(), true, true);

        const auto path = values.paths[(size_t) slot - 1].toString();
        // Only the text is tested, so a path whose file has since been deleted still shows its
        // name.
        if (ZyrSlots::looksLikeFilter (path))
            getNameButton (slot).setButtonText (ZyrSlots::displayName (path));
    }

    const int preset = values.presetIndex();
    // A stored preset such as 7 lights no button and requests no filter.
    if (preset >= 0 && preset <= 3)
    {
        getSelectButton (preset + 1).setToggleState (true, juce::dontSendNotification);
        selectSlot (preset + 1);
    }

    const int b = (int) values.bypass.getValue();
    // Writing the integer back replaces a value held as another type, such as true, with a plain
    // int. The switch is on for 0 because the value means bypass.
    values.bypass = b;
    powerSwitch.setToggleState (b == 0, juce::dontSendNotification);
}

void TavikZyrPanelComponent2::highlight (int slot)
{
    // All slots are recoloured on each call, so the slot selected before needs no tracking.
    for (int n = 1; n <= ZyrParam::numSlots; ++n)
    {
        const auto colour = n == slot ? ZyrArtwork::selectedText : ZyrArtwork::unselectedText;
        getNameButton (n).setColour (juce::TextButton::textColourOffId, colour);
        getGainBox (n).setColour (juce::Label::textColourId, colour);
    }
}

void TavikZyrPanelComponent2::selectSlot (int slot)
{
    if (! bound || slot < 1 || slot > ZyrParam::numSlots)
        return;

    // A click has already toggled the pressed button, so clicking the selected one has just turned
    // it off; setting all four from the slot number turns it on again. No notification is sent, so
    // this does not lead back into buttonClicked.
    for (int n = 1; n <= ZyrParam::numSlots; ++n)
        getSelectButton (n).setToggleState (n == slot, juce::dontSendNotification);
    highlight (slot);

    // A path that names no existing file skips only the request: the slot is still selected and
    // its preset stored.
    if (ZyrSlots::namesExistingFile (values.paths[(size_t) slot - 1].toString()))
        if (auto* processor = editor != nullptr ? editor->getZyrProcessor() : nullptr)
            processor->setFilter (slot - 1);

    // This brings a later valueChanged that selects the same slot again, and the exchange ends
    // there because an equal value is then stored. The preset has to be current before the slider
    // reports, since sliderValueChanged uses it to decide which gain to write.
    values.preset = slot - 1;
    // If the position changes, sliderValueChanged runs later and also sets sliderMoved, so a
    // selection can mark it as a drag does.
    gainSlider.setValue ((double) values.gains[(size_t) slot - 1].getValue(), juce::sendNotificationAsync);
}

void TavikZyrPanelComponent2::chooseFilterFile (int index)
{
    if (! bound || index < 0 || index >= ZyrParam::numSlots)
        return;

    juce::Component::SafePointer<TavikZyrPanelComponent2> self (this);
    // The answer comes later, when the panel may be gone, so the callback holds a SafePointer
    // instead of this. It changes only the caption; choosing a file does not select the slot.
    ZyrSlots::chooseFilterFile (*this, values.paths[(size_t) index], [self, index] (const juce::File& chosen) {
        if (self != nullptr)
            self->getNameButton (index + 1).setButtonText (chosen.getFileNameWithoutExtension());
    });
}

void TavikZyrPanelComponent2::buttonClicked (juce::Button* button)
{
    if (! bound)
        return;

    if (button == &powerSwitch)
    {
        // Acts on the stored state, not on the switch: valueChanged then sets the switch.
        values.bypass = ((int) values.bypass.getValue() == 0);
        return;
    }

    for (int n = 1; n <= ZyrParam::numSlots; ++n)
    {
        if (button == &getSelectButton (n) || button == &getNameButton (n))
            return selectSlot (n);
        if (button == &getOpenButton (n))
            return chooseFilterFile (n - 1);
    }
}

void TavikZyrPanelComponent2::sliderValueChanged (juce::Slider* slider)
{
    if (! bound || slider != &gainSlider)
        return;

    const double v = gainSlider.getValue();
    const int i = values.presetIndex();
    // With preset 1, a move to 2.5 updates the box of slot 2 and gains[1].
    if (i >= 0 && i <= 3)
    {
        getGainBox (i + 1).setValue (v, true, true);
        values.gains[(size_t) i] = v;
    }
    // Set even when the preset names no slot and no gain was written.
    values.sliderMoved = 1;
}

void TavikZyrPanelComponent2::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! bound)
        return;

    // Every slot's box stores its edits, whichever slot is selected.
    for (int n = 1; n <= ZyrParam::numSlots; ++n)
    {
        if (source != &getGainBox (n))
            continue;

        const double v = getGainBox (n).getValue();
        values.gains[(size_t) n - 1] = v;
        // An edit in slot 3 while the preset is 1 stores gains[2] and leaves the slider on slot
        // 2's gain.
        if (values.presetIndex() == n - 1)
            gainSlider.setValue (v, juce::sendNotificationAsync);
    }
}

void TavikZyrPanelComponent2::valueChanged (juce::Value& value)
{
    // JUCE passes listeners a copy of the Value, so it is recognised by its shared source;
    // comparing addresses would not match.
    if (value.refersToSameSourceAs (values.bypass))
    {
        powerSwitch.setToggleState ((int) value.getValue() == 0, juce::dontSendNotification);
        return;
    }

    for (int n = 1; n <= ZyrParam::numSlots; ++n)
    {
        if (value.refersToSameSourceAs (values.gains[(size_t) n - 1]))
        {
            const double gain = value.getValue();
            getGainBox (n).setValue (gain, true, true);
            if (values.presetIndex() == n - 1)
                gainSlider.setValue (gain, juce::sendNotificationAsync);
            return;
        }
    }

    if (value.refersToSameSourceAs (values.preset))
    {
        // Compared as a double, so both 1 and 1.0 select slot 2, while 2.5 matches no slot and
        // leaves the selection alone.
        const double preset = value.getValue();
        for (int i = 0; i <= 3; ++i)
            if (preset == (double) i)
                return selectSlot (i + 1);
    }
}

void TavikZyrPanelComponent2::paint (juce::Graphics& g)
{
    g.drawImage (logos[0], 30, 308, 45, 24, 0, 0, logos[0].getWidth(), logos[0].getHeight());
    g.drawImageWithin (logos[1], 82, 308, 45, 24, juce::RectanglePlacement::centred);
}

void TavikZyrPanelComponent2::resized()
{
    powerSwitch.setBounds (42, 32, 80, 20);
    title.setBounds (166, 36, 130, 16);
    gainSlider.setBounds (30, 71, 272, 21);

    for (int n = 1; n <= ZyrParam::numSlots; ++n)
    {
        // The offsets centre each row: the select and open buttons share one middle line, 14 below
        // rowY, and the name and gain boxes share another, 13 below it.
        getSelectButton (n).setBounds (30, rowY (n), 28, 28);
        getNameButton (n).setBounds (69, rowY (n), n == 1 ? 140 : 155, 26);
        getGainBox (n).setBounds (227, rowY (n) + 3, 38, 20);
        getOpenButton (n).setBounds (278, rowY (n) - 2, 32, 32);
    }
}
