/*
 * Builds the noise-reduction editor around one panel and ties it to the processor's settings
 * model. Construction binds the panel before loading the stored bypass state and raises its ready
 * flag last, and destruction undoes those ties in a fixed order. Preset changes go to both the
 * model and the stored settings, while showing editors share one counted tooltip window.
 */
#include "Bbdn3AudioProcessorEditor.h"

#include "BBDNPanelComponent.h"
#include "BBDNParamSet.h"
#include "Bbdn3AudioProcessor.h"
#include "NoiseUiSettings.h"

#include <SettingsKeys.h>

std::atomic<int> ReferenceCountedTooltipWindow::instances { 0 };
juce::TooltipWindow* ReferenceCountedTooltipWindow::sharedWindow = nullptr;

ReferenceCountedTooltipWindow::ReferenceCountedTooltipWindow()
{
    int none = 0;

    // Going from 0 to 1 creates the window; a later instance only raises the count.
    if (instances.compare_exchange_strong (none, 1))
        sharedWindow = new juce::TooltipWindow (nullptr, 700);
    else
        ++instances;
}

ReferenceCountedTooltipWindow::~ReferenceCountedTooltipWindow()
{
    if (instances.fetch_sub (1) == 1)
    {
        delete sharedWindow;
        sharedWindow = nullptr;
    }
}

Bbdn3AudioProcessorEditor::Bbdn3AudioProcessorEditor (Bbdn3AudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), processor (owner)
{
    paramSet = processor.getParamSet();
    paramSet->editor = this;

    setSize (editorWidth, editorHeight);
    paramSet->modified = false;

    panel = std::make_unique<BBDNPanelComponent> (this, paramSet);
    addAndMakeVisible (*panel);
    panel->setBounds (0, 0, editorWidth, editorHeight);
    panel->bindToSettings();

    // The stored number runs opposite to the Value: 0 sets bypassValue to true, nonzero to false.
    paramSet->bypassValue = NoiseUiSettings::readInt (SettingsKeys::nrbypass) == 0;
    paramSet->modified = false;

    panel->versionLabel->setText (juce::String (1) + "." + juce::String (2), juce::dontSendNotification);
    tooltipWatch = std::make_unique<WhileShowing> (*this, [this] (bool showing)
    {
        tooltipWindow = showing ? std::make_unique<ReferenceCountedTooltipWindow>() : nullptr;
    });

    panel->editor = this;
    panel->ready = true;
}

Bbdn3AudioProcessorEditor::~Bbdn3AudioProcessorEditor()
{
    // Goes first, because its callback captures this and assigns tooltipWindow.
    tooltipWatch = nullptr;
    panel = nullptr;
    tooltipWindow = nullptr;

    processor.editorClosing (this);

    // Another editor may have registered itself since, and its pointer must survive.
    if (paramSet != nullptr && paramSet->editor == this)
        paramSet->editor = nullptr;

    // Whoever deletes the editor, the processor must not keep answering it as its editor.
    processor.editorBeingDeleted (this);
}

void Bbdn3AudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF000000));
}

void Bbdn3AudioProcessorEditor::setPresetLevel (BBDNParamSet* settings, int level)
{
    if (settings != nullptr)
        settings->setPresetMode (level, false);

    // Stored even when there is no model to apply it to.
    NoiseUiSettings::storeInt (SettingsKeys::nrpreset, level);
}

void Bbdn3AudioProcessorEditor::setPresetModeGroup (BBDNParamSet* settings, int mode)
{
    if (settings != nullptr)
        settings->selectMode (mode);

    NoiseUiSettings::storeInt (SettingsKeys::nrmode, mode);
}

void Bbdn3AudioProcessorEditor::showCompactLayout()
{
    // The editor has no resized() of its own, so the panel is sized by hand.
    panel->setBounds (0, 0, 640, 724);
    setSize (640, 724);
}
