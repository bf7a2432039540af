#pragma once

#include "DeferredImageButton.h"
#include "EqParameterMapping.h"
#include "FittedImage.h"
#include "TavikEQPresetsComponent.h"
#include "TextBoxSlider.h"
#include "WexaDragPanel.h"

#include <array>
#include <memory>
#include <optional>

class CParamSet;
class WexaMEQAudioProcessorEditor;

// The equaliser's working surface: the preset chooser with the title, the on/off switch and
// the custom preset buttons on the left; the curve display with its scales on the right;
// below it, per band, a filter-type list and fields for frequency, boost, order and Q.
//
// Once bound, every control writes its live value, and the panel mirrors every change of
// those values into its controls without writing back.
class WexaMEQPanelComponent : public juce::Component,
                              public juce::Value::Listener,
                              public juce::ChangeListener,
                              public juce::Button::Listener,
                              public juce::ComboBox::Listener
{
public:
    static const std::array<juce::Colour, 4> bandColours;

    WexaMEQPanelComponent();
    ~WexaMEQPanelComponent() override;

    // Connects the panel, the curve and the preset chooser to the equaliser's live set and
    // restores the stored preset. Called once.
    void bindParameters (WexaMEQAudioProcessorEditor* editor, CParamSet* set);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::Value&) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    // The controls, for the editor's tests and tools.
    TavikEQPresetsComponent& getPresetChooser() { return presetChooser; }
    juce::ImageButton& getEnableButton() { return enableButton; }
    juce::ImageButton& getSavePresetButton() { return savePresetButton; }
    juce::ImageButton& getOpenPresetButton() { return openPresetButton; }
    juce::ComboBox& getFilterTypeBox (int band) { return *filterTypeBox[(size_t) band]; }
    TextBoxSlider& getFrequencyField (int band) { return *frequencyField[(size_t) band]; }
    TextBoxSlider& getBoostField (int band) { return *boostField[(size_t) band]; }
    TextBoxSlider& getOrderField (int band) { return *orderField[(size_t) band]; }
    TextBoxSlider& getQField (int band) { return *qField[(size_t) band]; }
    WexaDragPanelComponent* getCurveDisplay() const;

private:
    // The field bound to a position of the live set, or null.
    TextBoxSlider* fieldFor (EqPosition position) const;
    std::optional<EqPosition> positionOfField (const TextBoxSlider*) const;
    void releaseBindings();

    WexaMEQAudioProcessorEditor* editor = nullptr;
    CParamSet* parameterSet = nullptr;
    std::unique_ptr<WexaDragPanelController> curveController;

    TavikEQPresetsComponent presetChooser;
    DeferredImageButton enableButton { "enableButton" };
    std::array<std::unique_ptr<juce::ComboBox>, 4> filterTypeBox;
    std::array<std::unique_ptr<juce::Label>, 4> freqCaption, boostCaption, orderCaption, qCaption;
    std::array<std::unique_ptr<juce::Label>, 6> frequencyScaleLabel;
    std::array<std::unique_ptr<juce::Label>, 5> gainScaleLabel;
    DeferredImageButton savePresetButton { "savePresetButton" };
    DeferredImageButton openPresetButton { "openPresetButton" };
    juce::Label customLabel { "customLabel", "CUSTOM" };
    std::array<std::unique_ptr<TextBoxSlider>, 4> orderField, qField, boostField, frequencyField;
    juce::Label titleLabel { "titleLabel", "EQUALIZER" };
    std::array<std::unique_ptr<juce::Label>, 4> filterTypeCaption;   // bands 1 to 4
    FittedImage backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WexaMEQPanelComponent)
};
