#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Base of the editors of the equaliser, the room correction and the output stage. A caller
// picks the editor's layout with setViewMode.
class CTavikProcessorEditor : public juce::AudioProcessorEditor,
                              public juce::ChangeListener
{
public:
    explicit CTavikProcessorEditor (juce::AudioProcessor& owner);
    ~CTavikProcessorEditor() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    // Hook for parameter changes; empty here.
    virtual void parameterChanged (int /*id*/, juce::Value& /*value*/) {}

    // Builds the editor's content for the layout number mode and returns a layout number.
    virtual int setViewMode (int mode) = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CTavikProcessorEditor)
};
