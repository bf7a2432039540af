/*
 * Turns preset files into parameter sets and back, and decides which folder they live in. Bytes
 * pass through readBytes, decodeText and parse, and a failure at one stage travels on as a status
 * and an error text instead of stopping the rest. readFolder keeps the last folder it parsed in a
 * cache shared by its callers, holding plain PresetData from which each caller makes sets of its
 * own. Writing goes through a temporary file, and the user's folder is filled under another name
 * before it takes its place, because activeFolder prefers that folder as soon as it exists.
 */
#include "EqPresetFiles.h"

#include "CParamSet.h"
#include "Paths.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace EqPresetFiles
{
// The bytes EF BB BF 41 00 42 give "A": the text ends at the zero, which leaves four bytes, and
// the mark takes three of them. The single byte E9 is not valid UTF-8, so it becomes the one
// character U+00E9.
juce::String decodeText (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const unsigned char*> (data);
    size_t length = 0;
    while (length < numBytes && bytes[length] != 0)
        ++length;

    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    {
        bytes += 3;
        length -= 3;
    }

    auto* chars = reinterpret_cast<const char*> (bytes);
    if (juce::CharPointer_UTF8::isValidString (chars, (int) length))
        return juce::String::fromUTF8 (chars, (int) length);

    // One element more than the text, left at 0, because CharPointer_UTF32 carries no length and
    // the String is read up to a terminator.
    std::vector<juce::juce_wchar> latin1 (length + 1, 0);
    for (size_t i = 0; i < length; ++i)
        latin1[i] = (juce::juce_wchar) bytes[i];
    return juce::String (juce::CharPointer_UTF32 (latin1.data()));
}

// On success error is left as it came in, so callers tell the outcome from the returned pointer.
std::unique_ptr<CParamSet> parse (const juce::String& text, int numValues, juce::String& error)
{
    // A set of numValues placeholders takes a text of exactly that many values, all or
    // nothing.
    auto set = std::make_unique<CParamSet>();
    for (int i = 0; i < numValues; ++i)
        set->values.add (new CParamValue (i, 0.0, 0.0, 0.0, {}, {}));

    if (! set->readXml (text).ok())
    {
        error = "not a parameter set of " + juce::String (numValues) + " readable values";
        return {};
    }
    // A value that is still void after readXml counts as missing, and one such gap refuses the
    // whole text, so callers can read every value of a returned set.
    for (auto* value : set->values)
    {
        if (value->getValue().isVoid())
        {
            error = "value " + juce::String (value->id) + " has no Value";
            return {};
        }
    }
    return set;
}

juce::String stateBlockText (const void* data, int sizeInBytes)
{
    // The size is tested before memcmp touches the data, and a block of exactly 8 bytes is refused
    // because it is all header and no text.
    if (data == nullptr || sizeInBytes <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    // Read as a signed number, so a stored length of 0x80000000 or more turns negative on the
    // usual platforms and is refused below with 0.
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length < 1)
        return {};
    // The stored length is capped by what the block really holds: a length of 500 in a block of
    // 108 bytes reads 100.
    return decodeText (bytes + 8, (size_t) std::min (length, sizeInBytes - 8));
}

namespace
{
    // A preset file's bytes as read() takes them; a file is parsed again only when these
    // differ. Plain values only: the cache lives until the program's static objects go, after
    // JUCE's leak counters.
    struct FileBytes
    {
        juce::String path;
        ReadStatus status = ReadStatus::unreadable;   // ok: bytes holds the whole file
        juce::String error;
        std::string bytes;

        // Status and error take part too, so a file that becomes readable, or fails in another
        // way, makes the folder count as changed even when bytes is empty both times.
        bool operator== (const FileBytes& other) const
        {
            return path == other.path && status == other.status && error == other.error && bytes == other.bytes;
        }
    };

    // The status starts as unreadable, becomes invalid once the file is open and ok once its bytes
    // are in, so an early return carries the stage that was reached.
    FileBytes readBytes (const juce::File& file)
    {
        FileBytes result;
        result.path = file.getFullPathName();
        juce::FileInputStream in (file);
        if (! in.openedOk())
        {
            result.error = in.getStatus().getErrorMessage();
            return result;
        }

        result.status = ReadStatus::invalid;
        // Checked before reading, so that a huge file is not pulled into memory. A file of exactly
        // 1048576 bytes still passes.
        if (in.getTotalLength() > maxFileBytes)
        {
            result.error = "larger than a preset file can be";
            return result;
        }

        juce::MemoryBlock bytes;
        in.readIntoMemoryBlock (bytes);
        result.bytes.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
        result.status = ReadStatus::ok;
        return result;
    }

    // Kept apart from readBytes so that readFolder can compare bytes before it pays for parsing. A
    // file that failed to read passes its status and error through unparsed.
    ReadResult parseBytes (const FileBytes& file, int numValues)
    {
        ReadResult result;
        result.status = file.status;
        result.error = file.error;
        if (file.status != ReadStatus::ok)
            return result;

        result.status = ReadStatus::invalid;
        result.set = parse (decodeText (file.bytes.data(), file.bytes.size()), numValues, result.error);
        if (result.set != nullptr)
            result.status = ReadStatus::ok;
        return result;
    }

    // The last folder read, and only that one: another folder or another numValues replaces it. A
    // null contents means that nothing has been cached yet, while an empty folder has contents
    // without entries.
    struct CachedFolder
    {
        juce::String folder;
        int numValues = 0;
        std::vector<FileBytes> files;
        std::shared_ptr<const FolderContents> contents;
    };
}

// Does not use the folder cache; the caller alone owns the set in the result.
ReadResult read (const juce::File& file, int numValues)
{
    return parseBytes (readBytes (file), numValues);
}

// Files are read on every call, and the stored result is returned only if folder, numValues and
// all bytes match. The comparison goes position by position, so it relies on the fixed order of
// listPresetFiles.
std::shared_ptr<const FolderContents> readFolder (const juce::File& folder, int numValues)
{
    // Reading the bytes is cheap; parsing them is what is worth keeping.
    const auto list = listPresetFiles (folder);
    std::vector<FileBytes> files;
    files.reserve ((size_t) list.size());
    for (const auto& file : list)
        files.push_back (readBytes (file));

    static std::mutex lock;
    static CachedFolder cached;
    {
        // Held for the comparison only, so a thread that parses does not hold up others. Two
        // threads may then parse the same folder at once; each returns its own result and the
        // later one stays in the cache.
        std::lock_guard<std::mutex> guard (lock);
        if (cached.contents != nullptr && cached.folder == folder.getFullPathName() && cached.numValues == numValues
            && cached.files == files)
            return cached.contents;
    }

    auto contents = std::make_shared<FolderContents>();
    contents->reserve (files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto result = parseBytes (files[i], numValues);
        // An entry is added whatever the status, so entry i belongs to file i of the list and
        // callers can report the broken ones.
        contents->push_back ({ list[(int) i], result.status, {} });
        // Copies the set into plain values; the set itself goes with result, so no CParamSet stays
        // alive in the static cache.
        if (result.set != nullptr)
            contents->back().preset = PresetData::of (*result.set);
    }

    std::lock_guard<std::mutex> guard (lock);
    // files is moved from here, so this has to come after the parsing loop. Callers that hold the
    // previous contents keep them through their shared_ptr.
    cached = { folder.getFullPathName(), numValues, std::move (files), contents };
    return contents;
}

PresetData PresetData::of (const CParamSet& set)
{
    PresetData data { set.name, set.processorName, set.category, {} };
    data.values.reserve ((size_t) set.size());
    // The braces fill Value in the order of its declaration, with the current value before the
    // range; the CParamValue constructor in makeSet takes the range first.
    for (const auto* value : set.values)
        data.values.push_back ({ value->id, value->nameLong, value->nameShort, value->getValue(),
                                 value->minimum, value->maximum, value->defaultValue });
    return data;
}

std::unique_ptr<CParamSet> PresetData::makeSet() const
{
    auto set = std::make_unique<CParamSet>();
    for (const auto& value : values)
    {
        auto* made = set->values.add (new CParamValue (value.id, value.minimum, value.maximum, value.defaultValue,
                                                       value.nameLong, value.nameShort));
        // The constructor receives only the range, default and names, so the current value is set
        // separately.
        made->setValue (value.value);
    }
    set->name = name;
    set->processorName = processorName;
    set->category = category;
    return set;
}

// Creates missing parent folders first. On an early return the TemporaryFile destructor removes
// the partial file, and target has not been touched.
bool writeAtomically (const juce::File& target, const juce::String& text)
{
    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;

    // This block closes the stream before the rename, since Windows does not replace a file from
    // one that is still open.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;
        const auto utf8 = text.toRawUTF8();
        if (! out.write (utf8, std::strlen (utf8)))
            return false;
        // Flushed before the status is read, because a full disk may show only when buffered bytes
        // go out.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

juce::Array<juce::File> listPresetFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;
    if (! folder.isDirectory())
        return files;

    // Takes every file and tests the extension itself, as wildcard matching depends on the
    // platform in its treatment of case. Linked folders are followed, but not round in circles.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        if (file.getFileExtension().equalsIgnoreCase (extension))
            files.add (file);

    std::sort (files.begin(), files.end(), [&folder] (const juce::File& a, const juce::File& b)
    {
        const auto pathA = a.getRelativePathFrom (folder);
        const auto pathB = b.getRelativePathFrom (folder);
        const int natural = pathA.compareNatural (pathB);
        // Where natural order ranks two different paths as equal, the plain comparison decides;
        // std::sort would otherwise leave them in an unspecified order.
        return natural != 0 ? natural < 0 : pathA.compare (pathB) < 0;
    });
    return files;
}

// "Warm.v2.lumo2" gives "Warm.v2", and a name without a dot comes back whole.
juce::String nameWithoutExtension (const juce::File& file)
{
    const auto fileName = file.getFileName();
    const int dot = fileName.lastIndexOfChar ('.');
    return dot < 0 ? fileName : fileName.substring (0, dot);
}

// Choosing "Warm" gives the file "Warm.lumo2" and the name "Warm"; choosing "Warm.lumo2" gives the
// same pair.
SaveTarget saveTarget (const juce::File& chosen)
{
    const auto path = chosen.getFullPathName();
    SaveTarget target;
    target.name = nameWithoutExtension (chosen);
    target.file = path.endsWith (extension) ? chosen : juce::File (path + extension);
    return target;
}

// Slots count from 0 and file names from 1, so slot 0 is "MenuPreset1.lumo2".
juce::String menuSlotFileName (int slot)
{
    return "MenuPreset" + juce::String (slot + 1) + extension;
}

juce::File packagedFolder()
{
    return Paths::resourcesFolder().getChildFile ("EQ Presets");
}

juce::File userFolder()
{
    return Paths::dataFolder().getChildFile ("EQ Presets");
}

// Asks the disk on each call, so the answer changes once ensureUserFolder has succeeded. The
// user's folder wins by existing, even when it is empty.
juce::File activeFolder()
{
    const auto user = userFolder();
    return user.isDirectory() ? user : packagedFolder();
}

juce::Result ensureUserFolder()
{
    const auto user = userFolder();
    if (user.isDirectory())
        return juce::Result::ok();

    // Seed a hidden folder first and rename it, so that a half-seeded folder never becomes
    // the active one.
    const auto seed = user.getSiblingFile ("." + user.getFileName() + ".seeding");
    // Clears what an interrupted earlier run may have left, so that no stale files are renamed
    // into place with the new ones.
    seed.deleteRecursively();
    if (auto made = seed.createDirectory(); made.failed())
        return made;

    const auto packaged = packagedFolder();
    for (const auto& file : listPresetFiles (packaged))
    {
        // The relative path keeps subfolders as they are in the packaged folder.
        const auto copy = seed.getChildFile (file.getRelativePathFrom (packaged));
        if (! copy.getParentDirectory().createDirectory().wasOk() || ! file.copyFileTo (copy))
        {
            seed.deleteRecursively();
            return juce::Result::fail ("Cannot copy " + file.getFullPathName() + " to " + copy.getFullPathName());
        }
    }

    if (! seed.moveFileTo (user))
    {
        seed.deleteRecursively();
        return juce::Result::fail ("Cannot create " + user.getFullPathName());
    }
    return juce::Result::ok();
}

// Only names the folder; writeAtomically creates it when the first file is saved there.
juce::File userPresetFolder()
{
    return Paths::documentsFolder().getChildFile ("Tavik Studio").getChildFile ("User EQ Presets");
}
}
