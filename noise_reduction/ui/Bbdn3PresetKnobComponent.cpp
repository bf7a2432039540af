/*
 * Runs a stepped rotary knob surrounded by click zones, both leading to a preset level from 0 to
 * 7. A turn arrives in sliderValueChanged, a click goes through buttonClicked to setLevel, and
 * both hand the level to the editor if one is attached. Captions, zones and levels sit in tables
 * matched by index, and the look-and-feel paints the slider from a strip with one frame per level.
 */
#include "Bbdn3PresetKnobComponent.h"

#include "Bbdn3AudioProcessorEditor.h"
#include "NoiseArtwork.h"
#include "NoiseUiSettings.h"

#include <PanelFonts.h>
#include <SettingsKeys.h>

namespace
{
    struct CaptionLayout
    {
        const char* text;
        juce::Rectangle<int> bounds;
        juce::Justification justification;
    };

    // Entry i lays out captions[i]; reordering the table means changing offCaption too.
    const CaptionLayout captionLayouts[] = {
        { "MEDIUM\n", { 99, -1, 60, 16 },  juce::Justification::centredTop },
        { "\n",       { 207, 87, 56, 16 }, juce::Justification::centredLeft },
        { "\n",       { -7, 87, 56, 16 },  juce::Justification::centredRight },
        { "LOW",      { 4, 137, 55, 16 },  juce::Justification::centredRight },
        { "",         { -1, 40, 56, 16 },  juce::Justification::centredRight },
        { "OFF",      { 100, 174, 60, 16 }, juce::Justification::centred },
        { "",         { 200, 40, 55, 16 }, juce::Justification::centredLeft },
        { "HIGH\n",   { 198, 135, 55, 16 }, juce::Justification::centredLeft },
    };

    constexpr int offCaption = 5;

    // Zone i goes with zoneLevels[i], anticlockwise from the left: zone 0 lies left of the knob's
    // centre and selects 2, zone 2 lies below it and selects 0, zone 6 lies above it and selects
    // 4.
    const juce::Rectangle<int> zoneBounds[] = {
        { 4, 80, 92, 40 }, { 16, 121, 80, 46 }, { 100, 160, 60, 32 }, { 168, 118, 80, 48 },
        { 168, 78, 88, 34 }, { 165, 32, 112, 43 }, { 112, -2, 43, 58 }, { 8, 40, 88, 40 },
    };
}

const std::array<int, Bbdn3PresetKnobComponent::levelCount> Bbdn3PresetKnobComponent::zoneLevels { 2, 1, 0, 7, 6, 5, 4, 3 };

juce::Font Bbdn3PresetKnobLookAndFeel::getLabelFont (juce::Label&)
{
    return juce::Font (12.0f);
}

void Bbdn3PresetKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float,
                                                   float, float, juce::Slider& slider)
{
    const auto& frames = filmstrip.get();

    if (frames.isNull())
        return;

    // Nine slider positions meet eight frames, so 8 is held to frame 7. The slider's height sets
    // the frame offset: at 160 pixels, value 3 reads from y = 480, and another height would cut
    // across frames.
    const int frame = juce::jlimit (0, numFrames - 1, (int) slider.getValue());
    g.setOpacity (slider.isEnabled() ? 1.0f : 0.3f);
    g.drawImage (frames, x, y, width, height, 0, frame * height, width, height);
}

Bbdn3PresetKnobComponent::Bbdn3PresetKnobComponent()
{
    for (size_t i = 0; i < captions.size(); ++i)
    {
        auto& caption = captions[i];
        caption.setName ("m_label");
        caption.setText (captionLayouts[i].text, juce::dontSendNotification);
        caption.setFont (PanelFonts::font (PanelFonts::captionTypeface, 12.0f));
        caption.setJustificationType (captionLayouts[i].justification);
        caption.setEditable (false, false, false);
        caption.setColour (juce::Label::textColourId, juce::Colour (0xFFABABAB));
        caption.setColour (juce::TextEditor::textColourId, juce::Colours::black);
        caption.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        caption.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (caption);

        if (i == 0)
            addAndMakeVisible (slider);
    }

    slider.setSliderStyle (juce::Slider::Rotary);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setTooltip ("Adjust settings for best results.");
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xFFE44282));
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0x7FFF6F00));
    // One position more than there are levels: 8 is a stop that sliderValueChanged turns into 0.
    slider.setRange (0.0, 8.0, 1.0);
    slider.addListener (this);

    // Added after the slider, so where a zone overlaps it the button gets the click.
    for (auto& button : levelButtons)
    {
        button = std::make_unique<juce::ImageButton> ("new button");
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    backgroundImage.setImage (NoiseArtwork::knobBackground);
    // Runs resized() at once, which dereferences the level buttons, so they must exist by now.
    setSize (220, 220);

    knobLookAndFeel = std::make_unique<Bbdn3PresetKnobLookAndFeel> (NoiseArtwork::knobFilmstrip, levelCount);
    slider.setLookAndFeel (knobLookAndFeel.get());
    captions[offCaption].setLookAndFeel (knobLookAndFeel.get());
}

Bbdn3PresetKnobComponent::~Bbdn3PresetKnobComponent()
{
    slider.removeListener (this);
    slider.setLookAndFeel (nullptr);
    captions[offCaption].setLookAndFeel (nullptr);

    for (auto& button : levelButtons)
        button->removeListener (this);
}

void Bbdn3PresetKnobComponent::resized()
{
    for (size_t i = 0; i < captions.size(); ++i)
        captions[i].setBounds (captionLayouts[i].bounds);

    slider.setBounds (50, 14, 160, 160);

    for (size_t i = 0; i < levelButtons.size(); ++i)
        levelButtons[i]->setBounds (zoneBounds[i]);
}

void Bbdn3PresetKnobComponent::paint (juce::Graphics& g)
{
    // The ring's centre (130, 94) in this rectangle matches the slider's centre, 50 + 80 and 14 +
    // 80. The part beyond the 220-pixel component is clipped.
    backgroundImage.draw (g, { 0, 0, 320, 320 });
}

void Bbdn3PresetKnobComponent::sliderValueChanged (juce::Slider* changed)
{
    if (changed != &slider)
        return;

    int level = (int) slider.getValue();

    // The end stop stands for "off".
    if (level >= levelCount)
    {
        // The asynchronous notice comes back here later with 0 instead of re-entering now; level 0
        // is also applied straight away below.
        slider.setValue (0.0, juce::sendNotificationAsync);
        level = 0;
    }

    if (editor != nullptr)
        editor->setPresetLevel (editor->getParamSet(), level);
}

void Bbdn3PresetKnobComponent::buttonClicked (juce::Button* button)
{
    for (size_t i = 0; i < levelButtons.size(); ++i)
        if (button == levelButtons[i].get())
            setLevel (zoneLevels[i]);
}

void Bbdn3PresetKnobComponent::setLevel (int level)
{
    // A changed value also queues sliderValueChanged, which passes on the same level again. The
    // direct calls below cover a click on the level already shown, where the slider sends nothing,
    // and storing here works without an editor.
    slider.setValue ((double) level, juce::sendNotificationAsync);
    NoiseUiSettings::storeInt (SettingsKeys::nrpreset, level);

    if (editor != nullptr)
        editor->setPresetLevel (editor->getParamSet(), level);
}
