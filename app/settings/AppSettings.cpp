/*
 * Opens a read-only common store and a writable user store, then links them so that a key absent
 * from the user store is looked up in the common one. Opening also settles whether this is a first
 * run, which writeStartupValues later uses to decide how many defaults to write. The setters go to
 * the user store alone, and its delayed save puts them on disk.
 */
#include "AppSettings.h"

#include "Log.h"
#include "ParamText.h"
#include "Paths.h"
#include "SettingsKeys.h"

#include <cstdlib>

namespace
{
    void report (const juce::String& line)
    {
        velmor::logLine ("Velmor Lumo+: %s", line.toRawUTF8());
    }

    juce::File resolved (const juce::File& f)
    {
        // Following symbolic links lets two different paths to one file compare equal. realpath
        // fails for a file that does not exist, and the path is then compared as given; on success
        // it allocates the buffer freed below.
        char* real = ::realpath (f.getFullPathName().toRawUTF8(), nullptr);

        if (real == nullptr)
            return f;

        juce::File result (juce::String::fromUTF8 (real));
        std::free (real);
        return result;
    }

    bool validSlot (int slot) noexcept { return slot >= 0 && slot < 4; }

    juce::String slotKey (const char* prefix, int slot)
    {
        // Slots count from 0 but keys from 1, so slot 2 with the prefix "remotename" gives
        // "remotename3".
        return prefix + juce::String (slot + 1);
    }
}

AppSettings::AppSettings()
{
    open (Paths::settingsFolder().getChildFile (fileName), Paths::commonSettingsFolder().getChildFile (fileName));
}

AppSettings::AppSettings (const juce::File& userFile, const juce::File& commonFile)
{
    open (userFile, commonFile);
}

AppSettings::~AppSettings()
{
    // The user store goes first because it holds a plain pointer to the common store as its
    // fallback.
    user.reset();   // saves unsaved changes
    common.reset();
}

void AppSettings::open (const juce::File& userFile, const juce::File& commonFile)
{
    const bool sameFile = commonFile == juce::File() || resolved (commonFile) == resolved (userFile);
    // An empty File makes a store that loads as empty without an error, so the fallback link below
    // needs no special case.
    common = std::make_unique<SettingsFile> (sameFile ? juce::File() : commonFile, false, 0);

    if (auto result = common->reload(); result.failed())
        report ("the common settings file \"" + commonFile.getFullPathName() + "\" is ignored: "
                + result.getErrorMessage() + ".");

    // Must be read before anything can create or move the file.
    firstRun = ! userFile.exists();
    user = std::make_unique<SettingsFile> (userFile, true, saveDelayMs);

    if (auto result = user->reload(); result.failed())
    {
        const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
        // A second failure within the same second gets a different name, so an earlier copy is not
        // replaced.
        const auto aside = userFile.getSiblingFile (userFile.getFileName() + ".unreadable-" + stamp).getNonexistentSibling();

        readProblem.happened = true;

        if (userFile.moveFileTo (aside))
        {
            readProblem.movedTo = aside;
            report ("the settings file \"" + userFile.getFullPathName() + "\" could not be read ("
                    + result.getErrorMessage() + "); it was moved to \"" + aside.getFullPathName()
                    + "\" and the default settings are used.");
        }
        else
        {
            // Keep the file as it is: this run's settings stay in memory only.
            report ("the settings file \"" + userFile.getFullPathName() + "\" could not be read ("
                    + result.getErrorMessage() + ") nor moved aside; the default settings are used "
                    "and will not be saved.");
            // The store being replaced has no unsaved changes after its failed reload, so its
            // destructor leaves the unreadable file alone. The new one is read-only, so its saves
            // return false.
            user = std::make_unique<SettingsFile> (userFile, false, 0);
        }

        firstRun = true;
    }

    // Comes last because the user store may have been replaced above.
    user->setFallbackPropertySet (common.get());
}

SettingsFile* AppSettings::getCommonSettings (bool returnUserIfReadOnly) noexcept
{
    return returnUserIfReadOnly ? user.get() : common.get();
}

bool AppSettings::saveIfNeeded()
{
    return user->saveIfNeeded();
}

void AppSettings::writeStartupValues()
{
    // PropertySet reports a change only when the text differs, so storing the same value again
    // schedules no save.
    user->setValue (SettingsKeys::tidalstate, false);

    // Users pick outputs in the desktop's sound settings, which the program follows until
    // told otherwise; a stored choice stays.
    if (! user->containsKey (SettingsKeys::devicefollowsystem))
        user->setValue (SettingsKeys::devicefollowsystem, true);

    if (! firstRun)
        return;

    user->setValue (SettingsKeys::eqbypass, 0);
    user->setValue (SettingsKeys::nrbypass, 1);
    setZyrBypass (1);
    user->setValue (SettingsKeys::shuffleMode, 0);
    setEnablePairing (false);
}

// These setters only change memory and start the save delay; a caller that needs the value on disk
// at once must also call saveIfNeeded.
void AppSettings::setLaunchStatus (bool running)           { user->setValue (SettingsKeys::launchStatus, running); }
void AppSettings::setEnablePairing (bool enabled)          { user->setValue (SettingsKeys::enablepairing, enabled); }
void AppSettings::setLanguage (const juce::String& code)   { user->setValue (SettingsKeys::language, code); }
void AppSettings::setEnableZyr (bool enabled)              { user->setValue (SettingsKeys::enablezyr, enabled); }
void AppSettings::setZyrBypass (int bypassed)              { user->setValue (SettingsKeys::zyrbypass, bypassed); }

juce::String AppSettings::getRemoteName (int slot)
{
    return validSlot (slot) ? user->getValue (slotKey (SettingsKeys::remotenamePrefix, slot)) : juce::String();
}

void AppSettings::setRemoteName (int slot, const juce::String& name)
{
    if (validSlot (slot))
        user->setValue (slotKey (SettingsKeys::remotenamePrefix, slot), name);
}

void AppSettings::setRemoteCode (int slot, int code)
{
    if (validSlot (slot))
        user->setValue (slotKey (SettingsKeys::remotecodePrefix, slot), code);
}

std::unique_ptr<juce::XmlElement> AppSettings::getAudioDeviceState()
{
    const auto text = user->getValue (SettingsKeys::audioDeviceState);
    return text.isEmpty() ? nullptr : ParamText::parseXml (text, true);
}
