#pragma once

#include "AppServices.h"

#include <functional>
#include <memory>

class AppSettings;

// JUCE's own look, for the windows JUCE makes itself (alerts, file choosers), with room for
// the file chooser's "file:" label in every language: JUCE leaves it 30 px, which fits the
// English word but squeezes its translations.
class DialogLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    void layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* list,
                                     juce::FilePreviewComponent* preview, juce::ComboBox* pathBox, juce::TextEditor* filenameBox,
                                     juce::Button* goUpButton) override;
};

// Dialogs on screen: JUCE's alert windows, file choosers and popup menus, all asynchronous.
// Every alert is also written to standard error, so a log shows what the user was told.
// While it exists its look is JUCE's default one, which the windows JUCE makes use.
class ScreenDialogs final : public Dialogs
{
public:
    ScreenDialogs();
    ~ScreenDialogs() override;

    void showAlert (const juce::String& title, const juce::String& message, std::function<void()> onClose) override;
    void confirm (const juce::String& title, const juce::String& message, std::function<void (bool)> onResult) override;
    void askToSaveChanges (const juce::String& title, const juce::String& message, std::function<void (SaveChoice)> onResult) override;
    void chooseFileToOpen (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> onChosen) override;
    void chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> onChosen) override;
    void showMenu (const juce::PopupMenu& menu, std::function<void (int)> onResult) override;

private:
    DialogLookAndFeel look;
    std::unique_ptr<juce::FileChooser> chooser;
};

// The application's services as modules and panels reach them: the settings store, the
// dialogs, the modules of the running graph, the room-correction engine, the translations
// and the quit request.
class ApplicationServices final : public AppServices
{
public:
    struct Hooks
    {
        std::function<bool()> createZyrEngine;
        std::function<void()> loadTranslations;
        std::function<void()> requestQuit;
    };

    ApplicationServices (AppSettings& settings, Dialogs& dialogs, Hooks hooks);

    juce::var getSetting (const juce::String& key, const juce::var& defaultValue) override;
    void setSetting (const juce::String& key, const juce::var& value) override;
    void saveSettingsIfNeeded() override;
    Dialogs& dialogs() override { return dialogSink; }
    bool createZyrEngine() override;
    juce::File settingsFolder() override;
    void loadTranslations() override;
    void requestQuit() override;

private:
    AppSettings& settings;
    Dialogs& dialogSink;
    Hooks hooks;
};
