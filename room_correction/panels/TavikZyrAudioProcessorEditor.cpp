/*
 * Swaps the editor between its two panels: setViewMode drops the current one, builds the one the
 * mode asks for and binds it to the processor's parameter set. Until its first call there is no
 * panel and the 450 x 450 size stands.
 */
#include "TavikZyrAudioProcessorEditor.h"

#include "TavikZyrAudioProcessor.h"
#include "TavikZyrPanelComponent.h"
#include "TavikZyrPanelComponent2.h"

TavikZyrAudioProcessorEditor::TavikZyrAudioProcessorEditor (TavikZyrAudioProcessor* processor)
    : CTavikProcessorEditor (*processor),
      paramSet (processor->getParameterSet()),
      zyrProcessor (processor)
{
    setSize (450, 450);
}

TavikZyrAudioProcessorEditor::~TavikZyrAudioProcessorEditor()
{
    widePanel.reset();
    compactPanel.reset();
}

int TavikZyrAudioProcessorEditor::setViewMode (int mode)
{
    // Clearing both leaves at most one panel alive, so the getter for the other kind returns null.
    widePanel.reset();
    compactPanel.reset();
    viewMode = mode;

    if (mode != ViewMode::wide)
    {
        compactPanel = std::make_unique<TavikZyrPanelComponent2>();
        addAndMakeVisible (*compactPanel);
        compactPanel->bindParameters (this, paramSet);
        setSize (340, 340);
    }
    else
    {
        widePanel = std::make_unique<TavikZyrPanelComponent>();
        addAndMakeVisible (*widePanel);
        widePanel->bindParameters (this, paramSet);
        setSize (450, 140);
    }
    return 1;
}
