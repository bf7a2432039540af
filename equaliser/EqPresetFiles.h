#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class CParamSet;

// Reading and writing equaliser preset files (".lumo2": the ParamSet text of one parameter
// set as UTF-8) and the folders they live in.
namespace EqPresetFiles
{
    inline constexpr const char* extension = ".lumo2";
    inline constexpr const char* pattern = "*.lumo2";

    // A preset file larger than this is not a preset file.
    inline constexpr juce::int64 maxFileBytes = 1 << 20;

    // The text of a preset file's bytes: everything before the first zero byte, read as
    // UTF-8 (a leading byte-order mark is skipped) or, when the bytes are not valid UTF-8,
    // one character per byte (ISO 8859-1).
    juce::String decodeText (const void* data, size_t numBytes);

    // Parses ParamSet text into a new set that holds exactly numValues values; anything else
    // (not XML, a refused element, another number of values) gives null and an error text.
    std::unique_ptr<CParamSet> parse (const juce::String& text, int numValues, juce::String& error);

    // The text inside a processor state block (JUCE's binary XML: "VC2!", a 32-bit
    // little-endian text length of at least 1, the text), or an empty String when the block
    // is too short or its header is wrong.
    juce::String stateBlockText (const void* data, int sizeInBytes);

    enum class ReadStatus { ok, unreadable, invalid };

    struct ReadResult
    {
        ReadStatus status = ReadStatus::unreadable;
        std::unique_ptr<CParamSet> set;
        juce::String error;
    };

    // Reads one preset file of numValues values.
    ReadResult read (const juce::File& file, int numValues);

    // A set read from a preset file, in plain values, to make sets of their own from.
    struct PresetData
    {
        struct Value
        {
            int id = 0;
            juce::String nameLong, nameShort;
            juce::var value;
            double minimum = 0.0, maximum = 0.0, defaultValue = 0.0;
        };

        juce::String name, processorName, category;
        std::vector<Value> values;

        static PresetData of (const CParamSet& set);

        // A new set, owned by nobody, holding these values and names.
        std::unique_ptr<CParamSet> makeSet() const;
    };

    // One file of a preset folder as read: its status and, when that is ok, its preset.
    struct FolderEntry
    {
        juce::File file;
        ReadStatus status = ReadStatus::unreadable;
        PresetData preset;
    };
    using FolderContents = std::vector<FolderEntry>;

    // Every preset file below folder (listPresetFiles order) read as read() does. The
    // result is shared and never changes: a folder is parsed once and parsed again only
    // when the bytes of its files differ from the last time, so that each equaliser the
    // program makes does not parse the same files anew. Safe from any thread.
    std::shared_ptr<const FolderContents> readFolder (const juce::File& folder, int numValues);

    // Writes text as UTF-8 into a temporary file beside target and renames it over target,
    // so a failed write leaves the old file as it was.
    bool writeAtomically (const juce::File& target, const juce::String& text);

    // Every "*.lumo2" file below folder, subfolders included, the extension matched without
    // regard to case, in natural order of their paths inside folder (MenuPreset2 before
    // MenuPreset10), so that positions do not depend on the file system.
    juce::Array<juce::File> listPresetFiles (const juce::File& folder);

    // Where a save dialog's answer is written, and the preset name taken from it: the
    // extension is added unless the path already ends in ".lumo2"; the name is the file name
    // up to its last dot.
    struct SaveTarget
    {
        juce::File file;
        juce::String name;
    };
    SaveTarget saveTarget (const juce::File& chosen);

    // The file name without its extension (text up to the last dot).
    juce::String nameWithoutExtension (const juce::File& file);

    // The name of the menu-slot file of a preset slot: "MenuPreset" + (slot + 1) + ".lumo2".
    juce::String menuSlotFileName (int slot);

    // The factory presets as installed beside the program (read only).
    juce::File packagedFolder();

    // The user's own copy of the factory presets, where menu-slot files are written.
    juce::File userFolder();

    // The folder the presets are read from: the user's copy when it exists, else the
    // packaged presets.
    juce::File activeFolder();

    // Makes the user's copy when it does not exist yet and seeds it with the packaged
    // presets, so that writing one menu-slot file there does not hide the others.
    juce::Result ensureUserFolder();

    // Where "Save Preset As..." and "Load Preset From File" start.
    juce::File userPresetFolder();
}
