#include "CTavikProcessorEditor.h"

CTavikProcessorEditor::CTavikProcessorEditor (juce::AudioProcessor& owner)
    : juce::AudioProcessorEditor (owner)
{
}

// Whoever deletes the editor (a panel, the graph document, a window), the processor must
// not keep answering it as its editor.
CTavikProcessorEditor::~CTavikProcessorEditor()
{
    processor.editorBeingDeleted (this);
}
