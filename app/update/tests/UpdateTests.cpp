/*
 * Tests the software update twice over: its naming, numbering and address rules as plain function
 * calls, and then the whole flow against a loopback server. In the flow a version document holds
 * the address of an archive, a newer build leads to an offer, and accepting it leads to download,
 * unpacking and a second dialog. The fixture's fake dialogs record each confirmation, and a test
 * plays the user by calling its onResult. Log lines and opened targets are collected in arrays, so
 * a refusal can be checked by its cause as well as by its dialog. Waits run through MessageLoop,
 * with a time limit.
 */
#include "CKeshDownloadFileLoader.h"
#include "FakeAppServices.h"
#include "LoopbackHttpServer.h"
#include "MessageLoop.h"
#include "SoftwareUpdate.h"
#include "UpdateRules.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{
struct BuildNumberCase
{
    const char* text;
    bool stripArchiveCharacters;
    int expected;
};

TEST (UpdateRules, TrailingBuildNumbers)
{
    // The number must end the text once archive characters are stripped: a line end after .zip or
    // a foreign extension such as .pizza gives 0, the same as no number at all. A minus sign
    // directly before the digits counts, so x-12 gives -12, and a run of digits too long for an
    // int is held at 999999999.
    const BuildNumberCase cases[] = {
        { "http://updates.example/files/archive_2301.zip", true, 2301 },
        { "http://updates.example/files/archive_2301.zip\n", true, 0 },
        { "x-12", true, -12 },
        { "2.3.2293", false, 2293 },
        { "2.3.2293", true, 2293 },
        { "setup.zip", true, 0 },
        { "", true, 0 },
        { "archive_2294.pizza", true, 0 },
        { "build99999999999999.zip", true, 999999999 },
    };

    for (auto& c : cases)
        EXPECT_EQ (UpdateRules::trailingBuildNumber (c.text, c.stripArchiveCharacters), c.expected) << c.text;
}

TEST (UpdateRules, PackageAndArchiveNames)
{
    // The expected name loses the p of setup together with .zip, whereas a stem that ends in a
    // digit, as in the next case, stays whole.
    EXPECT_EQ (UpdateRules::packageNameFor ("setup.zip"), "setu.deb");
    EXPECT_EQ (UpdateRules::packageNameFor ("velmor-lumo_2294.zip"), "velmor-lumo_2294.deb");

    // An empty result means that the address is refused. A query is dropped before the name is
    // taken, but a leading dot, a backslash, a percent escape or a control character rejects the
    // name instead of being cleaned out of it.
    const std::pair<const char*, const char*> names[] = {
        { "http://h/files/velmor-lumo_2294.zip", "velmor-lumo_2294.zip" },
        { "http://h/files/velmor-lumo_2294.zip?from=menu", "velmor-lumo_2294.zip" },
        { "http://h/files/.profile_2294.zip", "" },
        { "http://h/files/", "" },
        { "http://h/files/..\\..\\x_2294.zip", "" },
        { "http://h/files/%2e%2e%2fx_2294.zip", "" },
        { "http://h/files/x\t_2294.zip", "" },
    };

    for (auto& [address, expected] : names)
        EXPECT_EQ (UpdateRules::plainArchiveName (address), juce::String (expected)) << address;
}

TEST (UpdateRules, SameOriginAndEscapingEntries)
{
    EXPECT_TRUE (UpdateRules::sameOrigin ("http://127.0.0.1:8080/versions/v", "http://127.0.0.1:8080/files/a.zip"));
    // Host names compare without regard to case, and a missing port equals the scheme's default,
    // 80 for http.
    EXPECT_TRUE (UpdateRules::sameOrigin ("http://Updates.Example/v", "http://updates.example:80/a.zip"));
    EXPECT_FALSE (UpdateRules::sameOrigin ("http://127.0.0.1:8080/v", "http://localhost:8080/a.zip"));
    EXPECT_FALSE (UpdateRules::sameOrigin ("http://127.0.0.1:8080/v", "http://127.0.0.1:8081/a.zip"));
    EXPECT_FALSE (UpdateRules::sameOrigin ("http://127.0.0.1:8080/v", "https://127.0.0.1:8080/a.zip"));
    EXPECT_FALSE (UpdateRules::sameOrigin ("http://127.0.0.1/v", "file:///etc/passwd"));
    EXPECT_FALSE (UpdateRules::sameOrigin ("http://127.0.0.1/v", "http://user@127.0.0.1/a.zip"));

    EXPECT_TRUE (UpdateRules::escapesFolder ("../evil.deb"));
    // One folder down and two up ends above the start, so looking at the first component alone
    // would not be enough.
    EXPECT_TRUE (UpdateRules::escapesFolder ("a/../../evil.deb"));
    EXPECT_TRUE (UpdateRules::escapesFolder ("..\\evil.deb"));
    EXPECT_TRUE (UpdateRules::escapesFolder ("/etc/evil.deb"));
    EXPECT_FALSE (UpdateRules::escapesFolder ("velmor-lumo_2294.deb"));
    // Two dots matter only as a whole path component; here they merely begin a file name.
    EXPECT_FALSE (UpdateRules::escapesFolder ("docs/..notes.txt"));
}

// A zip archive of exactly `size` bytes holding one stored entry.
std::string makeArchive (size_t size, const juce::String& entryName)
{
    auto build = [&] (size_t payload)
    {
        juce::ZipFile::Builder builder;
        // Compression level 0 stores the payload as it is, so each payload byte adds exactly one
        // byte to the archive. The stream is told to keep its own copy (the last argument),
        // because the temporary string is gone before writeToStream reads it. The builder owns the
        // stream.
        builder.addEntry (new juce::MemoryInputStream (std::string (payload, 'd').data(), payload, true), 0, entryName,
                          juce::Time (2026, 0, 1, 0, 0));
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    };

    // The headers take the same room whatever the payload, so an empty archive measures them and
    // the rest of size is filled with payload. The size must be at least this overhead, since the
    // unsigned subtraction would wrap below it.
    const auto overhead = build (0).size();
    auto archive = build (size - overhead);
    EXPECT_EQ (archive.size(), size);
    return archive;
}

// Gives each test its own server, download folder and recorders. Tests keep the SoftwareUpdate in
// a local variable, so it is destroyed before the members that its callbacks and dialogs pointer
// refer to.
class SoftwareUpdateFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        downloads = folder.getFile();
        ASSERT_TRUE (downloads.createDirectory());
        // The default document offers build 2294, one above the 2293 that makeUpdate sets as the
        // running version. Tests that need another document serve this path again, which replaces
        // the route.
        server.serve ("/versions/velmor_lumop_version", archiveAddress ("velmor-lumo_2294.zip").toStdString());
    }

    juce::String archiveAddress (const juce::String& name, const std::string& host = "127.0.0.1")
    {
        // Another host name changes the text of the address but not the port or path, which lets a
        // test name this server by a second origin.
        return juce::String (server.address ("/files/" + name.toStdString(), host));
    }

    std::unique_ptr<SoftwareUpdate> makeUpdate (juce::KeyListener* progressWindowKeys = nullptr, bool shortLimits = true)
    {
        SoftwareUpdate::Environment env;
        env.log = [this] (const juce::String& line) { logged.add (line); };
        env.progressWindowKeys = progressWindowKeys;
        env.dialogs = &dialogs;
        env.baseAddress = juce::String (server.address (""));
        env.ownVersion = "2.3.2293";
        env.downloadsFolder = downloads;
        // Records the target instead of opening it, so neither a browser nor an installer starts
        // during the tests.
        env.open = [this] (const juce::String& target) { opened.add (target); };
        env.installerOpened = [this] { ++installersOpened; };
        if (shortLimits)
            env.adjustDownloadLimits = [] (HttpDownload::Limits& limits)
            {
                // A stall is told soon; no transfer here is ended by a deadline, which a
                // loaded machine could reach with a whole archive.
                limits.stallSeconds = 2;
                // The ceiling for a hung test also serves as the deadline, which leaves the stall
                // limit as the one that ends a silent transfer.
                limits.deadlineMs = MessageLoop::hangCeilingMs;
            };
        return std::make_unique<SoftwareUpdate> (env);
    }

    bool waitForConfirmations (size_t count, int timeoutMs = MessageLoop::hangCeilingMs)
    {
        // Dialogs are counted from the last clear, the offer being the first and the outcome the
        // second. Tests also use the false result after a short timeout to show that no dialog
        // came.
        return MessageLoop::runUntil ([&] { return dialogs.confirmations.size() >= count; }, timeoutMs);
    }

    // Starts the check and says OK to the offer.
    void acceptOffer (SoftwareUpdate& update)
    {
        // The ASSERT macros return from the function they stand in, which is why this helper and
        // the next one return void.
        ASSERT_TRUE (update.checkForUpdate());
        ASSERT_TRUE (waitForConfirmations (1));
        EXPECT_EQ (dialogs.confirmations[0].message, "A newer version is available. Click OK to download.");
        EXPECT_EQ (dialogs.confirmations[0].title, "Software Update");
        dialogs.confirmations[0].onResult (true);
    }

    void expectFailureDialogAndNoFile()
    {
        ASSERT_TRUE (waitForConfirmations (2));
        EXPECT_EQ (dialogs.confirmations[1].message, "Download did not succeed. Please visit 127.0.0.1 for installer.");
        // This count skips hidden files and the next one includes them, so a leftover under a dot
        // name is caught as well.
        EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
        EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "a partial file stayed";
        dialogs.confirmations[1].onResult (true);
        // OK on the failure dialog opens the support page, and nothing else; installersOpened
        // tells this apart from a package that was opened. Callers must have cleared opened if an
        // earlier round used it.
        ASSERT_EQ (opened.size(), 1);
        EXPECT_EQ (opened[0], juce::String (server.address ("/velmor/velmor_support#DOWNLOAD")));
        EXPECT_EQ (installersOpened, 0);
    }

    void TearDown() override { downloads.deleteRecursively(); }

    juce::TemporaryFile folder;
    juce::File downloads;
    LoopbackHttpServer server;
    FakeDialogs dialogs;
    juce::StringArray opened;
    juce::StringArray logged;
    int installersOpened = 0;
};

TEST_F (SoftwareUpdateFlow, OffersOnlyANewerBuild)
{
    // What is offered, and what the log says when nothing is: a document that names no
    // build (a line end after the address) says so, with its text; an older build is quiet.
    const std::tuple<juce::String, bool, juce::String> documents[] = {
        { archiveAddress ("velmor-lumo_2294.zip"), true, {} },
        { archiveAddress ("velmor-lumo_2293.zip"), false, {} },
        { archiveAddress ("velmor-lumo_2294.zip") + "\n", false,
          "names no build: \"" + archiveAddress ("velmor-lumo_2294.zip") + "\\n\"" },
    };

    for (auto& [document, offered, logLine] : documents)
    {
        dialogs.clear();
        logged.clear();
        server.serve ("/versions/velmor_lumop_version", document.toStdString());
        // The server's counts are never reset, so each round compares with the count from before
        // its own check.
        const auto requestsBefore = server.requestsFor ("/versions/velmor_lumop_version");
        auto update = makeUpdate();
        ASSERT_TRUE (update->checkForUpdate());
        // Waits until the document has been asked for, so that a missing offer below reflects the
        // decision about its contents and not a check that had yet to start.
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return server.requestsFor ("/versions/velmor_lumop_version") > requestsBefore; }));

        if (offered)
            EXPECT_TRUE (waitForConfirmations (1)) << document;
        else
            EXPECT_FALSE (waitForConfirmations (1, 800)) << document;

        if (logLine.isEmpty())
            EXPECT_TRUE (logged.isEmpty()) << logged.joinIntoString ("\n");
        else
            EXPECT_TRUE (logged.size() == 1 && logged[0].contains (logLine) && logged[0].contains (update->versionAddress()))
                << logged.joinIntoString ("\n");

        // Declining matters for the count after the loop: the offered archive must never have been
        // requested.
        if (! dialogs.confirmations.empty())
            dialogs.confirmations[0].onResult (false);
    }

    EXPECT_EQ (server.requestsFor ("/files/velmor-lumo_2294.zip"), 0);
    EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F (SoftwareUpdateFlow, NoAddressNoTraffic)
{
    SoftwareUpdate::Environment env;
    env.dialogs = &dialogs;
    env.ownVersion = "2.3.2293";
    SoftwareUpdate update (env);
    // With no base address the check reports at once that it did not start.
    EXPECT_FALSE (update.checkForUpdate());
}

// Our own package is a few MB: any size the server announces and delivers whole is taken,
// and the zip's own checks decide.
TEST_F (SoftwareUpdateFlow, CompleteArchiveIsUnpackedAndItsPackageOpened)
{
    for (const size_t size : { (size_t) 2900000, (size_t) 4000000, (size_t) 400 })
    {
        SCOPED_TRACE (size);
        dialogs.clear();
        opened.clear();
        installersOpened = 0;

        // A file of the same name from before is replaced, not appended to.
        downloads.getChildFile ("velmor-lumo_2294.zip").replaceWithText (juce::String::repeatedString ("old", 2000000));
        // Removed so that a package found after the download must come from this round's archive.
        downloads.getChildFile ("velmor-lumo_2294.deb").deleteFile();
        server.serve ("/files/velmor-lumo_2294.zip", makeArchive (size, "velmor-lumo_2294.deb"));

        auto update = makeUpdate();
        acceptOffer (*update);
        ASSERT_TRUE (waitForConfirmations (2));
        EXPECT_EQ (dialogs.confirmations[1].message, "Download Complete. Click OK to run installer.") << logged.joinIntoString ("\n");

        const auto archive = downloads.getChildFile ("velmor-lumo_2294.zip");
        const auto package = downloads.getChildFile ("velmor-lumo_2294.deb");
        // The old file held 2000000 times three characters, 6000000 bytes, which is more than each
        // archive here. Appended data or an old tail left behind would therefore show in the size.
        EXPECT_EQ (archive.getSize(), (juce::int64) size);
        EXPECT_TRUE (package.existsAsFile());

        dialogs.confirmations[1].onResult (true);
        ASSERT_EQ (opened.size(), 1);
        EXPECT_EQ (opened[0], package.getFullPathName());
        EXPECT_EQ (installersOpened, 1);
        EXPECT_TRUE (logged.isEmpty()) << logged.joinIntoString ("\n");
    }
}

TEST_F (SoftwareUpdateFlow, FailedDownloadsLeaveNoFile)
{
    struct Case
    {
        const char* what;
        // Zero selects a body of 3000 x characters in place of an archive, so the transfer itself
        // succeeds and the refusal comes from unpacking.
        size_t size;
        LoopbackHttpServer::Mode mode;
        const char* cause;   // in the log line, which tells the refusals apart
    };

    // The causes follow from the server's modes. For instance, short100 announces 4000000 bytes
    // and sends 100 fewer, hence 3999900 in the log; the stall is reported through the 2 second
    // limit that makeUpdate sets by default.
    const Case cases[] = {
        { "no announced length", 4000000, LoopbackHttpServer::Mode::noLength, "failed: no length announced" },
        { "a body shorter than announced", 4000000, LoopbackHttpServer::Mode::short100, "failed: received 3999900 of 4000000 bytes" },
        { "a stalled server", 4000000, LoopbackHttpServer::Mode::stall, "failed: the server stalled" },
        { "not a zip archive", 0, LoopbackHttpServer::Mode::whole, "not unpacked: it is not a zip archive" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dialogs.clear();
        opened.clear();
        logged.clear();
        server.serve ("/files/velmor-lumo_2294.zip", c.size > 0 ? makeArchive (c.size, "velmor-lumo_2294.deb") : std::string (3000, 'x'), c.mode);

        auto update = makeUpdate();
        acceptOffer (*update);
        expectFailureDialogAndNoFile();
        ASSERT_EQ (logged.size(), 1);
        // A refusal during the transfer names the full address, while one during unpacking names
        // just the file, so either beginning is accepted and the cause is checked separately.
        EXPECT_TRUE (logged[0].startsWith ("the software update was refused: the download of " + archiveAddress ("velmor-lumo_2294.zip"))
                     || logged[0].startsWith ("the software update was refused: velmor-lumo_2294.zip")) << logged[0];
        EXPECT_TRUE (logged[0].contains (c.cause)) << logged[0];
    }
}

TEST_F (SoftwareUpdateFlow, RefusesArchivesItShouldNotTrust)
{
    // Each address ends in build 2294 and so is still offered; the refusal comes after the user
    // accepts. The last one passes the name and origin checks and fails at the server, which has
    // no route for it.
    const std::pair<juce::String, const char*> addresses[] = {
        { archiveAddress (".velmor-lumo_2294.zip"), "does not end in a plain file name" },
        { archiveAddress ("velmor-lumo_2294.zip", "localhost"), "is not on the server of the version document" },
        { juce::String (server.address ("/files/")) + "2294", "failed: status 404" },
    };

    for (auto& [address, cause] : addresses)
    {
        SCOPED_TRACE (address);
        dialogs.clear();
        opened.clear();
        logged.clear();
        server.serve ("/versions/velmor_lumop_version", address.toStdString());
        auto update = makeUpdate();
        acceptOffer (*update);
        expectFailureDialogAndNoFile();
        ASSERT_EQ (logged.size(), 1);
        EXPECT_TRUE (logged[0].contains (cause) && logged[0].contains (address)) << logged[0];
    }

    // The first two addresses must be refused before any request goes out. The server counts by
    // path whatever the host, so a fetch through localhost would show in the second count.
    EXPECT_EQ (server.requestsFor ("/files/.velmor-lumo_2294.zip"), 0);
    EXPECT_EQ (server.requestsFor ("/files/velmor-lumo_2294.zip"), 0);
}

TEST_F (SoftwareUpdateFlow, ArchiveWithAnEscapingEntryIsRefused)
{
    server.serve ("/files/velmor-lumo_2294.zip", makeArchive (4000000, "../escaped.deb"));
    auto update = makeUpdate();
    acceptOffer (*update);
    expectFailureDialogAndNoFile();
    // The entry would land beside the download folder, where the empty-folder check cannot see it.
    EXPECT_FALSE (downloads.getSiblingFile ("escaped.deb").exists());
    ASSERT_EQ (logged.size(), 1);
    EXPECT_TRUE (logged[0].contains ("entry \"../escaped.deb\" would be written outside")) << logged[0];
}

TEST_F (SoftwareUpdateFlow, CancelAtTheOfferLeavesNoFile)
{
    server.serve ("/files/velmor-lumo_2294.zip", makeArchive (4000000, "velmor-lumo_2294.deb"));
    auto update = makeUpdate();
    ASSERT_TRUE (update->checkForUpdate());
    ASSERT_TRUE (waitForConfirmations (1));
    dialogs.confirmations[0].onResult (false);
    // Declining is final: half a second passes without a second dialog, and the counts below show
    // that nothing was fetched or written.
    EXPECT_FALSE (waitForConfirmations (2, 500));
    EXPECT_EQ (server.requestsFor ("/files/velmor-lumo_2294.zip"), 0);
    EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

// Ctrl+Q while the progress window shows, with the server stalled and the download's own
// limits (30 s without data): the key reaches the application's command keys through the
// modal window, and the quit it starts ends the download at once and leaves no file.
TEST_F (SoftwareUpdateFlow, QuitDuringAStalledDownloadEndsAtOnceAndLeavesNoFile)
{
    struct QuitKeys final : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            // Other keys are left for further handlers by returning false; returning true marks
            // the key as used.
            if (key != juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0))
                return false;
            quitRequested = true;
            return true;
        }
        bool quitRequested = false;
    } quitKeys;

    server.serve ("/files/velmor-lumo_2294.zip", makeArchive (4000000, "velmor-lumo_2294.deb"), LoopbackHttpServer::Mode::stall);
    // The false keeps the download's own limits, so a quick end cannot come from the shortened
    // stall limit. quitKeys is declared before update and so outlives the pointer handed over
    // here.
    auto update = makeUpdate (&quitKeys, false);
    acceptOffer (*update);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return server.requestsFor ("/files/velmor-lumo_2294.zip") > 0; }));
    // The result is not checked here, because the null check below reports a missing window with a
    // clearer message.
    MessageLoop::runUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; });

    auto* progressWindow = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (progressWindow, nullptr) << "the progress window shows";
    auto* peer = progressWindow->getPeer();
    ASSERT_NE (peer, nullptr);
    // Sent through the window's peer, where native key events also enter, so the modal window's
    // own key handling is part of what is tested.
    peer->handleKeyPress (juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE (quitKeys.quitRequested) << "Ctrl+Q reached the command keys";

    // What the quit does: the window closes and the update goes, ending the stalled
    // download itself (not waiting for the stall to be told, which the log would say).
    update->stop();
    update = nullptr;
    // Delivers messages still queued after the update is gone, so that a late failure dialog would
    // be counted below.
    MessageLoop::flush();
    EXPECT_EQ (dialogs.confirmations.size(), 1u) << "no failure dialog at quit";
    EXPECT_FALSE (logged.joinIntoString ("\n").contains ("stalled")) << logged.joinIntoString ("\n");
    EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "a partial file stayed";
}

TEST_F (SoftwareUpdateFlow, GoingAwayDuringTheCheckEndsPromptly)
{
    server.serve ("/versions/velmor_lumop_version", std::string (100, 'x'), LoopbackHttpServer::Mode::stall);
    auto update = makeUpdate();
    ASSERT_TRUE (update->checkForUpdate());
    // Makes sure the request has reached the server, so the update is destroyed in the middle of a
    // check and not before it began.
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return server.requestsFor ("/versions/velmor_lumop_version") > 0; }));
    // The check ends with its owner, before the stall is told (which the log would say).
    update = nullptr;
    EXPECT_TRUE (dialogs.confirmations.empty());
    EXPECT_FALSE (logged.joinIntoString ("\n").contains ("stalled")) << logged.joinIntoString ("\n");
}
}
