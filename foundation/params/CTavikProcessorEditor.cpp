#include "CTavikProcessorEditor.h"

CTavikProcessorEditor::CTavikProcessorEditor (juce::AudioProcessor& owner)
    : juce::AudioProcessorEditor (owner)
{
}

CTavikProcessorEditor::~CTavikProcessorEditor() = default;
