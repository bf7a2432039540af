/*
 * Checks AppSettings against real files in a temporary folder: what is written and when, what is
 * read back, and what happens to files it cannot read or may not write. The usual path is to open
 * settings on the fixture's user and common files, change values, save, destroy the object, then
 * open a second one that knows only what reached the disk. Some tests also look at the files
 * directly, for their text, permissions or neighbours. State outside the folder, such as the
 * locale, an environment variable or directory permissions, is put back by the test that changed
 * it.
 */
#include "AppSettings.h"
#include "CParamSet.h"
#include "MessageLoop.h"
#include "SettingsKeys.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // GoogleTest builds a new fixture for each test, so no test sees another's files. Members
    // initialise in declaration order: folder needs temporary, and both settings files need
    // folder.
    struct AppSettingsTest : ::testing::Test
    {
        // This only picks an unused path; the directories appear when a test or a save creates
        // them.
        juce::TemporaryFile temporary;
        juce::File folder { temporary.getFile() };
        juce::File userFile { folder.getChildFile ("config/Tavik Studio").getChildFile (AppSettings::fileName) };
        juce::File commonFile { folder.getChildFile ("xdg/Tavik Studio").getChildFile (AppSettings::fileName) };

        std::unique_ptr<AppSettings> open() { return std::make_unique<AppSettings> (userFile, commonFile); }

        juce::Array<juce::File> filesBesideTheUserFile() const
        {
            return userFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        }
    };

    std::string bytesOf (const juce::MemoryBlock& block)
    {
        // An empty block can hold a null pointer, which must not reach the std::string
        // constructor. Passing the size keeps embedded zero bytes in the comparison.
        return block.isEmpty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    // A ParamSet text with every kind of value and characters that need escaping.
    juce::String sampleParamSetText()
    {
        CParamSet set;
        set.name = "Bass & Treble <live>";
        set.category = "EQ Presets";
        set.processorName = "Tavik EQ";
        set.values.add (new CParamValue (0, 0, 1, 0, "Mute", "Mute"))->setValue (0);
        set.values.add (new CParamValue (1, 15, 22000, 20, "Freq1", "Frequency Band 1"))->setValue (0.7071067811865476);
        set.values.add (new CParamValue (2, 0, 0, 0, "Filter1Name", "Filter1Name"))->setValue ("/home/u/Zyr \"Measure\"/a&b.filter");
        juce::String text;
        set.writeXml (text);
        return text;
    }
}

TEST_F (AppSettingsTest, FirstRunWritesTheDefaultsAndLaterRunsKeepThem)
{
    {
        auto settings = open();
        EXPECT_TRUE (settings->isFirstRun());
        EXPECT_EQ (settings->getUserSettings()->getIntValue (SettingsKeys::eqbypass), 0);
        EXPECT_EQ (settings->getUserSettings()->getIntValue (SettingsKeys::nrbypass), 0) << "an empty file reads 0";
        EXPECT_TRUE (settings->saveIfNeeded());
        EXPECT_FALSE (userFile.exists()) << "nothing to save yet";

        // On a first run this fills in the startup values, which gives the second save something
        // to write.
        settings->writeStartupValues();
        EXPECT_TRUE (settings->saveIfNeeded());
    }

    auto settings = open();
    auto* user = settings->getUserSettings();
    EXPECT_FALSE (settings->isFirstRun());

    const std::pair<const char*, int> expected[] = {
        { SettingsKeys::eqbypass, 0 }, { SettingsKeys::nrbypass, 1 }, { SettingsKeys::zyrbypass, 1 },
        { SettingsKeys::shuffleMode, 0 }, { SettingsKeys::enablepairing, 0 }, { SettingsKeys::tidalstate, 0 },
        { SettingsKeys::devicefollowsystem, 1 } };

    for (auto& [key, value] : expected)
    {
        EXPECT_TRUE (user->containsKey (key)) << key;
        // The fallback of 99 matches no expected value, so a stored 0 cannot be confused with a
        // missing key.
        EXPECT_EQ (user->getIntValue (key, 99), value) << key;
    }

    // Each of these three is set to the opposite of its startup value, so a reset by the next call
    // would show.
    user->setValue (SettingsKeys::nrbypass, 0);
    user->setValue (SettingsKeys::tidalstate, true);
    user->setValue (SettingsKeys::devicefollowsystem, false);
    settings->writeStartupValues();
    EXPECT_EQ (user->getIntValue (SettingsKeys::nrbypass), 0) << "later runs keep the user's choice";
    EXPECT_EQ (user->getIntValue (SettingsKeys::devicefollowsystem, 99), 0) << "later runs keep the user's choice";
    // Unlike the two above, tidalstate goes back to 0 on later runs as well, although it was just
    // set to true.
    EXPECT_EQ (user->getIntValue (SettingsKeys::tidalstate), 0);
    EXPECT_EQ (user->getIntValue (SettingsKeys::eqpreset, 7), 7) << "a missing key gives the reader's default";
}

TEST_F (AppSettingsTest, DefaultLocationFollowsPaths)
{
    const auto* oldConfig = std::getenv ("XDG_CONFIG_HOME");
    // Copied before setenv runs, because changing the environment may invalidate the pointer
    // getenv returned.
    const std::string saved = oldConfig != nullptr ? oldConfig : "";
    setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);

    {
        // The default constructor has to work out its path from XDG_CONFIG_HOME, here
        // folder/config, and so arrive at the same file as userFile.
        AppSettings settings;
        settings.setLanguage ("de");
        EXPECT_TRUE (settings.saveIfNeeded());
    }

    // A variable that was unset is removed again, since setting it to an empty string would be a
    // different state.
    oldConfig != nullptr ? setenv ("XDG_CONFIG_HOME", saved.c_str(), 1) : unsetenv ("XDG_CONFIG_HOME");
    EXPECT_TRUE (userFile.existsAsFile());
    EXPECT_EQ (open()->getUserSettings()->getValue (SettingsKeys::language), "de");
}

TEST_F (AppSettingsTest, ValuesRoundTripExactlyThroughTheFile)
{
    const auto paramSetText = sampleParamSetText();
    // The ampersand is already escaped inside this text, and storing it in an XML file adds
    // another layer. Reading the value must undo only the outer one; parsing the device state then
    // turns &amp; into a plain ampersand.
    const auto deviceState = juce::String ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Speakers &amp; Co\"/>");

    {
        auto settings = open();
        auto* user = settings->getUserSettings();
        user->setValue (SettingsKeys::eqparams, paramSetText);
        user->setValue (SettingsKeys::audioDeviceState, deviceState);
        user->setValue (SettingsKeys::maingain, 2.5);
        user->setValue (SettingsKeys::tidalpwd, "multi\nline \"quoted\" <text>");
        settings->setRemoteName (0, "Phone");
        settings->setRemoteCode (1, 4821);
        settings->setLaunchStatus (true);
        settings->setEnableZyr (true);
        EXPECT_TRUE (settings->saveIfNeeded());
    }

    auto settings = open();
    auto* user = settings->getUserSettings();
    EXPECT_EQ (user->getValue (SettingsKeys::eqparams), paramSetText) << "byte for byte";
    EXPECT_EQ (user->getValue (SettingsKeys::tidalpwd), "multi\nline \"quoted\" <text>");
    EXPECT_EQ (user->getDoubleValue (SettingsKeys::maingain), 2.5);
    EXPECT_EQ (user->getIntValue (SettingsKeys::maingain), 2) << "integer readers truncate";
    EXPECT_EQ (settings->getRemoteName (0), "Phone");
    // Slots count from 0 but the stored keys count from 1, so the code set for slot 1 is found
    // under remotecode2.
    EXPECT_EQ (user->getIntValue ("remotecode2"), 4821);
    EXPECT_TRUE (user->getBoolValue (SettingsKeys::launchStatus));
    EXPECT_TRUE (user->getBoolValue (SettingsKeys::enablezyr));

    CParamSet readBack;
    EXPECT_EQ (readBack.readXml (user->getValue (SettingsKeys::eqparams)).code, 0);
    EXPECT_EQ (readBack.name, "Bass & Treble <live>");

    auto device = settings->getAudioDeviceState();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTagName(), "DEVICESETUP");
    EXPECT_EQ (device->getStringAttribute ("audioOutputDeviceName"), "Speakers & Co");

    for (auto& f : filesBesideTheUserFile())
        EXPECT_EQ (f, userFile) << "no temporary file is left behind";

    struct stat info {};
    ASSERT_EQ (::stat (userFile.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits: a regular file with mode 0100600 gives 0600, readable and
    // writable by its owner alone.
    EXPECT_EQ (info.st_mode & 0777, 0600u) << "the file may hold a password";
}

TEST_F (AppSettingsTest, NumbersIgnoreTheProcessLocale)
{
    // This locale writes a decimal comma, so locale-dependent formatting would store -2,5. A
    // failed setlocale leaves the locale unchanged, so the skip has nothing to restore.
    if (std::setlocale (LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed; skipped";

    {
        auto settings = open();
        settings->getUserSettings()->setValue (SettingsKeys::maingain, -2.5);
        EXPECT_TRUE (settings->saveIfNeeded());
    }

    EXPECT_TRUE (userFile.loadFileAsString().contains ("val=\"-2.5\""));
    // Reads the number back while the German locale is still active, so parsing is covered as well
    // as writing.
    EXPECT_EQ (open()->getUserSettings()->getDoubleValue (SettingsKeys::maingain), -2.5);
    std::setlocale (LC_ALL, "C");
}

// An unreadable file is kept under another name, byte for byte, and the program starts
// from the defaults; the next save writes a fresh file.
TEST_F (AppSettingsTest, UnreadableFilesAreMovedAsideAndTheDefaultsUsed)
{
    const juce::MemoryBlock junk ("\x89PNG\r\n\x1a\n\0\0\xff\xfe garbage", 20);
    struct Case { const char* what; juce::MemoryBlock bytes; };
    // Explicit lengths are needed because the junk contains zero bytes. The second case ends after
    // its complete VALUE line, 22 + 13 + 35 = 70 bytes; the first adds 11 bytes of another VALUE
    // to reach 81. Both hold a whole eqbypass entry and must still be refused as a whole.
    const Case cases[] = {
        { "truncated in a value", juce::MemoryBlock ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"eqbypass\" val=\"1\"/>\n  <VALUE na", 81) },
        { "truncated after a value", juce::MemoryBlock ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"eqbypass\" val=\"1\"/>\n", 70) },
        { "not XML", juce::MemoryBlock ("eqbypass=1\nnrbypass=0\n", 22) },
        { "junk", junk },
        { "another XML document", juce::MemoryBlock ("<FILTERGRAPH/>", 14) },
        { "empty", juce::MemoryBlock() },
    };

    for (const auto& c : cases)
    {
        // Clears the moved file and the fresh settings file of the previous case, which would
        // upset the count of one below.
        folder.deleteRecursively();
        ASSERT_TRUE (userFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (userFile.create());
        // The empty case stops at create, because replaceWithData deletes the file when given no
        // bytes.
        ASSERT_TRUE (c.bytes.isEmpty() || userFile.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        ::testing::internal::CaptureStderr();
        auto settings = open();
        const auto message = juce::String (::testing::internal::GetCapturedStderr());

        EXPECT_TRUE (message.contains ("could not be read") && message.contains ("moved to")) << c.what << ": " << message;
        EXPECT_TRUE (settings->isFirstRun()) << c.what;
        EXPECT_FALSE (userFile.exists()) << c.what;

        auto files = filesBesideTheUserFile();
        ASSERT_EQ (files.size(), 1) << c.what;
        juce::MemoryBlock kept;
        files[0].loadFileAsData (kept);
        EXPECT_EQ (bytesOf (kept), bytesOf (c.bytes)) << c.what;
        EXPECT_TRUE (message.contains (files[0].getFullPathName())) << c.what;

        settings->writeStartupValues();
        EXPECT_TRUE (settings->saveIfNeeded()) << c.what;
        settings.reset();
        // nrbypass starts as 1 while a missing key reads 0, so this shows that the startup values
        // reached the new file.
        EXPECT_EQ (open()->getUserSettings()->getIntValue (SettingsKeys::nrbypass), 1) << c.what;
    }
}

TEST_F (AppSettingsTest, AFileThatCannotBeMovedAsideIsNeverOverwritten)
{
    // Root may write to a directory regardless of its mode, so the refusal this test relies on
    // would not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root; skipped";

    ASSERT_TRUE (userFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (userFile.replaceWithText ("not a settings file"));
    ::chmod (userFile.getParentDirectory().getFullPathName().toRawUTF8(), 0500);

    ::testing::internal::CaptureStderr();
    {
        auto settings = open();
        // Without a change saveIfNeeded would return true, having nothing to save. Mode 0500 on
        // the directory blocks both renaming the bad file and creating a new one beside it.
        settings->getUserSettings()->setValue (SettingsKeys::eqbypass, 1);
        EXPECT_FALSE (settings->saveIfNeeded());
    }
    EXPECT_TRUE (juce::String (::testing::internal::GetCapturedStderr()).contains ("will not be saved"));

    ::chmod (userFile.getParentDirectory().getFullPathName().toRawUTF8(), 0700);
    EXPECT_EQ (userFile.loadFileAsString(), "not a settings file");
}

TEST_F (AppSettingsTest, RemoteSlotsOutsideTheirRangeAreRefused)
{
    auto settings = open();
    settings->setRemoteName (3, "Tablet");
    settings->setRemoteCode (3, 1111);

    // Valid slots are 0 to 3, so -1 and 4 are the nearest values outside on either side.
    for (int slot : { -1, 4, 100 })
    {
        settings->setRemoteName (slot, "X");
        settings->setRemoteCode (slot, 9999);
        EXPECT_EQ (settings->getRemoteName (slot), "");
    }

    const auto keys = settings->getUserSettings()->getAllProperties().getAllKeys();
    // The two keys are the name and the code of slot 3; the refused slots must leave no entries
    // behind.
    EXPECT_EQ (keys.size(), 2) << keys.joinIntoString (", ");
    EXPECT_EQ (settings->getRemoteName (3), "Tablet");
}

TEST_F (AppSettingsTest, TheCommonFileIsReadButNeverWritten)
{
    ASSERT_TRUE (commonFile.getParentDirectory().createDirectory());
    const auto commonText = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"language\" val=\"fr\"/>"
                                          "<VALUE name=\"LastUserAudioDeviceState\"><DEVICESETUP deviceType=\"ALSA\"/></VALUE></PROPERTIES>\n");
    ASSERT_TRUE (commonFile.replaceWithData (commonText.toRawUTF8(), commonText.getNumBytesAsUTF8()));

    {
        auto settings = open();
        auto* user = settings->getUserSettings();
        EXPECT_EQ (user->getValue (SettingsKeys::language), "fr") << "the user file falls back to the common one";
        // This value is stored as a child element instead of a val attribute, and is returned as
        // that element's text.
        EXPECT_EQ (settings->getCommonSettings (false)->getValue (SettingsKeys::lastUserAudioDeviceState),
                   "<DEVICESETUP deviceType=\"ALSA\"/>");
        // With true the call returns the user's own settings object; the calls below pass false to
        // reach the common set.
        EXPECT_EQ (settings->getCommonSettings (true), user);

        settings->getCommonSettings (false)->setValue (SettingsKeys::language, "no");
        EXPECT_FALSE (settings->getCommonSettings (false)->save());
        user->setValue (SettingsKeys::language, "de");
        EXPECT_TRUE (settings->saveIfNeeded());
        // The user's own value wins over the common one, including the "no" set only in memory
        // above.
        EXPECT_EQ (user->getValue (SettingsKeys::language), "de");
    }

    EXPECT_EQ (commonFile.loadFileAsString(), commonText);

    // A common file that is the user's own file is not a common file.
    AppSettings same (userFile, userFile);
    same.getUserSettings()->setValue (SettingsKeys::eqbypass, 1);
    EXPECT_TRUE (same.saveIfNeeded());
    // The common set stays empty although the file itself holds at least language and eqbypass.
    EXPECT_EQ (same.getCommonSettings (false)->getAllProperties().size(), 0);
    EXPECT_EQ (AppSettings (userFile, userFile).getUserSettings()->getValue (SettingsKeys::language), "de");
}

TEST_F (AppSettingsTest, AudioDeviceStateThatIsNotXmlGivesNothing)
{
    auto settings = open();
    EXPECT_EQ (settings->getAudioDeviceState(), nullptr);

    // The last text declares an entity that refers to itself, so expanding it would never end; it
    // has to be rejected like the malformed ones.
    for (auto* text : { "", "DEVICESETUP", "<DEVICESETUP", "<!DOCTYPE a [<!ENTITY x \"&x;\">]><a>&x;</a>" })
    {
        settings->getUserSettings()->setValue (SettingsKeys::audioDeviceState, text);
        EXPECT_EQ (settings->getAudioDeviceState(), nullptr) << text;
    }
}

// Changes reach the disk by themselves 3000 ms after the last one, on the message thread.
TEST_F (AppSettingsTest, ChangesAreSavedAfterTheDelay)
{
    auto settings = open();
    // Taken before the change, so the measured time cannot come out shorter than the real delay.
    // Unsigned subtraction keeps the difference right even if the counter wraps.
    const auto start = juce::Time::getMillisecondCounter();
    settings->getUserSettings()->setValue (SettingsKeys::eqpreset, 3);
    EXPECT_FALSE (userFile.exists());

    // The save needs a running message loop and a living settings object. The wait ends as soon as
    // the file exists, or fails after 20 seconds.
    ASSERT_TRUE (MessageLoop::runUntil ([this] { return userFile.existsAsFile(); }, 20000));
    // The 50 ms of slack allows for timer and clock granularity: with a delay of 3000, anything
    // from 2950 passes.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, (juce::uint32) AppSettings::saveDelayMs - 50);
    EXPECT_FALSE (settings->getUserSettings()->needsToBeSaved());
    EXPECT_EQ (open()->getUserSettings()->getIntValue (SettingsKeys::eqpreset), 3);
}
