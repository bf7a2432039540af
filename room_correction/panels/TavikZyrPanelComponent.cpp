/*
 * Lays out the wide strip of filter slots and keeps it in step with the parameters once
 * bindParameters has linked them. Clicks and gain changes write parameter values, and valueChanged
 * carries parameter changes back to the controls. Choosing a slot goes through selectSlot, which
 * also has the processor load the filter and then stores the preset. Slots count from 1 in the
 * controls and from 0 in the parameters and the processor. Until a bind succeeds, the click and
 * gain handlers return at once.
 */
#include "TavikZyrPanelComponent.h"

#include "AppServices.h"
#include "CParamSet.h"
#include "PanelFonts.h"
#include "TavikZyrAudioProcessor.h"
#include "TavikZyrAudioProcessorEditor.h"
#include "ZyrArtwork.h"

namespace
{
    // Slots 1 to 3 are placed in the strip; slot 4 lies outside the panel.
    constexpr int hiddenX = -1170;
    // Left edges, read as [n - 1]: slot 2 has its key at 129, gain box at 178 and name at 126.
    // They match the fields paint draws at fixed places (the gain box spans 178 to 216 inside the
    // field from 173 to 218), so the two must be moved together.
    constexpr int keyX[] = { 13, 129, 242 };
    constexpr int boxX[] = { 63, 178, 286 };
    constexpr int nameX[] = { 10, 126, 240 };
}

TavikZyrPanelComponent::TavikZyrPanelComponent()
{
    const auto switchOff = ZyrArtwork::powerSwitch (false), switchOn = ZyrArtwork::powerSwitch (true);
    // The images are for normal, mouse over and down. JUCE also shows the down image while a
    // button is toggled on, which is how the lit picture stays.
    powerSwitch.setImages (false, true, true, switchOff, 1.0f, {}, switchOff, 1.0f, {}, switchOn, 1.0f, {});
    powerSwitch.setClickingTogglesState (true);
    powerSwitch.setToggleState (true, juce::dontSendNotification);
    powerSwitch.addListener (this);
    addAndMakeVisible (powerSwitch);

    versionLabel.setText ("1.2.0", juce::dontSendNotification);
    versionLabel.setFont (juce::Font (10.0f));
    versionLabel.setJustificationType (juce::Justification::centred);
    versionLabel.setEditable (false, false, false);
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0xFFEEEEEE));
    addAndMakeVisible (versionLabel);

    // Only keys 1 to 3 get pictures; key 4 is placed out of view.
    for (int n = 1; n <= 3; ++n)
    {
        auto& key = getKey (n);
        const auto normal = ZyrArtwork::digitKey (n, false), lit = ZyrArtwork::digitKey (n, true);
        key.setImages (false, true, true, normal, 1.0f, {}, normal, 1.0f, {}, lit, 1.0f, {});
    }
    for (auto& key : keys)
    {
        key.setClickingTogglesState (true);
        key.addListener (this);
        addAndMakeVisible (key);
    }

    slot4Label.setName ("m_label");
    slot4Label.setText ("4", juce::dontSendNotification);
    slot4Label.setTooltip ("Use for internet voice like Skype.");
    slot4Label.setFont (PanelFonts::font (PanelFonts::captionTypeface, 12.0f));
    slot4Label.setJustificationType (juce::Justification::centredLeft);
    slot4Label.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (slot4Label);

    for (auto& box : gainBoxes)
    {
        box.setName ("Gain");
        box.setFont (juce::Font (14.0f));
        box.setJustificationType (juce::Justification::centred);
        box.setEditable (false, false, false);
        box.setColour (juce::Label::textColourId, juce::Colour (0xFFD3D3D3));
        box.setDefaultValue (0.0);
        box.addChangeListener (this);
        addAndMakeVisible (box);
    }

    for (int n = 1; n <= ZyrParam::numSlots; ++n)
    {
        auto& name = getNameButton (n);
        name.setName ("new button");
        name.setButtonText ("click-to-set");
        // The first three names start in the selected colour and are told apart once selectSlot
        // runs. It never recolours slot 4, which stays white.
        name.setColour (juce::TextButton::textColourOffId, n < 4 ? ZyrArtwork::selectedText : juce::Colours::white);
        name.addListener (this);
        addAndMakeVisible (name);
    }

    title.setName ("m_label");
    title.setText ("ROOM CORRECTION", juce::dontSendNotification);
    title.setFont (PanelFonts::font (PanelFonts::captionTypeface, 14.0f));
    title.setJustificationType (juce::Justification::centredLeft);
    title.setEditable (false, false, false);
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (title);

    smallField = ZyrArtwork::smallField();
    wideField = ZyrArtwork::wideField();
    logos[0] = ZyrArtwork::logo (0);
    logos[1] = ZyrArtwork::logo (1);
    setSize (340, 110);
}

TavikZyrPanelComponent::~TavikZyrPanelComponent()
{
    // This also runs for a panel that was never bound: removing a listener that was not added does
    // nothing.
    values.bypass.removeListener (this);
    values.preset.removeListener (this);
    for (auto& gain : values.gains)
        gain.removeListener (this);

    powerSwitch.removeListener (this);
    for (auto& key : keys)
        key.removeListener (this);
    for (auto& box : gainBoxes)
        box.removeChangeListener (this);
    for (auto& name : nameButtons)
        name.removeListener (this);
}

void TavikZyrPanelComponent::bindParameters (TavikZyrAudioProcessorEditor* newEditor, CParamSet* set)
{
    editor = newEditor;
    paramSet = set;
    // On failure no listener is attached and bound stays false. The dereferences of set and
    // gainValue below rely on referTo having accepted the set.
    if (! values.referTo (set))
        return;
    // Must be set before the preset is applied below, because selectSlot returns at once on an
    // unbound panel.
    bound = true;

    values.bypass.addListener (this);
    for (auto& gain : values.gains)
        gain.addListener (this);
    values.preset.addListener (this);

    for (int slot = 1; slot <= ZyrParam::numSlots; ++slot)
    {
        const auto* gainValue = set->at (ZyrParam::gain (slot - 1));
        auto& box = getGainBox (slot);
        box.setRange (gainValue->minimum, gainValue->maximum, 0.5);
        box.setValue ((double) gainValue->getValue(), true, true);

        const auto path = values.paths[(size_t) slot - 1].toString();
        // A path that fails this test leaves the button reading "click-to-set".
        if (ZyrSlots::looksLikeFilter (path))
            getNameButton (slot).setButtonText (ZyrSlots::displayName (path));
    }

    const int preset = values.presetIndex();
    if (preset >= 0 && preset <= 3)
    {
        getKey (preset + 1).setToggleState (true, juce::dontSendNotification);
        selectSlot (preset + 1);
    }

    const int b = (int) values.bypass.getValue();
    // The cast drops any fraction before the value is written back: 0.6 would become 0, and the
    // switch would show on. The switch is the inverse of bypass, lit when bypass is 0.
    values.bypass = b;
    powerSwitch.setToggleState (b == 0, juce::dontSendNotification);
}

// Keys and name colours change first, so a slot without a file still shows as chosen, while the
// filter and the stored preset remain those of the previous slot.
void TavikZyrPanelComponent::selectSlot (int slot)
{
    if (! bound || slot < 1 || slot > ZyrParam::numSlots)
        return;

    // The keys toggle themselves when clicked, so a click on the lit key would put it out. Setting
    // all of them here leaves exactly the chosen one lit.
    for (int n = 1; n <= ZyrParam::numSlots; ++n)
        getKey (n).setToggleState (n == slot, juce::dontSendNotification);
    for (int n = 1; n <= 3; ++n)
        getNameButton (n).setColour (juce::TextButton::textColourOffId,
                                     n == slot ? ZyrArtwork::selectedText : ZyrArtwork::unselectedText);

    // A slot whose path names no file (a relative path counts as none) changes nothing more.
    if (! ZyrSlots::namesExistingFile (values.paths[(size_t) slot - 1].toString()))
        return;

    auto* processor = editor != nullptr ? editor->getZyrProcessor() : nullptr;
    if (processor == nullptr)
        return;

    // Setting "Preset" below brings this slot back here through valueChanged, and the
    // processor may have loaded it already on its own: one warning per failed load.
    const bool loads = ! (processor->getSelectedSlot() == slot - 1 && processor->getLoadedSlot() == slot - 1);
    // loads has to be worked out before this call, which can change the slots the processor
    // reports.
    processor->setFilter (slot - 1);
    if (processor->getStatusText().isNotEmpty())
    {
        // A failed load puts the key out again, although the preset below is still stored.
        getKey (slot).setToggleState (false, juce::dontSendNotification);
        if (loads || warnedSlot != slot)
            if (auto* services = AppServices::get())
                services->dialogs().showAlert (ZyrSlots::applicationName(), processor->getStatusText());
        // Set before "Preset" is written, so the repeated call finds it. If slot 2 fails, the
        // alert shows and warnedSlot becomes 2; when the call comes back with the processor
        // reporting index 1 as both selected and loaded, loads is false and no second alert
        // appears.
        warnedSlot = slot;
    }
    else
    {
        // A success clears the mark, so a later failure of the same slot is reported again.
        warnedSlot = 0;
    }
    values.preset = slot - 1;
}

void TavikZyrPanelComponent::chooseFilterFile (int index)
{
    if (! bound || index < 0 || index >= ZyrParam::numSlots)
        return;

    // The panel may be deleted before a file is chosen, for instance by a change of view mode. The
    // safe pointer then turns null and the callback does nothing.
    juce::Component::SafePointer<TavikZyrPanelComponent> self (this);
    ZyrSlots::chooseFilterFile (*this, values.paths[(size_t) index], [self, index] (const juce::File& chosen) {
        if (self != nullptr)
            self->getNameButton (index + 1).setButtonText (chosen.getFileNameWithoutExtension());
    });
}

void TavikZyrPanelComponent::buttonClicked (juce::Button* button)
{
    if (! bound)
        return;

    if (button == &powerSwitch)
    {
        // The new state comes from the parameter, not from the button, which has already toggled
        // itself: bypass 0 becomes true, any other value false. valueChanged then sets the switch
        // to match.
        values.bypass = ((int) values.bypass.getValue() == 0);
        return;
    }

    for (int n = 1; n <= ZyrParam::numSlots; ++n)
    {
        if (button == &getKey (n))
            return selectSlot (n);
        if (button == &getNameButton (n))
            return chooseFilterFile (n - 1);
    }
}

void TavikZyrPanelComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! bound)
        return;

    for (int n = 1; n <= ZyrParam::numSlots; ++n)
        if (source == &getGainBox (n))
            values.gains[(size_t) n - 1] = getGainBox (n).getValue();
}

void TavikZyrPanelComponent::valueChanged (juce::Value& value)
{
    // JUCE passes listeners a copy of the Value, so it is recognised by its shared source;
    // comparing addresses would never match.
    if (value.refersToSameSourceAs (values.bypass))
    {
        powerSwitch.setToggleState ((int) value.getValue() == 0, juce::dontSendNotification);
        return;
    }

    for (int n = 1; n <= ZyrParam::numSlots; ++n)
    {
        if (value.refersToSameSourceAs (values.gains[(size_t) n - 1]))
        {
            getGainBox (n).setValue ((double) value.getValue(), true, true);
            return;
        }
    }

    if (value.refersToSameSourceAs (values.preset))
    {
        // Compared as a double, so 1.5 selects nothing instead of being cut to slot 2. Index 3 is
        // not matched either: slot 4 is reached through its key or the preset found at binding.
        const double preset = value.getValue();
        for (int i = 0; i <= 2; ++i)
            if (preset == (double) i)
                return selectSlot (i + 1);
    }
}

void TavikZyrPanelComponent::paint (juce::Graphics& g)
{
    // Centred keeps the image's proportions, otherwise the whole image is stretched over the box.
    // In a 45 x 24 box, a 90 x 24 image would be drawn 45 x 12 when centred and 45 x 24 when
    // stretched.
    auto field = [&g] (const juce::Image& image, int x, int y, int w, int h, bool centred) {
        if (centred)
            g.drawImageWithin (image, x, y, w, h, juce::RectanglePlacement::centred);
        else
            g.drawImage (image, x, y, w, h, 0, 0, image.getWidth(), image.getHeight());
    };

    field (smallField, 58, 30, 45, 24, false);
    field (smallField, 173, 28, 45, 24, false);
    field (smallField, 282, 30, 45, 24, true);
    field (wideField, 5, 63, 110, 24, true);
    field (wideField, 120, 63, 110, 24, true);
    field (wideField, 232, 63, 110, 24, true);

    g.drawImage (logos[0], 10, 90, 45, 24, 0, 0, logos[0].getWidth(), logos[0].getHeight());
    g.drawImageWithin (logos[1], 59, 89, 45, 24, juce::RectanglePlacement::centred);
}

void TavikZyrPanelComponent::resized()
{
    // The negative y lets the panel's top edge clip three pixels, leaving 17 of the 20 visible.
    powerSwitch.setBounds (8, -3, 80, 20);
    title.setBounds (116, 1, 140, 16);
    versionLabel.setBounds (hiddenX, 42, 30, 13);

    for (int n = 1; n <= 3; ++n)
    {
        getKey (n).setBounds (keyX[n - 1], 29, 28, 28);
        getGainBox (n).setBounds (boxX[n - 1], 32, 38, 20);
        getNameButton (n).setBounds (nameX[n - 1], 66, 95, 18);
    }

    // Slot 4's controls exist and are bound like the others, so the loops up to numSlots need no
    // special case; only their position keeps them out of sight.
    getKey (4).setBounds (hiddenX, 42, 24, 24);
    slot4Label.setBounds (hiddenX, 42, 20, 16);
    getGainBox (4).setBounds (hiddenX, 42, 38, 20);
    getNameButton (4).setBounds (hiddenX, 42, 80, 18);
}
