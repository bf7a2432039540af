#pragma once

#include "TavikLookAndFeel.h"

#include <array>
#include <memory>

class CParamSet;
class WexaMEQAudioProcessorEditor;

// The preset chooser: two columns of eight round buttons with labels. Button i stands for
// preset i of the equaliser. A click loads that preset; the chooser also follows the live
// Preset value whoever changes it, lights the current preset's button and stores the
// choice in the settings ("eqpreset").
class TavikEQPresetsComponent : public juce::Component,
                                public juce::Value::Listener,
                                public juce::ChangeListener,
                                public juce::Button::Listener
{
public:
    static constexpr int numSlots = 16;
    static constexpr int noPreset = std::numeric_limits<int>::min();

    TavikEQPresetsComponent();
    ~TavikEQPresetsComponent() override;

    // Set by the panel's binding; not owned.
    WexaMEQAudioProcessorEditor* editor = nullptr;
    CParamSet* parameterSet = nullptr;

    // Loads preset index (when the list has it), lights its button, shows its name and
    // stores the index in the settings.
    void selectPreset (double index);

    // Marks index as the current preset without loading it: lights its button and shows its
    // name.
    void showAsCurrent (int index);

    void setPresetLabelText (int index, const juce::String& text);

    int getCurrentPreset() const noexcept { return currentPreset; }
    juce::ImageButton& getButton (int index) { return *buttons[(size_t) index]; }
    juce::Label& getLabel (int index) { return *labels[(size_t) index]; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::Value&) override;
    void buttonClicked (juce::Button*) override;

private:
    void lightButton (int index);

    TavikLookAndFeelEQ lookAndFeel;
    int currentPreset = noPreset;
    std::array<std::unique_ptr<juce::ImageButton>, numSlots> buttons;
    std::array<std::unique_ptr<juce::Label>, numSlots> labels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikEQPresetsComponent)
};
