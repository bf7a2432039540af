/*
 * Shows dialogs that answer later through a callback, and hands requests from the rest of the
 * program on to the settings store or to hooks given by the application. A dialog call returns
 * before the user has answered, so whatever depends on the answer belongs in its callback, which
 * may be empty. Both file choosers share one member, so opening either replaces the one before.
 * The services own neither the settings nor the dialogs, which must outlive them.
 */
#include "ApplicationServices.h"

#include "AppSettings.h"
#include "Log.h"
#include "Paths.h"

#include <cmath>


void DialogLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* list,
                                                    juce::FilePreviewComponent* preview, juce::ComboBox* pathBox,
                                                    juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    juce::LookAndFeel_V4::layoutFileBrowserComponent (browser, list, preview, pathBox, filenameBox, goUpButton);

    if (filenameBox == nullptr)
        return;

    // The label sits left of the file name box and takes the room left there.
    for (auto* child : browser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getAttachedComponent() == filenameBox)
        {
            // Rounded up so that a fraction of a pixel does not squeeze the text: 61.2 wide with
            // borders of 5 on both sides needs 72.
            const auto needed = (int) std::ceil (getLabelFont (*label).getStringWidthFloat (label->getText()))
                                + label->getBorderSize().getLeftAndRight();
            const auto box = filenameBox->getBounds();

            // Only the left edge moves, and at most to the middle of the box, so a long label
            // cannot use up the field. A box from 58 to 458 moves to 72; a need of 300 stops at
            // 458 - 200 = 258.
            if (box.getX() < needed)
                filenameBox->setBounds (box.withLeft (juce::jmin (needed, box.getRight() - box.getWidth() / 2)));
        }
}

ScreenDialogs::ScreenDialogs()
{
    // JUCE keeps only the pointer, so the destructor has to take it back before look is gone.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
}

ScreenDialogs::~ScreenDialogs()
{
    chooser = nullptr;

    // A default set by someone else since is left alone; null brings back JUCE's built-in look.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void ScreenDialogs::showAlert (const juce::String& title, const juce::String& message, std::function<void()> onClose)
{
    velmor::logLine ("Velmor Lumo+: %s %s", title.toRawUTF8(), message.toRawUTF8());

    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton (juce::translate ("OK"));

    juce::AlertWindow::showAsync (options, [onClose] (int)
    {
        if (onClose)
            onClose();
    });
}

void ScreenDialogs::confirm (const juce::String& title, const juce::String& message, std::function<void (bool)> onResult)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton (juce::translate ("OK"))
                       .withButton (juce::translate ("Cancel"));

    juce::AlertWindow::showAsync (options, [onResult] (int button)
    {
        // OK answers 1; Cancel and Escape answer 0 and so count as a no.
        if (onResult)
            onResult (button == 1);
    });
}

void ScreenDialogs::chooseFileToOpen (const juce::String& title, const juce::File& start, const juce::String& patterns,
                                      std::function<void (const juce::File&)> onChosen)
{
    // A member, because the chooser must outlive this call until the user is done.
    chooser = std::make_unique<juce::FileChooser> (title, start, patterns);
    // Cancelling calls onChosen too, with an empty File, so the receiver has to check for it.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [onChosen] (const juce::FileChooser& fc) { if (onChosen) onChosen (fc.getResult()); });
}

void ScreenDialogs::askToSaveChanges (const juce::String& title, const juce::String& message, std::function<void (SaveChoice)> onResult)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton (juce::translate ("Save"))
                       .withButton (juce::translate ("Discard changes"))
                       .withButton (juce::translate ("Cancel"));

    // The buttons answer 1, 2 and 0 (Cancel, like Escape).
    juce::AlertWindow::showAsync (options, [onResult] (int button)
    {
        // An answer other than 1 or 2 falls to cancel, so nothing is saved or discarded without
        // its button.
        if (onResult)
            onResult (button == 1 ? SaveChoice::save : button == 2 ? SaveChoice::discard : SaveChoice::cancel);
    });
}

void ScreenDialogs::chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& patterns,
                                      std::function<void (const juce::File&)> onChosen)
{
    chooser = std::make_unique<juce::FileChooser> (title, start, patterns);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [onChosen] (const juce::FileChooser& fc) { if (onChosen) onChosen (fc.getResult()); });
}

void ScreenDialogs::showMenu (const juce::PopupMenu& menu, std::function<void (int)> onResult)
{
    // Showing is not a const operation, hence the copy. Closing the menu without a pick gives 0.
    juce::PopupMenu copy (menu);
    copy.showMenuAsync (juce::PopupMenu::Options(), [onResult] (int result) { if (onResult) onResult (result); });
}

ApplicationServices::ApplicationServices (AppSettings& s, Dialogs& d, Hooks h)
    : settings (s), dialogSink (d), hooks (std::move (h))
{
}

juce::var ApplicationServices::getSetting (const juce::String& key, const juce::var& defaultValue)
{
    auto* user = settings.getUserSettings();
    auto* common = settings.getCommonSettings (false);

    // The default counts only when neither store has the key. Stored values come back as text: 512
    // set here is read as "512".
    if (user->containsKey (key) || (common != nullptr && common->containsKey (key)))
        return user->getValue (key);

    return defaultValue;
}

void ApplicationServices::setSetting (const juce::String& key, const juce::var& value)
{
    // Written to the user's store even when the key so far exists only in the common one.
    settings.getUserSettings()->setValue (key, value);
}

void ApplicationServices::saveSettingsIfNeeded()
{
    settings.saveIfNeeded();
}

bool ApplicationServices::createZyrEngine()
{
    // Without a hook the answer is false, the same as for an engine that could not be made.
    return hooks.createZyrEngine ? hooks.createZyrEngine() : false;
}

juce::File ApplicationServices::settingsFolder()
{
    return settings.getUserSettings()->getFile().getParentDirectory();
}

void ApplicationServices::loadTranslations()
{
    if (hooks.loadTranslations)
        hooks.loadTranslations();
}

void ApplicationServices::requestQuit()
{
    if (hooks.requestQuit)
        hooks.requestQuit();
}
