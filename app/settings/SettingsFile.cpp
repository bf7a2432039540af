/*
 * Loads a properties file into a PropertySet and writes it back by way of a temporary file. A
 * change sets a flag and restarts a timer; the timer, the destructor or a direct call then saves
 * if the flag is set. One lock guards the values and another keeps saves from overlapping, so disk
 * work does not hold up readers.
 */
#include "SettingsFile.h"

#include "ParamText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    // Flushes a written file's data to the disk before it replaces the old one.
    bool syncToDisk (const juce::File& f)
    {
        // Without this flush, the rename could reach the disk before the data, and a power cut
        // could leave an empty or partial file under the real name.
        const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        const bool ok = ::fsync (fd) == 0;
        ::close (fd);
        return ok;
    }
}

// Reads nothing yet: the store stays empty until reload. Passing false makes key names
// case-sensitive.
SettingsFile::SettingsFile (juce::File f, bool canWrite, int delayMs)
    : juce::PropertySet (false), file (std::move (f)), writable (canWrite), saveDelayMs (delayMs)
{
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    saveIfNeeded();
}

juce::Result SettingsFile::reload()
{
    juce::StringPairArray loaded;
    auto result = juce::Result::ok();

    if (file.exists())
    {
        std::unique_ptr<juce::XmlElement> root;

        if (file.isDirectory())
            result = juce::Result::fail ("it is a folder");
        else if (file.getSize() > maxFileBytes)
            result = juce::Result::fail ("it is larger than any settings file");
        else if (juce::FileInputStream in (file); ! in.openedOk())
            result = juce::Result::fail (in.getStatus().getErrorMessage());
        else if ((root = ParamText::parseXml (in.readEntireStreamAsString(), true)) == nullptr)
            result = juce::Result::fail ("it is not a complete XML document");
        else if (! root->getTagName().equalsIgnoreCase ("PROPERTIES"))
            result = juce::Result::fail ("it is not a properties file");

        if (result.wasOk())
        {
            for (auto* element : root->getChildIterator())
            {
                if (element->isTextElement() || ! element->getTagName().equalsIgnoreCase ("VALUE"))
                    continue;

                const auto name = element->getStringAttribute ("name");

                if (name.isEmpty())
                    continue;

                // Older files keep a value that is itself XML as a child element.
                const auto* child = element->getFirstChildElement();
                // A repeated name replaces the earlier value, and a missing "val" loads as an
                // empty string.
                loaded.set (name, child != nullptr && ! child->isTextElement()
                                      ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                      : element->getStringAttribute ("val"));
            }
        }
    }

    {
        // Assigning the whole array bypasses propertyChanged, so loading starts no save timer.
        const juce::ScopedLock sl (getLock());
        getAllProperties() = loaded;
    }

    // Cleared after a failed load too; otherwise the destructor would write the empty store over
    // the unreadable file.
    changed = false;
    return result;
}

bool SettingsFile::save()
{
    if (! writable || file == juce::File())
        return false;

    const juce::ScopedLock writing (saveLock);

    // Values are written as attributes, so every value - ParamSet text included - reads
    // back exactly as it was stored.
    juce::XmlElement root ("PROPERTIES");
    {
        const juce::ScopedLock sl (getLock());
        const auto& all = getAllProperties();

        for (int k = 0; k < all.size(); ++k)
        {
            auto* element = root.createNewChildElement ("VALUE");
            element->setAttribute ("name", all.getAllKeys()[k]);
            element->setAttribute ("val", all.getAllValues()[k]);
        }

        // Cleared under the same lock as the copy, so a value set while the file is being written
        // raises the flag again and is not lost.
        changed = false;
    }

    if (! file.getParentDirectory().createDirectory())
    {
        changed = true;
        return false;
    }

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    bool written = false;
    {
        // The inner block closes the stream before the file is synced and renamed.
        juce::FileOutputStream out (temporary.getFile());

        if (out.openedOk())
        {
            // The file may hold passwords: readable by its owner only.
            ::chmod (temporary.getFile().getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
            root.writeTo (out);
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    // The old file is replaced only after the write and the sync have both succeeded.
    if (written && syncToDisk (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary())
        return true;

    // No new timer starts here; the next change, direct save or destructor tries again.
    changed = true;
    return false;
}

bool SettingsFile::saveIfNeeded()
{
    return ! changed.load() || save();
}

void SettingsFile::propertyChanged()
{
    changed = true;

    // Each change restarts the delay: with 3000 ms, changes at 0 and 2000 ms give one save at
    // about 5000 ms.
    if (writable && saveDelayMs > 0)
        startTimer (saveDelayMs);
}

void SettingsFile::timerCallback()
{
    // JUCE timers repeat, so this makes it fire once. Stopping before the save keeps a timer
    // started by a change during the save.
    stopTimer();
    saveIfNeeded();
}
