#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Every alert, chooser and popup goes through this, so tests can replace it. All of it is
// asynchronous: the callback runs later, on the message thread.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual void showAlert (const juce::String& title, const juce::String& message, std::function<void()> onClose = {}) = 0;
    virtual void confirm (const juce::String& title, const juce::String& message, std::function<void (bool ok)> onResult) = 0;
    // Asks whether to save a document's changes before they would be lost, as JUCE's
    // FileBasedDocument does: "Save", "Discard changes" or "Cancel". Dialogs that do not
    // offer saving ask with confirm, where OK discards.
    enum class SaveChoice { cancel, save, discard };
    virtual void askToSaveChanges (const juce::String& title, const juce::String& message, std::function<void (SaveChoice)> onResult)
    {
        confirm (title, message, [onResult] (bool ok) { if (onResult) onResult (ok ? SaveChoice::discard : SaveChoice::cancel); });
    }
    // An empty File means the user cancelled.
    virtual void chooseFileToOpen (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> onChosen) = 0;
    virtual void chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> onChosen) = 0;
    virtual void showMenu (const juce::PopupMenu& menu, std::function<void (int result)> onResult) = 0;
};

// What modules and panels reach of the application. The application installs the real
// one; tests install a fake (FakeAppServices).
class AppServices
{
public:
    virtual ~AppServices() = default;
    virtual juce::var getSetting (const juce::String& key, const juce::var& defaultValue = {}) = 0;
    virtual void setSetting (const juce::String& key, const juce::var& value) = 0;
    virtual void saveSettingsIfNeeded() = 0;
    virtual Dialogs& dialogs() = 0;
    // Creates the room-correction engine once per run; true when it exists.
    virtual bool createZyrEngine() = 0;
    // The folder of the settings file and of marker files such as "DebugFlag".
    virtual juce::File settingsFolder() = 0;
    // Installs the translation chosen under "language" and refreshes the shown texts.
    virtual void loadTranslations() {}
    // Asks the application to quit the way the quit command does. Call it from a posted
    // message, never from inside a handler of a component that the quit deletes.
    virtual void requestQuit() {}

    static AppServices* get();            // null when none is installed
    static void install (AppServices*);   // not owned; null uninstalls
};
