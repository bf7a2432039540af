#pragma once

#include "SettingsFile.h"

#include <memory>

// The program's persistent settings: the user's file "Velmor Lumo+.settings" in
// Paths::settingsFolder(), written atomically 3000 ms after a change or at once by
// saveIfNeeded, and a common file of the same name in Paths::commonSettingsFolder() that is
// only ever read; the user file falls back to it for keys it does not hold. The two are
// never the same file.
//
// A user file that cannot be read is moved aside (with a message on standard error, and the
// application says so in its window) and the defaults are used, so nothing the user had is
// overwritten without a copy.
//
// Created and deleted on the message thread; keys may be read and written from any thread.
class AppSettings
{
public:
    static constexpr const char* fileName = "Velmor Lumo+.settings";
    static constexpr int saveDelayMs = 3000;

    AppSettings();
    AppSettings (const juce::File& userFile, const juce::File& commonFile);
    ~AppSettings();   // saves unsaved changes

    // The per-user store, where every key lives. Never null.
    SettingsFile* getUserSettings() noexcept { return user.get(); }

    // The common store is read-only: with returnUserIfReadOnly the user store is returned
    // instead (as for a common file that cannot be written).
    SettingsFile* getCommonSettings (bool returnUserIfReadOnly) noexcept;

    // Saves the user file when it has unsaved changes; false when that failed.
    bool saveIfNeeded();

    // True when the user file did not exist (or could not be read) at start.
    bool isFirstRun() const noexcept { return firstRun; }

    // The user file could not be read at open: where it was moved, or a File() when it could
    // not be moved (this run then saves nothing). The application tells the user once.
    struct ReadProblem
    {
        bool happened = false;
        juce::File movedTo;
    };

    const ReadProblem& getReadProblem() const noexcept { return readProblem; }

    // At every start "tidalstate" = false; on a first run also "eqbypass" 0, "nrbypass" 1,
    // "zyrbypass" 1, "shuffleMode" 0 and "enablepairing" false. Saved after the usual delay.
    void writeStartupValues();

    void setLaunchStatus (bool running);
    void setEnablePairing (bool enabled);
    void setLanguage (const juce::String& code);
    void setEnableZyr (bool enabled);
    void setZyrBypass (int bypassed);

    // Paired remotes, slots 0 to 3 ("remotename1" ... "remotename4"); other slots are
    // refused: the getter answers "" and the setters change nothing.
    juce::String getRemoteName (int slot);
    void setRemoteName (int slot, const juce::String& name);
    void setRemoteCode (int slot, int code);

    // "audioDeviceState" parsed, or null when it is empty or not XML.
    std::unique_ptr<juce::XmlElement> getAudioDeviceState();

private:
    void open (const juce::File& userFile, const juce::File& commonFile);

    std::unique_ptr<SettingsFile> common, user;
    ReadProblem readProblem;
    bool firstRun = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppSettings)
};
