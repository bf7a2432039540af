#pragma once

#include "DeferredImage.h"
#include "FittedImage.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class Bbdn3AudioProcessorEditor;

// Draws the level knob from its filmstrip: frame v for slider value v. The filmstrip is
// drawn at the knob's first paint.
class Bbdn3PresetKnobLookAndFeel : public juce::LookAndFeel_V1
{
public:
    Bbdn3PresetKnobLookAndFeel (DeferredImage filmstripImage, int frames)
        : filmstrip (std::move (filmstripImage)), numFrames (frames) {}

    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    DeferredImage filmstrip;
    int numFrames;
};

// The level knob of the audio conditioner: eight preset levels from "OFF" (0, at the
// bottom) clockwise to "HIGH" (7), set by turning the knob or clicking around it.
class Bbdn3PresetKnobComponent : public juce::Component,
                                 public juce::Slider::Listener,
                                 public juce::Button::Listener
{
public:
    static constexpr int levelCount = 8;

    Bbdn3PresetKnobComponent();
    ~Bbdn3PresetKnobComponent() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    // Turns the knob to `level`, stores it as "nrpreset" and applies it.
    void setLevel (int level);

    juce::Slider& getSlider() noexcept { return slider; }
    juce::Button& getLevelButton (int index) noexcept { return *levelButtons[(size_t) index]; }

    // The level each click zone selects, zone by zone.
    static const std::array<int, levelCount> zoneLevels;

    Bbdn3AudioProcessorEditor* editor = nullptr;

private:
    std::unique_ptr<Bbdn3PresetKnobLookAndFeel> knobLookAndFeel;
    std::array<juce::Label, 8> captions;
    juce::Slider slider { "m_slider" };
    std::array<std::unique_ptr<juce::ImageButton>, levelCount> levelButtons;
    FittedImage backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bbdn3PresetKnobComponent)
};
