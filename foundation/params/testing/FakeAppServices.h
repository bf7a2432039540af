#pragma once

#include "AppServices.h"

#include <map>
#include <mutex>
#include <vector>

// Dialogs that show nothing: every request is recorded with its callback, and a test
// answers it by calling the callback itself (or through the helpers below).
class FakeDialogs : public Dialogs
{
public:
    struct Alert        { juce::String title, message; std::function<void()> onClose; };
    struct Confirmation { juce::String title, message; std::function<void (bool)> onResult; };
    struct FileRequest  { juce::String title; juce::File start; juce::String patterns; bool save; std::function<void (const juce::File&)> onChosen; };
    struct MenuRequest  { juce::PopupMenu menu; std::function<void (int)> onResult; };
    struct SaveQuestion { juce::String title, message; std::function<void (SaveChoice)> onResult; };

    void showAlert (const juce::String& title, const juce::String& message, std::function<void()> onClose) override;
    void confirm (const juce::String& title, const juce::String& message, std::function<void (bool)> onResult) override;
    void chooseFileToOpen (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> onChosen) override;
    void chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> onChosen) override;
    void showMenu (const juce::PopupMenu& menu, std::function<void (int)> onResult) override;
    void askToSaveChanges (const juce::String& title, const juce::String& message, std::function<void (SaveChoice)> onResult) override;

    // Answer the oldest pending request of a kind and forget it; false when none is pending.
    bool closeAlert();
    bool answerConfirmation (bool ok);
    bool chooseFile (const juce::File& chosen);   // juce::File() cancels
    bool chooseMenuItem (int result);             // 0 dismisses
    bool answerSaveQuestion (SaveChoice choice);

    void clear();

    std::vector<Alert> alerts;
    std::vector<Confirmation> confirmations;
    std::vector<FileRequest> fileRequests;
    std::vector<MenuRequest> menus;
    std::vector<SaveQuestion> saveQuestions;
};

// Application services for tests: settings in memory, recording dialogs and a settings
// folder of the test's choosing. Installs
// itself as AppServices::get() for its lifetime.
class FakeAppServices : public AppServices
{
public:
    explicit FakeAppServices (juce::File settingsFolder = {});
    ~FakeAppServices() override;

    juce::var getSetting (const juce::String& key, const juce::var& defaultValue = {}) override;
    void setSetting (const juce::String& key, const juce::var& value) override;
    void saveSettingsIfNeeded() override;
    Dialogs& dialogs() override { return fakeDialogs; }
    bool createZyrEngine() override;
    juce::File settingsFolder() override { return folder; }
    void loadTranslations() override { ++translationLoads; }
    void requestQuit() override { ++quitRequests; }

    bool hasSetting (const juce::String& key) const;
    // Every key with its value as the settings file writes it (its text).
    std::map<juce::String, juce::String> settingsAsText() const;

    FakeDialogs fakeDialogs;
    juce::File folder;
    bool zyrEngineCreatable = true;   // what createZyrEngine answers
    int zyrEngineRequests = 0;
    int saveRequests = 0;
    int translationLoads = 0;
    int quitRequests = 0;

private:
    mutable std::mutex lock;
    std::map<juce::String, juce::var> settings;
};
