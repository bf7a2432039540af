/*
 * Checks the preset menu's model and the editor's preset handling from the user's choice to the
 * files and live values that result. The fixture gives each test its own home folder and fake
 * dialogs, which record a request and wait until the test answers it. A test therefore first calls
 * the editor, then looks at the recorded request, then answers it and checks the outcome. An empty
 * file or menu result 0 stands for a cancelled dialog.
 */
#include "EqTestSupport.h"

#include "EqPresetFiles.h"
#include "MessageLoop.h"
#include "PresetMenu.h"
#include "WexaMEQAudioProcessorEditor.h"

using namespace EqTest;

namespace
{
// Keeps the order of the items, so a comparison checks their order as well as their ids.
std::vector<int> ids (const std::vector<PresetMenu::Item>& items)
{
    std::vector<int> result;
    for (const auto& item : items)
        result.push_back (item.itemId);
    return result;
}

// The members are built in order of declaration: the private home must exist before the services
// and the processor that may look into it, and it is removed last. The editor refers to the
// processor, so TearDown deletes it while the processor is still there.
class EditorTest : public ::testing::Test
{
protected:
    ScopedHome home;
    FakeAppServices services;
    FakeDialogs& dialogs = services.fakeDialogs;
    WexaMEQAudioProcessor processor;
    std::unique_ptr<WexaMEQAudioProcessorEditor> editor;

    void SetUp() override
    {
        processor.loadFactoryPresets();
        // createEditor hands over ownership as a base-class pointer; the cast gives back the
        // concrete editor the tests call.
        editor.reset (static_cast<WexaMEQAudioProcessorEditor*> (processor.createEditor()));
    }

    void TearDown() override { editor.reset(); }
};
}

TEST (PresetMenuModel, UncategorisedFirstThenCategoriesInOrderOfAppearance)
{
    const auto model = PresetMenu::buildModel ({ { "p0", "" }, { "p1", "A" }, { "p2", "B" }, { "p3", "A" }, { "p4", "" } });
    // An id is 4 plus the preset's place in the input, not in the menu: p0 and p4 get 4 and 8,
    // while p1 and p3 get 5 and 7 in category A.
    EXPECT_EQ (ids (model.uncategorised), (std::vector<int> { 4, 8 }));
    ASSERT_EQ (model.categories.size(), 2u);
    EXPECT_EQ (model.categories[0].name, "A");
    EXPECT_EQ (ids (model.categories[0].items), (std::vector<int> { 5, 7 }));
    EXPECT_EQ (model.categories[1].name, "B");
    EXPECT_EQ (ids (model.categories[1].items), (std::vector<int> { 6 }));

    // Categories are told apart by case, so "Rock" and "rock" stay two.
    const auto cased = PresetMenu::buildModel ({ { "x", "Rock" }, { "y", "rock" } });
    EXPECT_EQ (cased.categories.size(), 2u);
}

TEST (PresetMenuModel, MenuHoldsTheFixedItemsAndTheLoadSubmenu)
{
    const auto model = PresetMenu::buildModel ({ { "Flat", "" }, { "Rock", "EQ Presets" } });
    auto describe = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray lines;
        // The iterator also goes into submenus, so their items follow directly after the heading
        // that opens them.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            lines.add (juce::String (item.itemID) + ":" + item.text + (item.isEnabled ? "" : "(off)")
                       + (item.subMenu != nullptr ? ">" : ""));
        }
        return lines.joinIntoString ("|");
    };
    // Headings carry id 0, which no choice acts on, and the presets count on from 4 across
    // submenus.
    EXPECT_EQ (describe (PresetMenu::makeMenu (model, true, nullptr)),
               "1:Save Preset(off)|2:Save Preset As...|3:Load Preset From File|0:Load Preset>|4:Flat|0:EQ Presets>|5:Rock");
    // Without presets the whole "Load Preset" submenu is left out.
    EXPECT_EQ (describe (PresetMenu::makeMenu ({}, false, nullptr)),
               "1:Save Preset(off)|2:Save Preset As...|3:Load Preset From File");
}

TEST_F (EditorTest, MenuChoiceLoadsThatPreset)
{
    editor->showPresetMenu();
    ASSERT_EQ (dialogs.menus.size(), 1u);
    ASSERT_TRUE (dialogs.chooseMenuItem (PresetMenu::firstPresetItemId + 12));
    EXPECT_EQ ((int) live (processor, EqPosition::preset).getValue(), 12);
    EXPECT_EQ (processor.getParameterSet()->name, processor.getPresets()[12]->name);

    // A dismissed menu and a menu answered after the editor is gone do nothing.
    editor->showPresetMenu();
    ASSERT_TRUE (dialogs.chooseMenuItem (0));
    editor->showPresetMenu();
    // Answered menus leave the list, so just the newest one is waiting.
    ASSERT_EQ (dialogs.menus.size(), 1u);
    // The callback is taken out so that it can be called after the editor has been deleted, as a
    // late answer would be.
    auto answer = std::move (dialogs.menus.back().onResult);
    dialogs.menus.clear();
    editor.reset();
    // This would load preset 3 if the callback still acted; the value stays at 12 from the first
    // choice.
    answer (PresetMenu::firstPresetItemId + 3);
    EXPECT_EQ ((int) live (processor, EqPosition::preset).getValue(), 12);
}

TEST_F (EditorTest, SaveAsCreatesTheFolderAndWritesTheChosenFile)
{
    const auto folder = home.documentsFolder().getChildFile ("Tavik Studio/User EQ Presets");
    editor->savePresetAs();
    EXPECT_TRUE (folder.isDirectory());   // made before the dialog, also when it is cancelled
    ASSERT_EQ (dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE (dialogs.fileRequests[0].save);
    EXPECT_EQ (dialogs.fileRequests[0].title, "Save Preset");
    EXPECT_EQ (dialogs.fileRequests[0].start, folder);
    EXPECT_EQ (dialogs.fileRequests[0].patterns, "*.lumo2");
    // Cancelling must leave no file behind, although the folder has been made.
    ASSERT_TRUE (dialogs.chooseFile ({}));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);

    editor->savePresetAs();
    // Chosen without an ending, to check that ".lumo2" is added to the file but kept out of the
    // preset's name.
    ASSERT_TRUE (dialogs.chooseFile (folder.getChildFile ("MyEQ")));
    const auto written = folder.getChildFile ("MyEQ.lumo2");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ (processor.getParameterSet()->name, "MyEQ");
    EXPECT_EQ (processor.getParameterSet()->category, "EQ Presets");
    EXPECT_TRUE (dialogs.alerts.empty());
}

TEST_F (EditorTest, SaveFailureNamesThePresetFolder)
{
    const auto folder = home.documentsFolder().getChildFile ("Tavik Studio/User EQ Presets");
    // A known name shows below that a failed save leaves the live set's name alone.
    processor.getParameterSet()->name = "Before";
    // A plain file standing where a folder is needed makes the write fail, whatever the user's
    // rights.
    const auto blocker = home.root.getChildFile ("file");
    blocker.replaceWithText ("x");
    editor->savePresetAs();
    ASSERT_TRUE (dialogs.chooseFile (blocker.getChildFile ("inside")));
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts.back().title, "Error");
    EXPECT_EQ (dialogs.alerts.back().message, "Error saving preset.  Can't write to file location: \n" + folder.getFullPathName());
    EXPECT_EQ (processor.getParameterSet()->name, "Before");
}

TEST_F (EditorTest, LoadingAnInvalidFileShowsItsNameAndChangesNothing)
{
    const auto broken = home.root.getChildFile ("Broken One.lumo2");
    // The root element is never closed, so the file can be read but is not a valid preset.
    writeBytes (broken, "<ParamSet>");
    const auto before = varsOf (*processor.getParameterSet());

    // Starts as true, so the false expected below can only come from the callback.
    bool done = true;
    editor->loadPresetFromFile (15, [&done] (bool loaded) { done = loaded; });
    ASSERT_EQ (dialogs.fileRequests.size(), 1u);
    EXPECT_FALSE (dialogs.fileRequests[0].save);
    EXPECT_EQ (dialogs.fileRequests[0].title, "Select Preset File");
    ASSERT_TRUE (dialogs.chooseFile (broken));
    EXPECT_FALSE (done);
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts[0].message, "The selected file is not a valid Preset File: \nBroken One.lumo2");
    // Lets pending change messages run first, so that a late change would show in the comparison.
    MessageLoop::runFor (10);
    EXPECT_EQ (varsOf (*processor.getParameterSet()), before);
}

TEST_F (EditorTest, MenuSlotStoreWritesOnlyAfterASuccessfulLoad)
{
    // Slots count from 0 and file names from 1, so slot 15 is stored as MenuPreset16.
    const auto slotFile = home.dataFolder().getChildFile ("EQ Presets/MenuPreset16.lumo2");

    // Set to the opposite of the expected answer, so that a callback that never runs fails the
    // test.
    bool loaded = true;
    editor->loadPresetIntoMenuSlot (15, [&loaded] (bool ok) { loaded = ok; });
    ASSERT_TRUE (dialogs.chooseFile ({}));
    EXPECT_FALSE (loaded);
    EXPECT_FALSE (slotFile.exists());

    const auto mine = home.root.getChildFile ("Mine.lumo2");
    writeBytes (mine, presetText ("Mine", 321.0));
    editor->loadPresetIntoMenuSlot (15, [&loaded] (bool ok) { loaded = ok; });
    ASSERT_TRUE (dialogs.chooseFile (mine));
    EXPECT_TRUE (loaded);
    ASSERT_TRUE (slotFile.existsAsFile());
    // The slot file is written from the live settings, so finding the name there shows that the
    // load had already reached them.
    EXPECT_TRUE (slotFile.loadFileAsString().contains ("<Name>Mine</Name>"));
    EXPECT_TRUE (dialogs.alerts.empty());
}
