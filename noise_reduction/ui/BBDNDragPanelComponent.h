#pragma once

#include "FittedImage.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class BBDNParamSet;
class BBDNDragPanelComponent;
class Bbdn3AudioProcessorEditor;

// Keeps a dragged node on its vertical line: only the new y is taken.
class VertComponentBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;
};

// What the curve editor reaches: the editor, the settings model and the curve editor.
class BBDNDragPanelController : public juce::Value::Listener
{
public:
    BBDNDragPanelController (Bbdn3AudioProcessorEditor* editorToUse, BBDNParamSet* settingsToUse, BBDNDragPanelComponent* curve)
        : editor (editorToUse), settings (settingsToUse), curveEditor (curve) {}

    void valueChanged (juce::Value&) override {}

    Bbdn3AudioProcessorEditor* const editor;
    BBDNParamSet* const settings;
    BBDNDragPanelComponent* const curveEditor;
};

// The curve editor of the noise estimate: the estimate as a white curve over a log
// frequency axis (11 Hz to 22050 Hz, or 44035 Hz from 48 kHz up) and a level axis from
// 0 dB (top) to -150 dB (bottom), one small node per point, and the learnt spectrum as a
// blue line. Dragging a node up or down sets that point's level, in tenths of a dB; the
// change reaches the cores through the settings model's estimate Value.
class BBDNDragPanelComponent : public juce::Component,
                               public juce::Value::Listener,
                               public juce::Button::Listener
{
public:
    static constexpr int panelWidth = 350;
    static constexpr int panelHeight = 175;
    static constexpr int nodeSize = 12;

    explicit BBDNDragPanelComponent (BBDNParamSet& settings);
    ~BBDNDragPanelComponent() override;

    // Makes one node per point inside the frequency axis and follows the estimate Value.
    void buildNodeButtons (BBDNDragPanelController* controller);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void valueChanged (juce::Value&) override;
    void buttonClicked (juce::Button*) override {}

    juce::Value& getEstimateValue() noexcept { return estimateValue; }

    // The axes. fmax is 22050 Hz below 48 kHz and 44035 Hz from there up.
    double topFrequency() const;
    float frequencyToX (double frequency) const;
    float levelToY (double level) const;
    static double yToLevel (int y);

    juce::Button* findNode (int point) const;
    int getNumNodes() const noexcept { return nodeButtons.size(); }
    const juce::Label* getValueLabel() const noexcept { return valueLabel.get(); }

private:
    juce::ImageButton* nodeOf (const juce::MouseEvent&) const;
    void layoutNodes();
    void placeValueLabel (const juce::Button& node, double level);

    BBDNDragPanelController* curveEditorController = nullptr;
    juce::OwnedArray<juce::ImageButton> nodeButtons;
    juce::ComponentDragger nodeDragger;
    VertComponentBoundsConstrainer nodeConstrainer;
    BBDNParamSet& settings;
    juce::Value estimateValue;
    std::unique_ptr<juce::Label> valueLabel;
    std::array<juce::Label, 5> frequencyLabels;
    FittedImage backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BBDNDragPanelComponent)
};
