#pragma once

#include "TavikLookAndFeelZyr.h"
#include "TextBoxSlider.h"
#include "ZyrSlots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class CParamSet;
class TavikZyrAudioProcessorEditor;

// The compact room-correction panel: an on/off switch, four filter slots (select button,
// name button, gain box, "OPEN" button) and a slider for the selected slot's gain. It keeps
// nothing of its own: everything lives in the processor's set, and the selected slot's
// filter is loaded through the processor.
class TavikZyrPanelComponent2 : public juce::Component,
                                public juce::Value::Listener,
                                public juce::ChangeListener,
                                public juce::Button::Listener,
                                public juce::Slider::Listener
{
public:
    TavikZyrPanelComponent2();
    ~TavikZyrPanelComponent2() override;

    // Called once, right after construction: follows the set's values, asks the application
    // for the room-correction engine and shows the slots. An incomplete set binds nothing.
    void bindParameters (TavikZyrAudioProcessorEditor* editor, CParamSet* set);

    void selectSlot (int slot);             // 1 to 4
    void chooseFilterFile (int index);      // 0 to 3

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::Value&) override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;

    juce::ImageButton& getPowerSwitch() noexcept               { return powerSwitch; }
    juce::Slider& getGainSlider() noexcept                     { return gainSlider; }
    juce::ImageButton& getSelectButton (int slot) noexcept     { return selectButtons[(size_t) slot - 1]; }
    juce::TextButton& getNameButton (int slot) noexcept        { return nameButtons[(size_t) slot - 1]; }
    TextBoxSlider& getGainBox (int slot) noexcept              { return gainBoxes[(size_t) slot - 1]; }
    juce::ImageButton& getOpenButton (int slot) noexcept       { return openButtons[(size_t) slot - 1]; }

private:
    void highlight (int slot);

    TavikZyrAudioProcessorEditor* editor = nullptr;
    CParamSet* paramSet = nullptr;
    ZyrSlots::Values values;
    bool bound = false;

    TavikLookAndFeelZyr lookAndFeel;
    juce::ImageButton powerSwitch;
    juce::Label title;
    juce::Slider gainSlider;
    std::array<juce::ImageButton, ZyrParam::numSlots> selectButtons;
    std::array<juce::TextButton, ZyrParam::numSlots> nameButtons;
    std::array<TextBoxSlider, ZyrParam::numSlots> gainBoxes;
    std::array<juce::ImageButton, ZyrParam::numSlots> openButtons;
    juce::Image logos[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikZyrPanelComponent2)
};
