// The main window in this process, on a stand-in sound server and stand-in audio devices:
// the command table, the volume keys and dropped graph files. Dialogs are recorded, never
// shown.
#include "AppSettings.h"
#include "Bbdn3AudioProcessorEditor.h"
#include "ApplicationServices.h"
#include "CDeviceManager.h"
#include "CommandIds.h"
#include "CommandLineDocument.h"
#include "FakeAppServices.h"
#include "FakeSoundServer.h"
#include "GraphDocumentComponent.h"
#include "InstanceLock.h"
#include "KeshMainComponent.h"
#include "LinkLauncher.h"
#include "MainCommands.h"
#include "MainHostWindow.h"
#include "MessageLoop.h"
#include "ModuleAccess.h"
#include "Paths.h"
#include "TavikAudioGraphProcessor.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikMeterComponent.h"
#include "TavikZyrAudioProcessor.h"
#include "FakeAudioDeviceType.h"
#include "SettingsKeys.h"
#include "TransportCommands.h"

#include "WindowManagerStandIn.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace
{
    // Builds the main window on fakes and takes it down again. Members are made from top to bottom
    // and destroyed in reverse, so their order matters: the folder comes before the settings file
    // inside it, and the window, which is given most of the others, comes last.
    struct WindowRig
    {
        // seed: writes settings as an earlier run left them, before the window is made.
        explicit WindowRig (std::function<void (AppSettings&)> seed = {})
        {
            // createTempFile only picks an unused name, so the folder has to be made here before a
            // seed or a test writes into it.
            folder.createDirectory();
            if (seed)
                seed (settings);
            // Installed before the window is made and removed after it is destroyed, so the
            // window's whole life falls within the time the services are there.
            AppServices::install (&services);
            // The default starts at speakers and TavikStream is merely present. That way the start
            // test can see both the handover to TavikStream and the return to speakers.
            server.addSink ("speakers", "Speakers");
            server.addSink ("TavikStream", "TavikStream", 48000.0, false);
            server.setDefaultSink ("speakers");
            // The type has to be added first, because JUCE looks the name "Test" up among the
            // types the manager already has.
            deviceManager.addAudioDeviceType (makeTestDeviceType());
            deviceManager.setCurrentAudioDeviceType ("Test", true);

            // The callback in the environment is what fills in document. It stays null until the
            // window calls it, which is why tests assert on document before they use the graph.
            window = std::make_unique<MainHostWindow> (MainHostWindow::Environment {
                settings, commandManager, server, deviceList, dialogs, deviceManager,
                [this] (GraphDocumentComponent* d) { document = d; },
                folder.getChildFile ("routing.xml") });
            commandManager.registerAllCommandsForTarget (window.get());
            window->startApplication();
            // Runs the message loop briefly, so that work posted during the start can be delivered
            // before a test looks at the window.
            MessageLoop::runFor (50);
        }

        ~WindowRig()
        {
            // The window goes first, while the services and the folder are still there: its
            // destructor stores settings and puts the default sink back, as the start test checks.
            window = nullptr;
            AppServices::install (nullptr);
            folder.deleteRecursively();
        }

        // Dereferences document and the gain it finds without a check, so call it only after
        // asserting that document is not null. The result is a reference to the live value:
        // assigning to it changes the graph's gain.
        juce::Value& gain()
        {
            return *ModuleAccess::outputGain (document->graph.graph);
        }

        juce::File folder = juce::File::createTempFile ("velmor-window");
        AppSettings settings { folder.getChildFile ("Velmor Lumo+.settings"), {} };
        FakeDialogs dialogs;
        ApplicationServices services { settings, dialogs, { [] { return false; }, {}, {} } };
        juce::ApplicationCommandManager commandManager;
        FakeSoundServer server;
        CDeviceManager deviceList;
        juce::AudioDeviceManager deviceManager;
        // Set by the window's callback and not owned here; the rig never deletes it.
        GraphDocumentComponent* document = nullptr;
        std::unique_ptr<MainHostWindow> window;
    };
}

TEST (MainCommands, TableOfNamesDescriptionsAndCtrlKeys)
{
    // key is a character or JUCE key code that is pressed together with Ctrl; 0 means that the
    // command has no default key.
    struct Row { int id; const char* name; const char* description; int key; };
    // Compared with the table index by index, so a command added or moved there needs its row
    // added or moved to the same place here.
    const Row expected[] = {
        { 0x30000, "Open Audio File...", "Opens a audio file", 0 },
        { 0x30002, "Save Track List", "Save the current track list", 0 },
        { 0x30100, "Clear Track List", "Clear the current track list", 0 },
        { 0x30400, "Load from Internal Track File", "Load from Internal Track File", 0 },
        { 0x30500, "Scan iTunes", "Scan iTunes", 0 },
        { 0x30700, "Show Playlist Manager", "Show Playlist Manager", 'p' },
        { 0x30200, "Settings", "", ',' },
        { 0x30800, "TIDAL", "", 'T' },
        { 0x30900, "Equalizer", "", 'e' },
        { 0x33000, "Tavik Stream", "", 's' },
        { 0x30D00, "User Manual...", "User Manual...", 0 },
        { 0x30E00, "Velmor FAQ...", "Velmor FAQ...", 0 },
        { 0x31F00, "Tavik Studio Website", "", 0 },
        { 0x30A00, "Audio Conditioner", "", 'a' },
        { 0x30B00, "Zyr", "", 'i' },
        { 0x30300, "About Velmor Lumo+", "", 0 },
        { 0x31E00, "Pairing", "", 0 },
        { 0x40000, "Show New Tracks...", "Show New Tracks", 0 },
        { 0x40001, "Show New Artists...", "Show New Artists", 0 },
        { 0x40002, "Show New Albums:...", "Show New Albums", 0 },
        { 0x40003, "Show New Playlists:...", "Show New Playlists", 0 },
        { 0x40004, "Show Recommended Tracks...", "Show Recommended Tracks", 0 },
        { 0x40005, "Show Recommended Artists...", "Show Recommended Artists", 0 },
        { 0x40006, "Show Recommended Albums...", "Show Recommended Albums", 0 },
        { 0x40008, "Show Top Tracks...", "Show Top Tracks", 0 },
        { 0x40009, "Show Top Artists...", "Show Top Artistsw", 0 },
        { 0x4000A, "Show Top Albums...", "Show Top Albums", 0 },
        { 0x50001, "Play", "", juce::KeyPress::spaceKey },
        { 0x50002, "Stop", "", '.' },
        { 0x50003, "Next Track", "", juce::KeyPress::rightKey },
        { 0x50004, "Previous Track", "", juce::KeyPress::leftKey },
        { 0x50005, "Volume Up", "", juce::KeyPress::upKey },
        { 0x50006, "Volume Down", "", juce::KeyPress::downKey },
    };

    // Stops the test on a mismatch, because the loop indexes the table by the size of expected and
    // would read past the end of a shorter one.
    ASSERT_EQ (MainCommands::table().size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& row = expected[i];
        EXPECT_EQ (MainCommands::table()[i].id, row.id) << "declared in this order";

        juce::ApplicationCommandInfo info (row.id);
        ASSERT_TRUE (MainCommands::fillInfo (row.id, info)) << row.name;
        EXPECT_EQ (info.shortName, row.name);
        EXPECT_EQ (info.description, juce::String (row.description)) << row.name;
        EXPECT_EQ (info.categoryName, "General");
        // Flags of 0 mean that the command is neither disabled nor ticked.
        EXPECT_EQ (info.flags, 0);

        if (row.key == 0)
        {
            EXPECT_TRUE (info.defaultKeypresses.isEmpty()) << row.name;
        }
        else
        {
            ASSERT_EQ (info.defaultKeypresses.size(), 1) << row.name;
            // JUCE compares letter keys without regard to case, so 'T' and 't' would both pass
            // here; the modifiers have to match exactly.
            EXPECT_EQ (info.defaultKeypresses[0], juce::KeyPress (row.key, juce::ModifierKeys::ctrlModifier, 0)) << row.name;
        }
    }

    // Ids close to real ones: 0x40007 is the gap between 0x40006 and 0x40008, and 0x30901 is one
    // past the Equalizer. A refused id must also leave info as it was, with no name filled in.
    for (int undeclared : { 0x40007, 0x30901, 0x30010, 0x6FF08 })
    {
        juce::ApplicationCommandInfo info (undeclared);
        EXPECT_FALSE (MainCommands::fillInfo (undeclared, info));
        EXPECT_TRUE (info.shortName.isEmpty());
    }
}

// Both holders live in this one process, so the lock has to keep out a second object here and not
// just another process. The inner block's end destroys both, and only then is again made.
TEST (InstanceLock, ASecondHolderIsRefusedUntilTheFirstLetsGo)
{
    auto file = juce::File::createTempFile ("velmor-lock");
    {
        InstanceLock first (file);
        ASSERT_TRUE (first.isHeld());
        InstanceLock second (file);
        EXPECT_FALSE (second.isHeld());
    }
    InstanceLock again (file);
    EXPECT_TRUE (again.isHeld());
    file.deleteFile();
}

// A copy on its way out (it marked the lock) is waited for, within a bound, and the lock is
// then held with the mark cleared; a copy that stays, or that marks its leaving but never
// goes, keeps a start out.
TEST (InstanceLock, AStartWaitsForACopyThatIsQuittingAndOnlyForThat)
{
    auto file = juce::File::createTempFile ("velmor-lock");

    {
        // Held by pointer so that the other thread can let go of the lock by destroying it in the
        // middle of the test.
        auto leaving = std::make_unique<InstanceLock> (file);
        ASSERT_TRUE (leaving->isHeld());
        leaving->markLeaving();
        EXPECT_EQ (file.loadFileAsString(), "leaving");

        // Lets go after 300 ms, normally while the constructor of next is waiting on this thread.
        // The wait's bound therefore has to be longer than 300 ms. The join comes before the
        // checks, so the thread has ended before leaving goes out of scope.
        std::thread quit ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (300)); leaving = nullptr; });
        InstanceLock next (file);
        quit.join();
        EXPECT_TRUE (next.isHeld());
        EXPECT_EQ (file.getSize(), 0) << "the mark of the copy before is cleared";

        // The same file with a live holder, but now without the mark, so this start is refused.
        // Had next left the old mark in place, its own holder would look as if it were quitting.
        InstanceLock another (file);
        EXPECT_FALSE (another.isHeld()) << "the holder is not quitting";
    }

    {
        InstanceLock stuck (file);
        stuck.markLeaving();
        // stuck lives until the end of the block, so nothing releases the lock during this
        // constructor; only the bound on the wait lets it return.
        InstanceLock next (file);
        EXPECT_FALSE (next.isHeld()) << "a copy that never lets go keeps the start out after the wait";
    }

    file.deleteFile();
}

TEST (MainHostWindow, StartRoutesTheDefaultOutputAndTheDestructorPutsItBack)
{
    {
        WindowRig rig;
        ASSERT_NE (rig.document, nullptr);
        EXPECT_TRUE (rig.window->isVisible());

        // The stand-in device runs no blocks: the default is handed over once the wait for
        // them ends.
        MessageLoop::runUntil ([&] { return rig.server.getDefaultSink() == "TavikStream"; }, 10000, 50);

        EXPECT_EQ (rig.server.getDefaultSink(), "TavikStream");
        // The space at the end of "Help " is part of the menu's name. There are two menus, so
        // index 2 below is one past the last and has to give an empty menu.
        EXPECT_EQ (rig.window->getMenuBarNames(), juce::StringArray ({ "Window", "Help " }));
        EXPECT_EQ (rig.window->getMenuForIndex (2, {}).getNumItems(), 0);
        EXPECT_EQ (rig.settings.getUserSettings()->getIntValue ("launchStatus", -1), 0);

        // Opened just before the window is destroyed, so that the stored panelid of 5 read below
        // shows that the panel open at the end is the one remembered.
        rig.window->getMainComponent()->showConditionerPanel (true);
        // Destroys the window ahead of the rig. The settings and the sound server belong to the
        // rig and live on, so what the destructor left in them can be read.
        rig.window = nullptr;

        auto& stored = *rig.settings.getUserSettings();
        EXPECT_EQ (stored.getIntValue ("panelid"), 5);
        EXPECT_TRUE (stored.getValue ("mainWindowPos").isNotEmpty());
        EXPECT_TRUE (stored.getValue ("eqparams").startsWith ("<ParamSet>"));
        EXPECT_EQ (rig.server.getDefaultSink(), "speakers");
    }
}

TEST (MainHostWindow, VolumeKeysAndCommands)
{
    WindowRig rig;
    ASSERT_NE (rig.document, nullptr);
    auto& gain = rig.gain();
    gain = 0.25;

    // change is the step expected in the gain. 0 stands for a key the window must not take:
    // keyPressed has to return false and the gain has to stay.
    struct Case { juce::KeyPress key; double change; };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::F12Key), 1.0 },
        { juce::KeyPress (juce::KeyPress::F11Key, juce::ModifierKeys::shiftModifier, 0), -1.0 },
        { juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0), 1.0 },
        { juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0), -1.0 },
        { juce::KeyPress (juce::KeyPress::downKey), 0.0 },
        { juce::KeyPress (juce::KeyPress::F13Key), 0.0 },
    };

    for (auto& c : cases)
    {
        // Read anew for each key, as the cases build on one another: from 0.25 the gain goes to
        // 1.25, 0.25, 1.25 and 0.25, and the last two keys leave it at 0.25. The down key counts
        // only with Ctrl, and Shift in addition does not matter.
        const double before = gain.getValue();
        EXPECT_EQ (rig.window->keyPressed (c.key, rig.window->getMainComponent()), c.change != 0.0) << c.key.getTextDescription();
        EXPECT_DOUBLE_EQ ((double) gain.getValue(), before + c.change) << c.key.getTextDescription();
    }

    gain = 0.25;
    // The false asks for a synchronous call, so the gain can be read on the next line without
    // running the message loop.
    EXPECT_TRUE (rig.commandManager.invokeDirectly (TransportCommands::volumeUp, false));
    EXPECT_DOUBLE_EQ ((double) gain.getValue(), 1.25);
    for (int id : { TransportCommands::play, TransportCommands::stop, TransportCommands::nextTrack, TransportCommands::previousTrack })
        EXPECT_TRUE (rig.commandManager.invokeDirectly (id, false));
    EXPECT_DOUBLE_EQ ((double) gain.getValue(), 1.25) << "the file-player commands change nothing";

    // perform answers false for these, which tells JUCE that this target did not carry the command
    // out.
    for (int unhandled : { MainCommands::tidal, MainCommands::showPlaylistManager, CommandIds::showPairing })
        EXPECT_FALSE (rig.window->perform (juce::ApplicationCommandTarget::InvocationInfo (unhandled)));
}

TEST (MainHostWindow, DroppedGraphFileLoadsTwoTogetherLoadNeither)
{
    WindowRig rig;
    ASSERT_NE (rig.document, nullptr);
    auto& graph = rig.document->graph;

    auto first = rig.folder.getChildFile ("one.filtergraph");
    auto second = rig.folder.getChildFile ("two.filtergraph");
    // saveDocument writes the file without making it the document's own, so getFile() can later
    // tell which of the two was really loaded.
    ASSERT_TRUE (graph.saveDocument (first).wasOk());
    ASSERT_TRUE (graph.saveDocument (second).wasOk());
    // Marks the graph as changed; without an unsaved change the single drop further down would
    // have no reason to ask about saving.
    graph.changed();

    rig.window->filesDropped ({ first.getFullPathName(), second.getFullPathName() }, 10, 10);
    MessageLoop::runFor (50);
    // Two files at once are turned away before the question about saving, even though the graph
    // has unsaved changes.
    EXPECT_TRUE (rig.dialogs.saveQuestions.empty());
    EXPECT_NE (graph.getFile(), first);

    rig.window->filesDropped ({ first.getFullPathName() }, 10, 10);
    ASSERT_EQ (rig.dialogs.saveQuestions.size(), 1u) << "the unsaved graph is not dropped unasked";
    EXPECT_EQ (rig.dialogs.saveQuestions.front().title, "Closing document...");
    ASSERT_TRUE (rig.dialogs.answerSaveQuestion (Dialogs::SaveChoice::cancel));
    EXPECT_NE (graph.getFile(), first) << "cancelled: the graph stays";

    rig.window->filesDropped ({ first.getFullPathName() }, 10, 10);
    ASSERT_TRUE (rig.dialogs.answerSaveQuestion (Dialogs::SaveChoice::discard));
    MessageLoop::runFor (50);
    EXPECT_EQ (graph.getFile(), first);
    EXPECT_FALSE (graph.hasChangedSinceSaved());
    // Node 6 has to be in the loaded graph, since its removal below is the change that is then
    // looked for in the saved file.
    EXPECT_NE (graph.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (6)), nullptr);
    EXPECT_TRUE (rig.dialogs.alerts.empty());

    // Saving first: a graph with a file is saved there, then the dropped one loads.
    graph.graph.removeNode (juce::AudioProcessorGraph::NodeID (6));
    graph.changed();
    rig.window->filesDropped ({ second.getFullPathName() }, 10, 10);
    ASSERT_TRUE (rig.dialogs.answerSaveQuestion (Dialogs::SaveChoice::save));
    MessageLoop::runFor (50);
    EXPECT_EQ (graph.getFile(), second);
    // An emptied file would lack node 6 as well, so the file must hold text before the next check
    // can mean anything.
    EXPECT_TRUE (first.loadFileAsString().isNotEmpty());
    EXPECT_FALSE (first.loadFileAsString().contains ("uid=\"6\"")) << "the changed graph was saved to its file";

    // A graph without a file asks where to save it; a cancelled chooser keeps the graph.
    graph.setFile ({});
    graph.changed();
    rig.window->filesDropped ({ first.getFullPathName() }, 10, 10);
    ASSERT_TRUE (rig.dialogs.answerSaveQuestion (Dialogs::SaveChoice::save));
    // An empty File is how a cancelled chooser answers. The graph then has no file still, so it
    // was neither saved nor replaced.
    ASSERT_TRUE (rig.dialogs.chooseFile ({}));
    EXPECT_EQ (graph.getFile(), juce::File());
    rig.window->filesDropped ({ first.getFullPathName() }, 10, 10);
    ASSERT_TRUE (rig.dialogs.answerSaveQuestion (Dialogs::SaveChoice::save));
    // The chosen name has no extension, and saving adds it: "kept" ends up on disk as
    // kept.filtergraph. After the save, the dropped file loads as usual.
    ASSERT_TRUE (rig.dialogs.chooseFile (rig.folder.getChildFile ("kept")));
    MessageLoop::runFor (50);
    EXPECT_TRUE (rig.folder.getChildFile ("kept.filtergraph").existsAsFile());
    EXPECT_EQ (graph.getFile(), first);

    auto broken = rig.folder.getChildFile ("broken.filtergraph");
    broken.replaceWithText ("<not a graph");
    // The graph was loaded a moment ago and has no changes, so this drop needs no answer about
    // saving and goes straight on to reading the file.
    rig.window->filesDropped ({ broken.getFullPathName() }, 10, 10);
    MessageLoop::runFor (50);
    EXPECT_EQ (graph.getFile(), first) << "a file that cannot be read changes nothing";
    EXPECT_EQ (rig.dialogs.alerts.size(), 1u);
}

// The engine handle is shared beyond this test, so an earlier rig may have left an engine in it.
// Swapping in null before destroying it leaves no dead handle behind, and it means that a handle
// found later was made by this test.
TEST (MainHostWindow, AStoredRoomCorrectionSlotFiltersFromTheStart)
{
    // The engine is made once per run; start this run's afresh.
    if (dap_handle earlier = zyrEngineHandle.exchange (nullptr))
        dap_destroy (earlier);

    const juce::String filter = juce::String (VELMOR_SOURCE_DIR) + "/room_correction/engine/fixtures/room.filter";
    // The seed runs before the window exists, so the start itself has to pick the setting up. A
    // throwaway processor writes the text, which keeps it in the format the real one reads.
    WindowRig rig ([&] (AppSettings& settings)
    {
        TavikZyrAudioProcessor stored;
        // The two settings belong together: the path goes into slot 1, and the preset of 1 selects
        // that slot, which getLoadedSlot() confirms at the end.
        stored.getParameterSet()->at (ZyrParam::path (1))->setValue (filter);
        stored.getParameterSet()->at (ZyrPosition::preset)->setValue (1);
        juce::String text;
        // A failed assertion returns from the lambda alone; the window would still be made, but
        // without the stored text.
        ASSERT_TRUE (stored.getParameterSet()->writeXml (text).ok());
        settings.getUserSettings()->setValue (SettingsKeys::zyrparams, text);
    });
    ASSERT_NE (rig.document, nullptr);

    // No panel has been opened: the processor filters with the stored slot all the same.
    auto* holder = dynamic_cast<TavikAudioGraphProcessor*> (rig.document->graph.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (5))->getProcessor());
    ASSERT_NE (holder, nullptr);
    auto& zyr = *holder->roomCorrection;
    EXPECT_NE (zyrEngineHandle.load(), nullptr);
    // The processor in the graph has to work on the shared engine, not on a second one of its own.
    EXPECT_EQ (zyr.getEngineHandle(), zyrEngineHandle.load());
    EXPECT_TRUE (zyr.isFilterActive());
    EXPECT_EQ (zyr.getLoadedSlot(), 1);
    EXPECT_EQ (juce::String (zyr.getFilterPath()), filter);
    EXPECT_EQ (zyr.getStatusText(), "");
}

TEST (MainHostWindow, MenusEndWithAboutAndQuitAndHelpOpensTheManualsPages)
{
    // Notes each target and reports success without opening anything. It is declared before the
    // rig, so it outlives the window.
    struct RecordingLauncher final : LinkLauncher
    {
        bool open (const juce::String& target) override { opened.add (target); return true; }
        juce::StringArray opened;
    } launcher;

    WindowRig rig;
    // Takes the application object's place as the target of the quit command. JUCE adds a command
    // item to a menu only if the command manager knows the command, so this has to be registered
    // before the menus are built.
    struct RegisterQuit final : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& c) override { c.add (juce::StandardApplicationCommandIDs::quit); }
        void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo ("Quit", "Quits the application", "Application", 0);
            info.addDefaultKeypress ('q', juce::ModifierKeys::commandModifier);
        }
        bool perform (const InvocationInfo&) override { return true; }
    } application;
    rig.commandManager.registerAllCommandsForTarget (&application);

    // Flattens a menu into its texts, with "-" for a separator, so that one comparison covers the
    // items, their order and the places of the separators.
    auto entries = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
        return texts;
    };

    EXPECT_EQ (entries (rig.window->getMenuForIndex (0, "Window")),
               juce::StringArray ({ "Settings", "Equalizer", "Zyr", "Audio Conditioner", "-", "Quit" }));
    EXPECT_EQ (entries (rig.window->getMenuForIndex (1, "Help ")),
               juce::StringArray ({ "User Manual...", "Velmor FAQ...", "Tavik Studio Website", "-", "About Velmor Lumo+" }));

    LinkLauncher::install (&launcher);
    for (int id : { MainCommands::userManual, MainCommands::faq, MainCommands::website })
        EXPECT_TRUE (rig.window->perform (juce::ApplicationCommandTarget::InvocationInfo (id)));
    // The launcher is a local of this test, so the installed pointer is cleared as soon as the
    // commands have run.
    LinkLauncher::install (nullptr);

    juce::StringArray expected;
    // In the order of the commands above: the manual opens index.html, the FAQ faq.html and the
    // website command about.html, all as full paths in the local manual folder.
    for (auto name : { "index.html", "faq.html", "about.html" })
        expected.add (Paths::manualFolder().getChildFile (name).getFullPathName());
    EXPECT_EQ (launcher.opened, expected);
}

// The README's table of what the menus translate and what stays English, checked in every
// language against the menus as built: each item is in the table, a translated item shows
// its language's text, an English one its English text whatever the language file holds.
TEST (MainHostWindow, MenusTranslateExactlyWhatTheReadmeLists)
{
    struct MenuRow
    {
        juce::StringArray translated, english;
    };

    std::map<juce::String, MenuRow> table;

    for (auto& line : juce::StringArray::fromLines (juce::File (VELMOR_SOURCE_DIR).getChildFile ("README.md").loadFileAsString()))
    {
        // A row such as "| Window | a, b | c |" splits into five cells, the first and last of them
        // empty: cell 1 is the menu, cell 2 the translated items and cell 3 the English ones.
        auto cells = juce::StringArray::fromTokens (line, "|", {});
        cells.trim();

        if (cells.size() == 5 && (cells[1] == "Window" || cells[1] == "Help"))
            table[cells[1]] = { juce::StringArray::fromTokens (cells[2], ",", {}), juce::StringArray::fromTokens (cells[3], ",", {}) };
    }

    // Checked before the loops, because looking up a missing menu in the map would quietly create
    // an empty row for it.
    ASSERT_EQ (table.size(), 2u) << "the README's table of the menus";

    for (auto& [menu, row] : table)
    {
        // Splitting "a, b" at the comma leaves " b" with its space. Trimming comes before the
        // removal of empty items, so that an item of spaces alone goes too.
        row.translated.trim();
        row.english.trim();
        row.translated.removeEmptyStrings();
        row.english.removeEmptyStrings();
    }

    WindowRig rig;
    struct RegisterQuit final : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& c) override { c.add (juce::StandardApplicationCommandIDs::quit); }
        // As JUCE's application object names it.
        void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo (TRANS ("Quit"), TRANS ("Quits the application"), "Application", 0);
        }
        bool perform (const InvocationInfo&) override { return true; }
    } application;
    rig.commandManager.registerAllCommandsForTarget (&application);

    const auto languages = juce::File (VELMOR_SOURCE_DIR).getChildFile ("resources/Languages");

    for (auto code : { "fr", "de", "no" })
    {
        SCOPED_TRACE (code);
        const auto file = languages.getChildFile (juce::String ("translation.") + code + ".txt");
        juce::LocalisedStrings strings (file, false);
        // Collects the keys the file really holds, since translate() gives the English text back
        // when an entry is missing and would hide the gap. A line "Quit" = "Quitter", with its
        // quotes, loses the first quote and then all from the next quote and equals sign on, which
        // leaves Quit.
        juce::StringPairArray entries;
        for (auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
            if (line.startsWithChar ('"'))
                entries.set (line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\" =", false, false), "");

        // JUCE takes ownership of the mappings passed here and deletes them when they are
        // replaced, hence a new object for each language; strings stays a separate copy for
        // working out the expected texts.
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (file, false));

        const std::pair<int, juce::String> menus[] = { { 0, "Window" }, { 1, "Help" } };

        for (auto& [index, name] : menus)
        {
            auto& row = table[name];
            juce::StringArray listed;

            // Built after the language has been set, so the items carry that language's texts. The
            // index picks the menu; the name here has no trailing space, to match the README's
            // row.
            const auto built = rig.window->getMenuForIndex (index, name);

            for (juce::PopupMenu::MenuItemIterator it (built); it.next();)
            {
                const auto& item = it.getItem();
                if (item.isSeparator)
                    continue;

                // The item's id leads back to the English name, whatever language is showing. Quit
                // belongs to the application's target and not to this table, so an id that is not
                // found is taken for it.
                const auto* command = MainCommands::find (item.itemID);
                const juce::String english = command != nullptr ? command->name : "Quit";
                listed.add (english);

                if (row.translated.contains (english))
                {
                    EXPECT_TRUE (entries.containsKey (english)) << english << " has no entry in " << file.getFileName();
                    EXPECT_EQ (item.text, strings.translate (english)) << english;
                }
                else
                {
                    EXPECT_TRUE (row.english.contains (english)) << english << " is missing from the README's " << name << " row";
                    EXPECT_EQ (item.text, english);
                }
            }

            // The README groups items by whether they are translated, not by their place in the
            // menu, so both lists are sorted first. Comparing them whole also catches an item that
            // the README lists but the menu lacks.
            juce::StringArray inTable (row.translated);
            inTable.addArray (row.english);
            inTable.sort (false);
            listed.sort (false);
            EXPECT_EQ (listed, inTable) << name;
        }
    }

    // The mappings are global to the process; without this reset, later tests would run with the
    // last language of the loop.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

TEST (CommandLineDocument, TheFirstArgumentUnlessAnOption)
{
    // A relative name is resolved against this folder, while an absolute path ignores it.
    // Arguments after the first are not looked at, and an option, a blank or no argument gives an
    // empty File.
    const juce::File folder ("/home/user/music");
    EXPECT_EQ (CommandLineDocument::graphFile ({ "chain.filtergraph" }, folder), folder.getChildFile ("chain.filtergraph"));
    EXPECT_EQ (CommandLineDocument::graphFile ({ "/tmp/a b.filtergraph", "more" }, folder), juce::File ("/tmp/a b.filtergraph"));
    EXPECT_EQ (CommandLineDocument::graphFile ({ "--help" }, folder), juce::File());
    EXPECT_EQ (CommandLineDocument::graphFile ({ "  " }, folder), juce::File());
    EXPECT_EQ (CommandLineDocument::graphFile ({}, folder), juce::File());
}

// A graph named at start replaces the chain only when the file reads and checks whole.
TEST (MainHostWindow, AGraphFileNamedAtStartLoadsOnlyWhenItReads)
{
    WindowRig rig;
    ASSERT_NE (rig.document, nullptr);
    auto& graph = rig.document->graph.graph;
    // Looks node 3 up on each call instead of keeping a pointer, since loading a file may replace
    // the graph's nodes.
    auto x = [&] { return (double) graph.getNodeForId (juce::AudioProcessorGraph::NodeID (3))->properties["x"]; };

    graph.getNodeForId (juce::AudioProcessorGraph::NodeID (3))->properties.set ("x", 0.75);
    auto saved = rig.folder.getChildFile ("mine.filtergraph");
    ASSERT_TRUE (rig.document->graph.saveDocument (saved).wasOk());
    // The file holds 0.75 and the live graph now 0.25, so x() tells at any moment whether the
    // file's chain or the earlier one is in place.
    graph.getNodeForId (juce::AudioProcessorGraph::NodeID (3))->properties.set ("x", 0.25);
    const auto nodes = rig.document->graph.graph.getNumNodes();

    auto garbled = rig.folder.getChildFile ("garbled.filtergraph");
    // Cuts the saved text off after 200 characters, which gives a file that begins properly but is
    // not complete.
    garbled.replaceWithText (saved.loadFileAsString().substring (0, 200));

    for (auto bad : { rig.folder.getChildFile ("missing.filtergraph"), garbled })
    {
        SCOPED_TRACE (bad.getFileName());
        // Empties the recorded dialogs for each file, so that exactly one alert is counted for
        // each failure.
        rig.dialogs.clear();
        EXPECT_FALSE (rig.window->openGraphFile (bad));
        ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
        EXPECT_EQ (rig.dialogs.alerts[0].title, "Failed to open file...");
        EXPECT_TRUE (rig.dialogs.alerts[0].message.contains (bad.getFullPathName()));
        EXPECT_EQ (rig.document->graph.graph.getNumNodes(), nodes) << "the chain stays";
        EXPECT_DOUBLE_EQ (x(), 0.25);
    }

    rig.dialogs.clear();
    EXPECT_TRUE (rig.window->openGraphFile (saved));
    EXPECT_TRUE (rig.dialogs.alerts.empty());
    EXPECT_DOUBLE_EQ (x(), 0.75) << "the file's chain is in place";
}

namespace
{
    // Minimises or restores a window as a window manager does.
    void setMinimised (juce::Component& window, bool minimised)
    {
        ASSERT_TRUE (WindowManagerStandIn::setMinimised (window.getWindowHandle(), minimised));
    }

    // Walks the whole tree below parent, depth first, and looks inside the meters as well; parent
    // itself is not tested.
    std::vector<TavikMeterComponent*> metersIn (juce::Component& parent)
    {
        std::vector<TavikMeterComponent*> found;
        for (auto* child : parent.getChildren())
        {
            if (auto* meter = dynamic_cast<TavikMeterComponent*> (child))
                found.push_back (meter);
            auto below = metersIn (*child);
            found.insert (found.end(), below.begin(), below.end());
        }
        return found;
    }

    // Gives 0 both when all meters have stopped and when there are none, so a test must first make
    // sure that there are meters.
    int runningMeters (juce::Component& parent)
    {
        int running = 0;
        for (auto* meter : metersIn (parent))
            running += meter->isTimerRunning() ? 1 : 0;
        return running;
    }
}

// A window manager frames the window (here a 25 px title bar, announced as a window manager
// announces it): the size limits the window hands it still allow the client area the whole
// content, on every page, so the window manager does not take the title bar off the content.
TEST (MainHostWindow, SizeLimitsAllowForTheWindowManagersFrame)
{
    WindowRig rig;
    auto& window = *rig.window;
    window.setUsingNativeTitleBar (true);   // as the application makes it
    // Waits in steps of 50 ms for 2 seconds at the most, and goes on as soon as the content shows.
    // The other loops of 40 rounds work the same way.
    for (int i = 0; i < 40 && window.isContentHidden(); ++i)
        MessageLoop::runFor (50);   // until the display has mapped the window
    // Fetched only after the change to the native title bar, because JUCE recreates the desktop
    // window for that and an earlier pointer would be stale.
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    ASSERT_TRUE (WindowManagerStandIn::setFrameExtents (peer->getNativeHandle(), 1, 1, 25, 1));
    // The frame is announced over another X connection, so JUCE learns of it only while its
    // message loop runs.
    for (int i = 0; i < 40 && ! peer->getFrameSizeIfPresent(); ++i)
        MessageLoop::runFor (50);
    ASSERT_TRUE ((bool) peer->getFrameSizeIfPresent());
    ASSERT_EQ (peer->getFrameSizeIfPresent()->getTop(), 25);
    MessageLoop::runFor (700);   // the window looks at its frame twice a second

    auto* main = window.getMainComponent();
    ASSERT_NE (main, nullptr);
    // Visited one after another in the same window, so each page also has to replace the limits
    // that the page before it left.
    const std::pair<const char*, std::function<void()>> pages[] = {
        { "settings", [main] { main->showSettingsPanel (true); } },
        { "equaliser", [main] { main->showEqualizerPanel (true); } },
        { "room correction", [main] { main->showZyrPanel (true); } },
        { "conditioner", [main] { main->showConditionerPanel (true); } },
        { "equaliser, collapsed", [main] { main->showEqualizerPanel (false); } },
    };

    for (auto& [name, show] : pages)
    {
        SCOPED_TRACE (name);
        show();
        MessageLoop::runFor (100);
        const auto clientHeight = main->getPanelHeight() + window.getContentComponentBorder().getTopAndBottom();
        EXPECT_EQ (window.getHeight(), clientHeight);

        // What JUCE hands the window manager as the height limits: its own limits less the
        // frame (JUCE rewrites the hints on every move, so they are worked out here as it does).
        auto* limits = window.getConstrainer();
        ASSERT_NE (limits, nullptr);
        // The announced frame takes 25 px at the top and 1 at the bottom, 26 together. For a
        // client height of 600 both limits therefore have to be 626; as they are equal, the height
        // is fixed.
        const auto frame = peer->getFrameSizeIfPresent()->getTopAndBottom();
        EXPECT_EQ (limits->getMaximumHeight() - frame, clientHeight);
        EXPECT_EQ (limits->getMinimumHeight() - frame, clientHeight);
    }
}

TEST (MainHostWindow, MinimisedItsPanelsStopTheirTimersAndShownAgainTheyRun)
{
    WindowRig rig;
    auto& window = *rig.window;
    for (int i = 0; i < 40 && window.isContentHidden(); ++i)
        MessageLoop::runFor (50);   // until the display has mapped the window
    // Meters must exist and some must be running beforehand, or the count of 0 while minimised
    // would prove nothing.
    ASSERT_FALSE (metersIn (window).empty());
    ASSERT_GT (runningMeters (window), 0);
    EXPECT_FALSE (window.isContentHidden());

    setMinimised (window, true);
    // The window notices within its half-second look.
    for (int i = 0; i < 40 && ! window.isContentHidden(); ++i)
        MessageLoop::runFor (50);
    EXPECT_TRUE (window.isContentHidden());
    EXPECT_EQ (runningMeters (window), 0);
    // Nor does the window itself keep looking while it is minimised ...
    EXPECT_FALSE (window.isWatchingItsState());
    // Longer than two of the half-second looks, so a look that was wrongly still running would
    // have had time to show the content again.
    MessageLoop::runFor (1200);
    EXPECT_TRUE (window.isContentHidden());

    // ... yet the map that restores it shows it again, and it looks once more.
    setMinimised (window, false);
    for (int i = 0; i < 40 && window.isContentHidden(); ++i)
        MessageLoop::runFor (50);
    EXPECT_FALSE (window.isContentHidden());
    EXPECT_GT (runningMeters (window), 0);
    EXPECT_TRUE (window.isWatchingItsState());

    // Minimised and restored again, twice (the look starts and stops each time).
    for (int round = 0; round < 2; ++round)
    {
        setMinimised (window, true);
        for (int i = 0; i < 40 && ! window.isContentHidden(); ++i)
            MessageLoop::runFor (50);
        EXPECT_TRUE (window.isContentHidden()) << "round " << round;
        setMinimised (window, false);
        for (int i = 0; i < 40 && window.isContentHidden(); ++i)
            MessageLoop::runFor (50);
        EXPECT_FALSE (window.isContentHidden()) << "round " << round;
    }
}


// The noise reduction's tooltip window, whose timers look at the mouse, is there while the
// window shows: minimised it is gone, shown again it is back.
TEST (MainHostWindow, MinimisedItsTooltipWindowGoesAndShownAgainItIsBack)
{
    WindowRig rig;
    auto& window = *rig.window;
    for (int i = 0; i < 40 && window.isContentHidden(); ++i)
        MessageLoop::runFor (50);   // until the display has mapped the window
    ASSERT_NE (window.getMainComponent(), nullptr);
    // The conditioner page is opened first, so that the shared tooltip window exists before the
    // window is minimised.
    window.getMainComponent()->showConditionerPanel (true);
    MessageLoop::runFor (100);
    EXPECT_NE (ReferenceCountedTooltipWindow::getSharedWindow(), nullptr);

    setMinimised (window, true);
    for (int i = 0; i < 40 && ! window.isContentHidden(); ++i)
        MessageLoop::runFor (50);
    EXPECT_TRUE (window.isContentHidden());
    EXPECT_EQ (ReferenceCountedTooltipWindow::getSharedWindow(), nullptr);

    setMinimised (window, false);
    for (int i = 0; i < 40 && window.isContentHidden(); ++i)
        MessageLoop::runFor (50);
    EXPECT_FALSE (window.isContentHidden());
    // Back without another call to show the page: restoring the window is enough.
    EXPECT_NE (ReferenceCountedTooltipWindow::getSharedWindow(), nullptr);
}
