#pragma once

#include "BBDNDragPanelComponent.h"
#include "Bbdn3PresetKnobComponent.h"

#include <DeferredImage.h>
#include <TextBoxSlider.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

class BBDNParamSet;
class Bbdn3AudioProcessorEditor;

// The whole face of the noise reduction, the "AUDIO CONDITIONER". The simple face holds
// the on/off button, the level knob, the three mode buttons and the noise preview; the
// expert face (when the "DebugFlag" marker file exists in the settings folder) adds the
// six core parameters, the estimate curve, learning, estimate and settings files and two
// resets. It changes the module through the settings model's Values, except that it
// starts learning on the processor.
class BBDNPanelComponent : public juce::Component,
                           public juce::Timer,
                           public juce::Value::Listener,
                           public juce::Button::Listener,
                           private juce::ChangeListener,
                           private juce::Label::Listener
{
public:
    static constexpr int learnLightMilliseconds = 1000;

    BBDNPanelComponent (Bbdn3AudioProcessorEditor* editor, BBDNParamSet* settings);
    ~BBDNPanelComponent() override;

    // The editor's bindings: the on/off and preview buttons to their Values, the estimate
    // name to its Value, and the numeric fields shown from (and written to on user edits
    // only) the settings model's numbers.
    void bindToSettings();

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void valueChanged (juce::Value&) override;
    void buttonClicked (juce::Button*) override;

    bool isSimpleMode() const noexcept { return simpleMode; }

    // The documents folder where estimate and settings files are offered.
    static juce::File presetsFolder();

    Bbdn3AudioProcessorEditor* editor = nullptr;
    BBDNParamSet* const settings;
    bool ready = false;

    std::unique_ptr<Bbdn3PresetKnobComponent> presetKnob;
    std::unique_ptr<juce::ImageButton> musicModeButton;
    std::unique_ptr<TextBoxSlider> attenuationSlider;
    std::unique_ptr<BBDNDragPanelComponent> curveEditor;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::ImageButton> openEstimateButton, openParametersButton, saveParametersButton, learnButton, saveEstimateButton;
    std::unique_ptr<juce::ImageButton> enableButton;
    std::unique_ptr<TextBoxSlider> thresholdSlider, sharpnessSlider, bandwidthSlider, highCutoffSlider, lowCutoffSlider;
    std::unique_ptr<juce::ImageButton> resetEstimateButton, resetAllButton;
    std::unique_ptr<juce::Label> estimateNameLabel;
    std::unique_ptr<juce::Label> thresholdCaption, amountCaption, sharpnessCaption, bandwidthCaption,
                                 highCutoffCaption, lowCutoffCaption, estimateCaption;
    std::unique_ptr<juce::ImageButton> listenButton, videoModeButton, voiceModeButton;
    std::unique_ptr<juce::Label> previewLabel, titleLabel;

private:
    struct Field
    {
        TextBoxSlider* slider;
        juce::Value* value;
        double shown = 0.0;   // the field's value when it last showed the model's number
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void labelTextChanged (juce::Label*) override;
    void takeFieldEdit (TextBoxSlider& slider);
    void showFieldValue (Field& field);
    void selectModeButton (int mode);
    void refreshEnableButton();

    void learn();
    void openEstimate();
    void saveEstimate();
    void resetEstimate();
    void openParameters();
    void saveParameters();
    void resetAll();

    std::unique_ptr<BBDNDragPanelController> curveController;
    juce::Value estimateValue;
    juce::Value thresholdValue, attenuationValue, sharpnessValue, bandwidthValue, hfCutoffValue, lfCutoffValue;
    juce::Value moduleBypassValue;   // the Bypass Value of graph node 4's settings model
    bool learnPending = false;
    bool simpleMode = true;
    DeferredImage fieldFrame;
    std::vector<Field> fields;
    std::vector<juce::Component*> expertControls;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BBDNPanelComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BBDNPanelComponent)
};
