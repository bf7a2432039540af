#pragma once

#include "FittedImage.h"
#include "CurveGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class CParamSet;
class WexaDragPanelController;
class WexaMEQAudioProcessor;
class WexaMEQAudioProcessorEditor;

// The equaliser's curve display: one response curve per band in the band's colour, their
// sum as a dashed curve, and a handle per band at its frequency and boost. Dragging a
// handle writes the band's frequency (across) and boost (up and down); with Alt the height
// sets Q instead; Shift keeps the boost, Ctrl the frequency. A popup-menu click opens the
// editor's preset menu.
//
// The curves come from the display's own band designs, made from the live values; it
// never reads the audio cores.
class WexaDragPanelComponent : public juce::Component,
                               public juce::Button::Listener
{
public:
    static const std::array<juce::Colour, 4> bandColours;
    static const juce::Colour sumColour;

    explicit WexaDragPanelComponent (WexaDragPanelController& controller);
    ~WexaDragPanelComponent() override;

    void addHandle (int band, double x, double y);
    int getNumHandles() const noexcept { return (int) handles.size(); }
    juce::ImageButton* getHandle (int band) const;

    // The band curves and their sum (dB per point) as paint draws them.
    struct Curves
    {
        std::array<std::array<float, CurveGeometry::numPoints>, 4> bands {};
        std::array<float, CurveGeometry::numPoints> sum {};
        CurveGeometry::Points points;
    };
    Curves computeCurves();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    void updatePoints();
    void dragHandle (juce::Component& handle, const juce::MouseEvent&);

    WexaDragPanelController& controller;
    std::vector<std::unique_ptr<juce::ImageButton>> handles;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    CurveGeometry::Points points;
    double pointsSampleRate = 0.0;
    int pointsWidth = 0;
    FittedImage backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WexaDragPanelComponent)
};

// Connects the curve display with the equaliser's live values: listens to the band values
// and moves the handles and repaints whenever one changes, whoever changed it.
class WexaDragPanelController : public juce::Value::Listener,
                                public juce::MouseListener
{
public:
    WexaDragPanelController (CParamSet& set, WexaMEQAudioProcessorEditor& editor);
    ~WexaDragPanelController() override;

    void valueChanged (juce::Value&) override;

    CParamSet& parameterSet;
    WexaMEQAudioProcessorEditor& editor;
    std::unique_ptr<WexaDragPanelComponent> display;
    double plotWidth;
    double plotHeight;

    WexaMEQAudioProcessor& getProcessor() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WexaDragPanelController)
};
