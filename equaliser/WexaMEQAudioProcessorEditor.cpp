/*
 * Hosts the equaliser panel and turns the user's preset choices into calls on the processor. The
 * dialogs answer later through callbacks, so each callback holds a SafePointer and leaves the
 * processor alone once the editor has gone. The menu's load item and the menu-slot load share one
 * path, the plain file load, and the slot load adds the writing of the slot file. Without
 * application services no dialog can open and the functions return early.
 */
#include "WexaMEQAudioProcessorEditor.h"

#include "AppServices.h"
#include "CParamSet.h"
#include "EqPresetFiles.h"
#include "PresetMenu.h"
#include "TavikEQ_2_LookAndFeel.h"
#include "WexaMEQAudioProcessor.h"
#include "WexaMEQPanelComponent.h"

namespace
{
    // Counted from zero, so this is the sixteenth preset.
    constexpr int customSlot = 15;

    // Null while there are no application services, so callers check the result on each use.
    Dialogs* dialogs()
    {
        auto* services = AppServices::get();
        return services != nullptr ? &services->dialogs() : nullptr;
    }

    // Does nothing without application services: the failure then goes unshown.
    void showError (const juce::String& message)
    {
        if (auto* d = dialogs())
            d->showAlert ("Error", message);
    }
}

WexaMEQAudioProcessorEditor::WexaMEQAudioProcessorEditor (WexaMEQAudioProcessor& owner)
    : CTavikProcessorEditor (owner),
      processor (owner),
      parameterSet (owner.getParameterSet()),
      lookAndFeel (std::make_unique<TavikEQ_2_LookAndFeel>())
{
    setSize (1024, 600);
    panel = std::make_unique<WexaMEQPanelComponent>();
    addAndMakeVisible (*panel);
    panel->setBounds (0, 0, 832, 576);
    // The panel gets this editor as well as the set, since a right-click on a bound panel opens
    // the editor's preset menu.
    panel->bindParameters (this, parameterSet);
}

WexaMEQAudioProcessorEditor::~WexaMEQAudioProcessorEditor()
{
    // An open preset menu draws with the look-and-feel that goes with this editor.
    juce::PopupMenu::dismissAllActiveMenus();
    // Takes the panel down first, while the look-and-feel and the base class it was bound through
    // still exist.
    panel.reset();
}

int WexaMEQAudioProcessorEditor::setViewMode (int) { return 1; }
void WexaMEQAudioProcessorEditor::paint (juce::Graphics&) {}
void WexaMEQAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*) {}

void WexaMEQAudioProcessorEditor::showPresetMenu()
{
    auto* d = dialogs();
    if (d == nullptr)
        return;

    // Entries keep the order of the processor's list, which lets runMenuResult turn an item id
    // straight back into a preset index.
    std::vector<PresetMenu::Entry> entries;
    for (auto* preset : processor.getPresets())
        entries.push_back ({ preset->name, preset->category });

    const auto menu = PresetMenu::makeMenu (PresetMenu::buildModel (entries), ! entries.empty(), lookAndFeel.get());
    d->showMenu (menu, [safe = juce::Component::SafePointer<WexaMEQAudioProcessorEditor> (this)] (int result)
    {
        if (safe != nullptr)
            safe->runMenuResult (result);
    });
}

// A dismissed menu answers 0, which matches no branch. With firstPresetItemId at 4, result 16
// loads preset 12.
void WexaMEQAudioProcessorEditor::runMenuResult (int result)
{
    if (result == PresetMenu::savePresetAs)
        savePresetAs();
    else if (result == PresetMenu::loadPresetFromFile)
        loadPresetFromFile (customSlot);
    else if (result >= PresetMenu::firstPresetItemId)
        processor.loadPreset (result - PresetMenu::firstPresetItemId);
}

void WexaMEQAudioProcessorEditor::savePresetAs()
{
    auto* d = dialogs();
    if (d == nullptr)
        return;

    // Made before the dialog so that it can open there; the folder stays even when the user
    // cancels.
    const auto folder = EqPresetFiles::userPresetFolder();
    folder.createDirectory();

    d->chooseFileToSave (TRANS ("Save Preset"), folder, EqPresetFiles::pattern,
                         [safe = juce::Component::SafePointer<WexaMEQAudioProcessorEditor> (this), folder] (const juce::File& chosen)
    {
        if (safe == nullptr || chosen == juce::File())
            return;

        // Settles both the file and the preset's name: a chosen "MyEQ" is written as "MyEQ.lumo2"
        // and named "MyEQ".
        const auto target = EqPresetFiles::saveTarget (chosen);
        if (safe->processor.savePresetFile (target.file, target.name).failed())
            showError ("Error saving preset.  Can't write to file location: \n" + folder.getFullPathName());
    });
}

void WexaMEQAudioProcessorEditor::loadPresetFromFile (int slot, std::function<void (bool)> onDone)
{
    auto* d = dialogs();
    if (d == nullptr)
    {
        // The caller waits for an answer, so it hears false even when no dialog can be shown.
        if (onDone)
            onDone (false);
        return;
    }

    d->chooseFileToOpen (TRANS ("Select Preset File"), EqPresetFiles::userPresetFolder(), EqPresetFiles::pattern,
                         [safe = juce::Component::SafePointer<WexaMEQAudioProcessorEditor> (this), slot, onDone] (const juce::File& chosen)
    {
        bool loaded = false;
        if (safe != nullptr && chosen != juce::File())
        {
            const auto status = safe->processor.loadPresetFile (chosen, slot);
            loaded = status == EqPresetFiles::ReadStatus::ok;
            if (status == EqPresetFiles::ReadStatus::unreadable)
                showError ("The selected file cannot be read: \n" + chosen.getFileName());
            else if (status == EqPresetFiles::ReadStatus::invalid)
                showError ("The selected file is not a valid Preset File: \n" + chosen.getFileName());
        }
        // Stands outside the check on the editor, so a cancelled choice or a closed editor still
        // reports false.
        if (onDone)
            onDone (loaded);
    });
}

// The outcome passed to onDone is that of the load alone; a slot file that cannot be written
// raises an alert but still reports true.
void WexaMEQAudioProcessorEditor::loadPresetIntoMenuSlot (int slot, std::function<void (bool)> onDone)
{
    loadPresetFromFile (slot, [safe = juce::Component::SafePointer<WexaMEQAudioProcessorEditor> (this), slot, onDone] (bool loaded)
    {
        // A slot beyond the preset list has no entry to keep, so no file is written for it: slot
        // 15 needs at least 16 presets.
        if (loaded && safe != nullptr && juce::isPositiveAndBelow (slot, safe->processor.getPresets().size()))
            if (safe->processor.writeMenuSlotFile (slot).failed())
                showError ("The preset could not be stored for the next start: \n"
                           + EqPresetFiles::userFolder().getChildFile (EqPresetFiles::menuSlotFileName (slot)).getFullPathName());
        if (onDone)
            onDone (loaded);
    });
}
