/*
 * Tests the path of an equaliser preset between bytes on disk and a processor's parameters:
 * decoding, XML parsing, folder reading with its cache, saving, and loading into the live set and
 * a menu slot. The PresetText tests call EqPresetFiles directly on strings and paths, while the
 * fixture tests build preset folders and run whole processors against them. Processors take
 * changes through Value objects, which notify through the message loop, so tests that compare
 * state or count notifications run the loop first. Problems in a preset folder are observed as
 * alerts collected by the fake dialogs.
 */
#include "EqTestSupport.h"

#include "EqPresetFiles.h"
#include "MessageLoop.h"
#include "ParameterTables.h"

using namespace EqTest;

namespace
{
// GoogleTest builds a new fixture for each test, so files and recorded alerts do not carry over.
// Processors are locals of the test bodies, so they are destroyed before services and home, which
// they may still use until then.
class PresetFileTest : public ::testing::Test
{
protected:
    ScopedHome home;
    FakeAppServices services;
};

// Passes the size explicitly, so bytes after an embedded NUL reach the decoder too.
juce::String decode (const std::string& bytes)
{
    return EqPresetFiles::decodeText (bytes.data(), bytes.size());
}

// Names the exact type held by a var. Comparing vars is not enough for this, because an int 0 and
// a double 0.0 compare equal.
juce::String typeName (const juce::var& v)
{
    if (v.isInt()) return "int";
    if (v.isInt64()) return "int64";
    if (v.isBool()) return "bool";
    if (v.isDouble()) return "double";
    if (v.isString()) return "string";
    return "?";
}
}

TEST (PresetText, DecodesUtf8WithLatin1Fallback)
{
    EXPECT_EQ (decode ("Bass \xc3\xbc"), juce::String (juce::CharPointer_UTF8 ("Bass \xc3\xbc")));
    EXPECT_EQ (decode ("Bass \xfc"), juce::String (juce::CharPointer_UTF8 ("Bass \xc3\xbc")));   // Latin-1
    // The length 5 keeps the NUL and "cd" in the std::string; the decoded text must end at the
    // NUL, giving "ab".
    EXPECT_EQ (decode (std::string ("ab\0cd", 5)), "ab");
    // A leading UTF-8 byte order mark is dropped, so the XML starts at its first tag.
    EXPECT_EQ (decode ("\xef\xbb\xbf<x/>"), "<x/>");
    EXPECT_EQ (decode (""), "");
}

TEST (PresetText, RefusesEverythingButTwentyFourReadableValues)
{
    const auto good = presetText ("Good");
    // Takes out the entry with Id 23, leaving 23 of 24. The text must match what presetText writes
    // exactly: without a match, replace returns the preset unchanged, it parses, and the "23
    // values" case fails.
    const auto without23 = good.replace ("<ParamValue><Id>23</Id><NameLong>PresetUpdate</NameLong><NameShort>PresetUpdate</NameShort><Value>0</Value><Type>int</Type></ParamValue>", "");
    const struct { const char* what; juce::String text; } bad[] = {
        { "empty", "" },
        { "not XML", "Flat" },
        { "no values", "<ParamSet><Name>x</Name></ParamSet>" },
        { "23 values", without23 },
        { "25 values", good.replace ("</ParamSet>", "<ParamValue><Id>24</Id><Value>0</Value><Type>int</Type></ParamValue></ParamSet>") },
        { "a bad type in the middle", good.replace ("<Value>1440</Value><Type>double</Type>", "<Value>1440</Value><Type>Double</Type>") },
        { "cut short", good.dropLastCharacters (40) },
        { "a value without Value", good.replace ("<Value>1440</Value>", "") },
    };
    for (const auto& b : bad)
    {
        // Declared inside the loop so that each case has to supply its own message; one left from
        // an earlier case cannot satisfy the check.
        juce::String error;
        EXPECT_EQ (EqPresetFiles::parse (b.text, 24, error), nullptr) << b.what;
        EXPECT_TRUE (error.isNotEmpty()) << b.what;
    }

    juce::String error;
    // The unmodified text must parse, which shows that the refusals above come from the edits and
    // not from the base text.
    const auto set = EqPresetFiles::parse (good, 24, error);
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->name, "Good");
    EXPECT_EQ (set->size(), 24);
}

TEST (PresetText, SaveTargets)
{
    // Only a lower-case .lumo2 counts as already present, so x.LUMO2 gets a second extension. The
    // preset name is the chosen file name without its last extension: a.b gives "a", but
    // v1.2.lumo2 gives "v1.2".
    const struct { const char* chosen; const char* file; const char* name; } cases[] = {
        { "/p/MyEQ", "/p/MyEQ.lumo2", "MyEQ" },
        { "/p/x.LUMO2", "/p/x.LUMO2.lumo2", "x" },
        { "/p/a.b", "/p/a.b.lumo2", "a" },
        { "/p/y.lumo2", "/p/y.lumo2", "y" },
        { "/p/v1.2.lumo2", "/p/v1.2.lumo2", "v1.2" },
    };
    for (const auto& c : cases)
    {
        const auto target = EqPresetFiles::saveTarget (juce::File (c.chosen));
        EXPECT_EQ (target.file.getFullPathName(), c.file);
        EXPECT_EQ (target.name, c.name);
    }
    // Slots count from 0 and file names from 1, so slot 15 maps to 16.
    EXPECT_EQ (EqPresetFiles::menuSlotFileName (15), "MenuPreset16.lumo2");
}

TEST_F (PresetFileTest, FactoryPresetsAreSixteenWellFormedSets)
{
    WexaMEQAudioProcessor processor;
    processor.loadFactoryPresets();
    const auto& presets = processor.getPresets();
    // An ASSERT, because the lines below index up to 15 and must not run on a shorter list.
    ASSERT_EQ (presets.size(), 16);
    EXPECT_TRUE (services.fakeDialogs.alerts.empty());
    EXPECT_EQ (presets[0]->name, "Flat");
    EXPECT_EQ (presets[15]->name, "Custom");

    juce::StringArray names;
    for (int i = 0; i < presets.size(); ++i)
    {
        const auto& preset = *presets[i];
        SCOPED_TRACE (preset.name.toStdString());
        // Duplicates are not added, so the final count of 16 proves that all names differ.
        names.addIfNotAlreadyThere (preset.name);
        EXPECT_EQ (preset.category, "EQ Presets");
        for (auto position : EqParam::everyPosition)
        {
            const auto& row = rowAt (eqParameterTable, position);
            const auto& value = *preset.at (position);
            EXPECT_EQ (value.nameLong, row.name);
            // The stored type must match the table's default as well; a double written as an int
            // would pass the range check below unnoticed.
            EXPECT_EQ (typeName (value.getValue()), typeName (row.defaultValue)) << row.name;
            if (EqParam::isBandParameter (position))
            {
                const double v = value.getValue();
                EXPECT_GE (v, (double) row.minimum) << row.name;
                EXPECT_LE (v, (double) row.maximum) << row.name;
            }
        }
        EXPECT_EQ ((int) preset.at (EqPosition::bypass)->getValue(), 0);
    }
    EXPECT_EQ (names.size(), 16);

    // The flat presets are flat.
    for (int i : { 0, 15 })
        for (int band = 0; band < 4; ++band)
            EXPECT_EQ ((double) presets[i]->at (EqParam::boost (band))->getValue(), 0.0);
}

TEST_F (PresetFileTest, FolderReadsGoodFilesInNameOrderAndReportsTheBrokenOne)
{
    const auto resources = home.root.getChildFile ("res");
    const auto folder = resources.getChildFile ("EQ Presets");
    // Written out of order on purpose. Plain text sorting would put 10 before 2, while the
    // expected order compares the numbers.
    writeBytes (folder.getChildFile ("MenuPreset10.lumo2"), presetText ("Ten"));
    writeBytes (folder.getChildFile ("MenuPreset2.lumo2"), presetText ("Two"));
    // Reading accepts the extension in upper case, unlike the choice of a save target.
    writeBytes (folder.getChildFile ("MenuPreset3.LUMO2"), presetText ("Three"));
    writeBytes (folder.getChildFile ("Sub/MenuPreset4.lumo2"), presetText ("Four"));
    writeBytes (folder.getChildFile ("MenuPreset5.lumo2"), "<ParamSet><Name>Broken");
    writeBytes (folder.getChildFile ("notes.txt"), "not a preset");
    home.useResources (resources);

    WexaMEQAudioProcessor processor;
    processor.loadFactoryPresets();
    juce::StringArray names;
    for (auto* p : processor.getPresets())
        names.add (p->name);
    // Files of the folder itself come first as 2, 3, 10, and the one in the subfolder follows
    // although its number 4 is below 10. The broken file leaves no gap, and notes.txt is passed
    // over without an alert.
    EXPECT_EQ (names.joinIntoString (","), "Two,Three,Ten,Four");
    // The Preset parameter's maximum follows the number of sets loaded, here 4 and not the 5
    // preset files found.
    EXPECT_EQ (live (processor, EqPosition::preset).maximum, 4.0);

    ASSERT_EQ (services.fakeDialogs.alerts.size(), 1u);
    EXPECT_EQ (services.fakeDialogs.alerts[0].title, "Error");
    EXPECT_EQ (services.fakeDialogs.alerts[0].message, "The selected file is not a valid Preset File: \nMenuPreset5.lumo2");

    // A second call does nothing.
    processor.loadFactoryPresets();
    EXPECT_EQ (processor.getPresets().size(), 4);
    EXPECT_EQ (services.fakeDialogs.alerts.size(), 1u);
}

TEST_F (PresetFileTest, FolderIsParsedOnceAndAgainWhenItsFilesChange)
{
    const auto resources = home.root.getChildFile ("res");
    const auto folder = resources.getChildFile ("EQ Presets");
    writeBytes (folder.getChildFile ("MenuPreset1.lumo2"), presetText ("One"));
    // The second argument ends up as the frequency of the first band, which is how the checks
    // below tell versions of this file apart.
    writeBytes (folder.getChildFile ("MenuPreset2.lumo2"), presetText ("Two", 100.0));
    home.useResources (resources);

    const auto first = EqPresetFiles::readFolder (folder, 24);
    // With no change on disk, a second read must give a result equal to the first.
    EXPECT_EQ (EqPresetFiles::readFolder (folder, 24), first);

    // Each processor has sets of its own, equal in every field to the file read alone.
    WexaMEQAudioProcessor a, b;
    a.loadFactoryPresets();
    b.loadFactoryPresets();
    ASSERT_EQ (a.getPresets().size(), 2);
    ASSERT_EQ (b.getPresets().size(), 2);
    // Read outside the folder path, to serve as the reference for the set that processor b
    // received.
    const auto alone = EqPresetFiles::read (folder.getChildFile ("MenuPreset2.lumo2"), 24);
    ASSERT_NE (alone.set, nullptr);
    const auto& made = *b.getPresets()[1];
    EXPECT_EQ (made.owner, &b);
    EXPECT_EQ (made.name, alone.set->name);
    EXPECT_EQ (made.processorName, alone.set->processorName);
    EXPECT_EQ (made.category, alone.set->category);
    EXPECT_EQ (varsOf (made), varsOf (*alone.set));
    for (auto i : EqParam::everyPosition)
    {
        // Types are compared separately, since varsOf equality would let an int pass for an equal
        // double.
        EXPECT_EQ (typeName (made.at (i)->getValue()), typeName (alone.set->at (i)->getValue()));
        EXPECT_EQ (made.at (i)->id, alone.set->at (i)->id);
        EXPECT_EQ (made.at (i)->nameLong, alone.set->at (i)->nameLong);
        EXPECT_EQ (made.at (i)->nameShort, alone.set->at (i)->nameShort);
        EXPECT_EQ (made.at (i)->minimum, alone.set->at (i)->minimum);
        EXPECT_EQ (made.at (i)->maximum, alone.set->at (i)->maximum);
        EXPECT_EQ (made.at (i)->defaultValue, alone.set->at (i)->defaultValue);
    }
    // Changing the set in a to 555 must leave b at 100, so processors cannot share the parsed sets
    // themselves.
    a.getPresets()[1]->at (EqParam::freq (0))->setValue (555.0);
    EXPECT_EQ ((double) b.getPresets()[1]->at (EqParam::freq (0))->getValue(), 100.0);

    // A file rewritten at once with as many bytes, a file added, a file removed.
    writeBytes (folder.getChildFile ("MenuPreset2.lumo2"), presetText ("Two", 200.0));
    const auto rewritten = EqPresetFiles::readFolder (folder, 24);
    EXPECT_NE (rewritten, first);
    // A new processor is needed at each step, because loadFactoryPresets does nothing when called
    // again on one that has already loaded.
    WexaMEQAudioProcessor c;
    c.loadFactoryPresets();
    ASSERT_EQ (c.getPresets().size(), 2);
    EXPECT_EQ ((double) c.getPresets()[1]->at (EqParam::freq (0))->getValue(), 200.0);

    writeBytes (folder.getChildFile ("MenuPreset3.lumo2"), "<ParamSet><Name>Broken");
    WexaMEQAudioProcessor d;
    d.loadFactoryPresets();
    // The broken third file costs one alert but does not keep the two good ones from loading.
    EXPECT_EQ (d.getPresets().size(), 2);
    ASSERT_EQ (services.fakeDialogs.alerts.size(), 1u);

    ASSERT_TRUE (folder.getChildFile ("MenuPreset1.lumo2").deleteFile());
    WexaMEQAudioProcessor e;
    e.loadFactoryPresets();
    ASSERT_EQ (e.getPresets().size(), 1);
    EXPECT_EQ (e.getPresets()[0]->name, "Two");
    // The broken file is still there, so loading into e reports it again: one alert from d and one
    // from e.
    EXPECT_EQ (services.fakeDialogs.alerts.size(), 2u);
}

TEST_F (PresetFileTest, NoPresetFolderGivesNoPresets)
{
    // The folder is never created. A missing folder counts as an empty list, not as an error, so
    // no alert appears and the maximum becomes 0.
    home.useResources (home.root.getChildFile ("nothing"));
    WexaMEQAudioProcessor processor;
    processor.loadFactoryPresets();
    EXPECT_EQ (processor.getPresets().size(), 0);
    EXPECT_EQ (live (processor, EqPosition::preset).maximum, 0.0);
    EXPECT_TRUE (services.fakeDialogs.alerts.empty());
}

TEST_F (PresetFileTest, NonAsciiNameSurvivesSaveAndLoad)
{
    WexaMEQAudioProcessor processor;
    // Combines a two-byte character, XML special characters and three-byte characters, so both the
    // encoding and the escaping have to work.
    const auto name = juce::String (juce::CharPointer_UTF8 ("B\xc3\xa4ss & <Tiefen> \xe4\xbd\x8e\xe9\x9f\xb3"));
    const auto file = home.documentsFolder().getChildFile ("mine.lumo2");
    live (processor, EqParam::freq (1)) = 640.0;
    ASSERT_TRUE (processor.savePresetFile (file, name).wasOk());
    // Saving also renames the live set and gives it the category, not just the file.
    EXPECT_EQ (processor.getParameterSet()->name, name);
    EXPECT_EQ (processor.getParameterSet()->category, "EQ Presets");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // Checks the raw bytes, because decodeText also accepts text that is not valid UTF-8 and a
    // load alone would not prove the encoding.
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()));
    EXPECT_FALSE (bytes.toString().contains ("<Tiefen>"));   // escaped in the file

    // A fresh processor, so the name and the 640 can only have come from the file.
    WexaMEQAudioProcessor other;
    EXPECT_EQ (other.loadPresetFile (file, 15), EqPresetFiles::ReadStatus::ok);
    EXPECT_EQ (other.getParameterSet()->name, name);
    EXPECT_EQ ((double) live (other, EqParam::freq (1)).getValue(), 640.0);

    // Nothing but the target is left in the folder.
    EXPECT_EQ (home.documentsFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST_F (PresetFileTest, InvalidFileLeavesTheLiveSettingsAlone)
{
    WexaMEQAudioProcessor processor;
    processor.loadFactoryPresets();
    live (processor, EqParam::freq (1)) = 777.0;
    live (processor, EqPosition::bypass) = 1;
    processor.getParameterSet()->name = "Live";
    // Value notifications arrive asynchronously. Running the loop first lets the edits above
    // settle, so the snapshots are not overtaken by late changes.
    MessageLoop::runFor (60);
    const auto before = varsOf (*processor.getParameterSet());
    const auto presetBefore = varsOf (*processor.getPresets()[15]);

    const auto broken = home.root.getChildFile ("broken.lumo2");
    const auto good = presetText ("Good", 99.0);
    // Three ways to be invalid: no XML at all, a type name in the wrong case, and 25 values where
    // 24 are required.
    for (const auto& text : { juce::String ("junk"), good.replace ("<Type>int</Type>", "<Type>Int</Type>"),
                              good.replace ("</ParamSet>", "<ParamValue><Value>1</Value><Type>int</Type></ParamValue></ParamSet>") })
    {
        writeBytes (broken, text);
        EXPECT_EQ (processor.loadPresetFile (broken, 15), EqPresetFiles::ReadStatus::invalid);
        // Gives any delayed effect of the failed load time to show before the comparison.
        MessageLoop::runFor (10);
        EXPECT_EQ (varsOf (*processor.getParameterSet()), before);
        EXPECT_EQ (varsOf (*processor.getPresets()[15]), presetBefore);
        EXPECT_EQ (processor.getParameterSet()->name, "Live");
    }
    // A file that cannot be opened has its own status, distinct from one that opens but does not
    // parse.
    EXPECT_EQ (processor.loadPresetFile (home.root.getChildFile ("missing.lumo2"), 15), EqPresetFiles::ReadStatus::unreadable);
    EXPECT_EQ (varsOf (*processor.getParameterSet()), before);
}

TEST_F (PresetFileTest, LoadedFileKeepsOnOffStateAndAnnouncesItsSlot)
{
    WexaMEQAudioProcessor processor;
    processor.loadFactoryPresets();
    live (processor, EqPosition::bypass) = 1;
    live (processor, EqPosition::preset) = 15;
    // Delivers the notifications queued by the two assignments before the listener is attached, so
    // that it counts only those from the load.
    MessageLoop::runFor (60);

    const auto text = presetText ("", 123.0);   // Bypass 0 in the file; an empty Name takes the file's name
    const auto file = home.root.getChildFile ("My Sound.v2.lumo2");
    writeBytes (file, text);

    struct Listener : juce::Value::Listener
    {
        int calls = 0;
        void valueChanged (juce::Value&) override { ++calls; }
    } listener;
    live (processor, EqPosition::preset).addListener (&listener);

    EXPECT_EQ (processor.loadPresetFile (file, 15), EqPresetFiles::ReadStatus::ok);
    MessageLoop::runFor (60);
    // The listener is a local declared after the processor and is destroyed first, so it must be
    // detached before the test ends.
    live (processor, EqPosition::preset).removeListener (&listener);

    // Setting a Value to what it already holds normally notifies nobody, so the load has to
    // announce the slot itself, and exactly once.
    EXPECT_EQ (listener.calls, 1);   // heard although Preset was 15 already
    EXPECT_EQ ((int) live (processor, EqPosition::preset).getValue(), 15);
    // The file says 0, but on/off belongs to the live state and stays at 1.
    EXPECT_TRUE ((bool) live (processor, EqPosition::bypass).getValue());
    EXPECT_EQ ((double) live (processor, EqParam::freq (0)).getValue(), 123.0);
    EXPECT_EQ (processor.getParameterSet()->name, "My Sound.v2");
    // Loading fills the slot in the preset list as well as the live set, including name and
    // category.
    const auto& slot = *processor.getPresets()[15];
    EXPECT_EQ (slot.name, "My Sound.v2");
    EXPECT_EQ ((double) slot.at (EqParam::freq (0))->getValue(), 123.0);
    EXPECT_EQ (slot.category, "EQ Presets");

    // Beyond the list: the live settings only.
    EXPECT_EQ (processor.loadPresetFile (file, 40), EqPresetFiles::ReadStatus::ok);
    // Index 40 has no slot, so Preset keeps 15 and does not move to 40.
    EXPECT_EQ ((int) live (processor, EqPosition::preset).getValue(), 15);
}

TEST_F (PresetFileTest, MenuSlotFileSeedsTheUsersFolderAndNeverWritesTheResources)
{
    const auto resources = juce::File (VELMOR_SOURCE_DIR).getChildFile ("resources/EQ Presets");
    // Counted recursively before any write, for comparison after the slot has been saved.
    const auto packagedBefore = resources.findChildFiles (juce::File::findFiles, true, "*").size();

    WexaMEQAudioProcessor processor;
    processor.loadFactoryPresets();
    live (processor, EqParam::freq (0)) = 55.0;
    live (processor, EqPosition::preset) = 15;
    processor.getParameterSet()->name = "Late Night";
    ASSERT_TRUE (processor.writeMenuSlotFile (15).wasOk());

    const auto user = home.dataFolder().getChildFile ("EQ Presets");
    // One slot was written, yet 16 files exist: the other 15 are put in the user's folder too, so
    // that it holds a complete list.
    EXPECT_EQ (EqPresetFiles::listPresetFiles (user).size(), 16);
    EXPECT_EQ (resources.findChildFiles (juce::File::findFiles, true, "*").size(), packagedBefore);

    // A new processor must now read the user's folder: slot 15 carries the saved name and 55,
    // while slot 0 is still the factory "Flat".
    WexaMEQAudioProcessor next;
    next.loadFactoryPresets();
    ASSERT_EQ (next.getPresets().size(), 16);
    EXPECT_EQ (next.getPresets()[0]->name, "Flat");
    EXPECT_EQ (next.getPresets()[15]->name, "Late Night");
    EXPECT_EQ ((double) next.getPresets()[15]->at (EqParam::freq (0))->getValue(), 55.0);

    // A second write replaces only that file.
    processor.getParameterSet()->name = "Later";
    ASSERT_TRUE (processor.writeMenuSlotFile (15).wasOk());
    // Still 16, so the new name went into the existing file for slot 15 and did not create
    // another.
    EXPECT_EQ (EqPresetFiles::listPresetFiles (user).size(), 16);
}
