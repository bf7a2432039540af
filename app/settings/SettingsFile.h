#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

// One properties file: keys and text values in memory (juce::PropertySet, so every read
// and write takes the set's own lock and any thread may use it), kept in JUCE's XML
// properties format (root "PROPERTIES", one "VALUE" element with "name" and "val" per key).
//
// A writable file saves itself saveDelayMs after the last change, on the message thread,
// and when it is deleted; a save writes a temporary file beside it and renames it over the
// old one, so a crash never leaves half a file. A read-only file is never written.
class SettingsFile : public juce::PropertySet,
                     private juce::Timer
{
public:
    SettingsFile (juce::File file, bool writable, int saveDelayMs);
    ~SettingsFile() override;

    // Replaces the contents with the file's. A missing file gives an empty store and
    // succeeds; a file that exists but is not a properties file leaves the store empty
    // and returns the reason.
    juce::Result reload();

    // Writes the file now; fails for a read-only store or when the file cannot be written.
    bool save();
    // Saves when there are unsaved changes; true when nothing needed saving.
    bool saveIfNeeded();
    bool needsToBeSaved() const noexcept { return changed.load(); }

    const juce::File& getFile() const noexcept { return file; }
    bool isWritable() const noexcept { return writable; }

private:
    void propertyChanged() override;
    void timerCallback() override;

    const juce::File file;
    const bool writable;
    const int saveDelayMs;
    std::atomic<bool> changed { false };
    juce::CriticalSection saveLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
