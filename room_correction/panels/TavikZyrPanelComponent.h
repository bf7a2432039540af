#pragma once

#include "TextBoxSlider.h"
#include "ZyrSlots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class CParamSet;
class TavikZyrAudioProcessorEditor;

// The wide room-correction panel: one strip with an on/off switch and three visible slots,
// each a numbered key that selects it, a gain box and a name button that picks its filter
// file. The fourth slot's controls exist but lie outside the panel. A selected slot whose
// filter the processor cannot load shows the processor's status text in a warning.
class TavikZyrPanelComponent : public juce::Component,
                               public juce::Value::Listener,
                               public juce::ChangeListener,
                               public juce::Button::Listener
{
public:
    TavikZyrPanelComponent();
    ~TavikZyrPanelComponent() override;

    // Called once, right after construction. Unlike the compact panel it does not ask for
    // the engine. An incomplete set binds nothing.
    void bindParameters (TavikZyrAudioProcessorEditor* editor, CParamSet* set);

    void selectSlot (int slot);             // 1 to 4
    void chooseFilterFile (int index);      // 0 to 3

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::Value&) override;
    void buttonClicked (juce::Button*) override;

    juce::ImageButton& getPowerSwitch() noexcept            { return powerSwitch; }
    juce::ImageButton& getKey (int slot) noexcept           { return keys[(size_t) slot - 1]; }
    juce::TextButton& getNameButton (int slot) noexcept     { return nameButtons[(size_t) slot - 1]; }
    TextBoxSlider& getGainBox (int slot) noexcept           { return gainBoxes[(size_t) slot - 1]; }
    juce::Label& getVersionLabel() noexcept                 { return versionLabel; }
    juce::Label& getSlot4Label() noexcept                   { return slot4Label; }

private:
    TavikZyrAudioProcessorEditor* editor = nullptr;
    CParamSet* paramSet = nullptr;
    ZyrSlots::Values values;
    bool bound = false;
    int warnedSlot = 0;   // the slot whose failed load was last reported

    juce::ImageButton powerSwitch;
    juce::Label versionLabel;
    std::array<juce::ImageButton, ZyrParam::numSlots> keys;
    juce::Label slot4Label;
    std::array<TextBoxSlider, ZyrParam::numSlots> gainBoxes;
    std::array<juce::TextButton, ZyrParam::numSlots> nameButtons;
    juce::Label title;
    juce::Image smallField, wideField, logos[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikZyrPanelComponent)
};
