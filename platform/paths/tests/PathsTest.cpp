/*
 * Runs Paths against an environment made for each test: the fixture points HOME at a new temporary
 * path, unsets the other variables Paths reads and puts the old values back afterwards. Paths
 * works out its answers on each call, so a test can change a variable between two expectations.
 * One test starts a copy of this very program through a shell, because the install prefix comes
 * from the running executable and no variable redirects it.
 */
#include "Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace
{
    // Sets environment variables for one test and puts the old values back afterwards.
    class ScopedEnvironment
    {
    public:
        ~ScopedEnvironment()
        {
            // An empty optional means the variable was not set before. That is not the same as set
            // to an empty text, so it is unset again.
            for (auto& [name, old] : saved)
                old ? setenv (name.c_str(), old->c_str(), 1) : unsetenv (name.c_str());
        }

        void set (const std::string& name, const char* value)
        {
            // Only the first call for a name saves its value. A second one, as for XDG_CONFIG_HOME
            // in one of the tests, would save the test's own value and the destructor would then
            // restore that.
            if (saved.count (name) == 0)
            {
                // The pointer from getenv may not outlast the setenv below, so the text is copied.
                const char* old = std::getenv (name.c_str());
                saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
            }

            value != nullptr ? setenv (name.c_str(), value, 1) : unsetenv (name.c_str());
        }

    private:
        std::map<std::string, std::optional<std::string>> saved;
    };

    struct PathsTest : ::testing::Test
    {
        void SetUp() override
        {
            // The path need not exist: TemporaryFile picks a free name and creates nothing, which
            // lets a test check that Paths creates nothing either.
            env.set ("HOME", home.getFullPathName().toRawUTF8());
            // A value from the session the tests run in would win over the defaults under HOME.
            for (auto* name : { "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR",
                                "XDG_DOWNLOAD_DIR", "VELMOR_RESOURCES_DIR" })
                env.set (name, nullptr);
        }

        // The order of these members counts: home is made from temporary, and env, declared last,
        // is destroyed first.
        juce::TemporaryFile temporary;
        juce::File home { temporary.getFile() };
        ScopedEnvironment env;
    };
}

TEST_F (PathsTest, DefaultsFollowTheHomeFolder)
{
    EXPECT_EQ (Paths::homeFolder(), home);
    EXPECT_EQ (Paths::settingsFolder(), home.getChildFile (".config/Tavik Studio"));
    EXPECT_EQ (Paths::dataFolder(), home.getChildFile (".local/share/Tavik Studio"));
    EXPECT_EQ (Paths::documentsFolder(), home.getChildFile ("Documents"));
    EXPECT_EQ (Paths::downloadsFolder(), home.getChildFile ("Downloads"));
    EXPECT_EQ (Paths::commonSettingsFolder(), juce::File ("/etc/xdg/Tavik Studio"));
    EXPECT_FALSE (home.exists()) << "nothing is created";
}

TEST_F (PathsTest, XdgVariablesRedirectEachFolder)
{
    env.set ("XDG_CONFIG_HOME", "/tmp/velmor-config");
    env.set ("XDG_DATA_HOME", "/tmp/velmor-data");
    // The list is read from the left. The relative entry is passed over, /opt/xdg is taken and
    // /etc/xdg is not reached.
    env.set ("XDG_CONFIG_DIRS", "relative/ignored:/opt/xdg:/etc/xdg");
    env.set ("XDG_DOWNLOAD_DIR", "/tmp/velmor-downloads");

    EXPECT_EQ (Paths::settingsFolder(), juce::File ("/tmp/velmor-config/Tavik Studio"));
    EXPECT_EQ (Paths::dataFolder(), juce::File ("/tmp/velmor-data/Tavik Studio"));
    EXPECT_EQ (Paths::commonSettingsFolder(), juce::File ("/opt/xdg/Tavik Studio"));
    EXPECT_EQ (Paths::downloadsFolder(), juce::File ("/tmp/velmor-downloads"));

    env.set ("XDG_CONFIG_HOME", "not/absolute");
    EXPECT_EQ (Paths::settingsFolder(), home.getChildFile (".config/Tavik Studio")) << "relative values are ignored";
}

TEST_F (PathsTest, UserDirsFileNamesDocumentsAndDownloads)
{
    const auto config = home.getChildFile ("cfg");
    ASSERT_TRUE (config.createDirectory());
    env.set ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8());
    // The comment line matches no variable, the quotes come off and $HOME is replaced. "$HOME/"
    // then equals the home folder, as juce::File drops the trailing slash, so the download entry
    // is passed over and the fallback applies.
    config.getChildFile ("user-dirs.dirs").replaceWithText ("# written by xdg-user-dirs-update\n"
                                                            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                            "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");

    EXPECT_EQ (Paths::documentsFolder(), home.getChildFile ("Dokumente"));
    EXPECT_EQ (Paths::downloadsFolder(), home.getChildFile ("Downloads")) << "a folder equal to home is switched off";
}

// The installed program is started by name, through PATH, from whatever folder the desktop
// chooses (here the home folder, which has a share/ of its own); it still finds every
// installed location under its own prefix. The check runs a copy of this test program laid
// out as an installation would be, reached through a symbolic link as /usr/bin links are.
TEST_F (PathsTest, InstalledProgramStartedThroughPathFindsItsResources)
{
    // The copy started further down runs this same test and ends here: it writes its three
    // answers, one per line, and returns before it could start another copy.
    if (const char* report = std::getenv ("VELMOR_PATHS_REPORT"))
    {
        juce::File (report).replaceWithText (Paths::installPrefix().getFullPathName() + "\n"
                                             + Paths::resourcesFolder().getFullPathName() + "\n"
                                             + Paths::manualFolder().getFullPathName());
        return;
    }

    const auto prefix = home.getChildFile ("prefix");
    const auto program = prefix.getChildFile ("bin/velmor_paths_tests");
    const auto linked = home.getChildFile ("links/velmor_paths_tests");
    ASSERT_TRUE (prefix.getChildFile ("share/velmor-lumo").createDirectory());
    ASSERT_TRUE (prefix.getChildFile ("share/velmor-lumo/manual").createDirectory());
    // Two steps up from links/velmor_paths_tests lead to home. An answer taken from the link, or
    // from the bare name read against the working folder, would therefore find this folder and
    // fail the test.
    ASSERT_TRUE (home.getChildFile ("share/velmor-lumo/manual").createDirectory()) << "a decoy beside the working folder";
    ASSERT_TRUE (program.getParentDirectory().createDirectory());
    ASSERT_TRUE (linked.getParentDirectory().createDirectory());
    // This has to be a copy: /proc/self/exe names the target of a link, so a program linked to the
    // build tree would report the build tree's prefix.
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile).copyFileTo (program));
    ASSERT_TRUE (program.setExecutePermission (true));
    ASSERT_TRUE (program.createSymbolicLink (linked, true));

    const auto report = home.getChildFile ("report.txt");
    // The shell finds env by its own PATH; env then looks for the program in the links folder
    // alone and starts it by its bare name. The filter keeps the copy to this one test.
    const auto command = "cd '" + home.getChildFile ("links").getFullPathName() + "' && env -u VELMOR_RESOURCES_DIR VELMOR_PATHS_REPORT='"
                         + report.getFullPathName() + "' PATH='" + linked.getParentDirectory().getFullPathName()
                         + "' velmor_paths_tests --gtest_filter=PathsTest.InstalledProgramStartedThroughPathFindsItsResources"
                         + " >/dev/null 2>&1";
    // system returns once the copy has ended, so the report is complete when it is read.
    const auto status = std::system (command.toRawUTF8());
    const auto reported = juce::StringArray::fromLines (report.loadFileAsString());
    ASSERT_EQ (status, 0);
    ASSERT_EQ (reported.size(), 3);
    // The real path is prefix/bin/velmor_paths_tests, and two steps up from it is prefix.
    EXPECT_EQ (reported[0], prefix.getFullPathName());
    EXPECT_EQ (reported[1], prefix.getChildFile ("share/velmor-lumo").getFullPathName());
    EXPECT_EQ (reported[2], prefix.getChildFile ("share/velmor-lumo/manual").getFullPathName());
    prefix.deleteRecursively();
}

TEST_F (PathsTest, ResourcesComeFromTheOverrideOrTheSourceTree)
{
    // This holds as long as no share/velmor-lumo lies under the prefix worked out from the build
    // tree, since an installed folder is taken first.
    EXPECT_EQ (Paths::resourcesFolder(), juce::File (VELMOR_SOURCE_DIR).getChildFile ("resources"))
        << "a test runs from the build tree";

    // An absolute override is taken as it stands, whether or not the folder exists.
    env.set ("VELMOR_RESOURCES_DIR", "/opt/velmor/resources");
    EXPECT_EQ (Paths::resourcesFolder(), juce::File ("/opt/velmor/resources"));
}
