// The Help menu's pages and the support page: every one exists in the source tree the build
// uses and in an installed tree; links open through xdg-open as an argument list; the
// manual's room-correction walkthrough works as written.
#include "FilterFile.h"
#include "HelpPages.h"
#include "LinkLauncher.h"
#include "Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace
{
    struct RecordingLauncher final : LinkLauncher
    {
        bool open (const juce::String& target) override { opened.add (target); return true; }
        juce::StringArray opened;
    };

    // The pages a page links to inside the manual (its own anchors and web links left out).
    juce::StringArray localLinks (const juce::File& page)
    {
        juce::StringArray links;
        const auto text = page.loadFileAsString().toStdString();
        const std::regex href ("href=\"([^\"#:]+)(#[^\"]*)?\"");

        for (auto it = std::sregex_iterator (text.begin(), text.end(), href); it != std::sregex_iterator(); ++it)
            links.addIfNotAlreadyThere ((*it)[1].str());

        return links;
    }

    // Every Help target and every page and style sheet they link to, in a manual folder.
    void expectCompleteManual (const juce::File& folder)
    {
        for (auto page : HelpPages::allPages)
        {
            const auto file = folder.getChildFile (HelpPages::fileName (page));
            ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

            for (auto& link : localLinks (file))
                EXPECT_TRUE (folder.getChildFile (link).existsAsFile()) << file.getFileName() << " links to " << link;
        }
    }

    int run (const juce::StringArray& arguments, juce::String* output = nullptr)
    {
        juce::ChildProcess process;

        if (! process.start (arguments))
            return -1;

        auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);

        if (output != nullptr)
            *output = text;

        return (int) process.getExitCode();
    }
}

TEST (HelpPages, EveryTargetExistsInTheTreeTheBuildUses)
{
    EXPECT_EQ (Paths::manualFolder(), juce::File (VELMOR_SOURCE_DIR).getChildFile ("docs/manual"));
    expectCompleteManual (Paths::manualFolder());
}

TEST (HelpPages, EveryTargetExistsInAnInstalledTree)
{
    auto prefix = juce::File::createTempFile ("velmor-install");
    juce::String output;
    ASSERT_EQ (run ({ VELMOR_CMAKE_COMMAND, "--install", VELMOR_BUILD_DIR, "--prefix", prefix.getFullPathName(),
                      "--component", "manual" }, &output), 0) << output;

    expectCompleteManual (prefix.getChildFile ("share/velmor-lumo/manual"));
    prefix.deleteRecursively();
}

TEST (HelpPages, EachPageOpensItsFileAndTheSupportLinkTheSupportPage)
{
    RecordingLauncher launcher;

    for (auto page : HelpPages::allPages)
        EXPECT_TRUE (HelpPages::open (page, launcher));

    juce::StringArray expected;
    for (auto name : { "index.html", "faq.html", "about.html", "support.html" })
        expected.add (Paths::manualFolder().getChildFile (name).getFullPathName());
    EXPECT_EQ (launcher.opened, expected);

    if (! HelpPages::hasSupportAddress())
        EXPECT_EQ (HelpPages::supportTarget(), HelpPages::file (HelpPages::Page::support).getFullPathName());
}

// The installed program started by name from the home folder (as a desktop's menu starts it)
// opens the installed manual's page: the manual is found from the program's own path, not
// from the folder it was started in. A copy of this test program stands in for the program,
// laid out with the installed manual; xdg-open is a script that writes down its argument.
TEST (HelpPages, AnInstalledProgramStartedByNameOpensTheInstalledManual)
{
    if (const char* requested = std::getenv ("VELMOR_HELP_OPEN_MANUAL"))
    {
        // In the copy: open the page through the real launcher and wait for the opener.
        if (! HelpPages::open (HelpPages::Page::userManual, LinkLauncher::get()))
            std::exit (3);
        for (int i = 0; i < 250 && ! juce::File (requested).existsAsFile(); ++i)
            juce::Thread::sleep (20);
        return;
    }

    auto home = juce::File::createTempFile ("velmor-home");
    const auto prefix = home.getChildFile ("prefix");
    juce::String output;
    ASSERT_EQ (run ({ VELMOR_CMAKE_COMMAND, "--install", VELMOR_BUILD_DIR, "--prefix", prefix.getFullPathName(),
                      "--component", "manual" }, &output), 0) << output;

    const auto program = prefix.getChildFile ("bin/velmor-lumo");
    ASSERT_TRUE (program.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile).copyFileTo (program));
    ASSERT_TRUE (program.setExecutePermission (true));

    const auto tools = home.getChildFile ("tools");
    const auto record = home.getChildFile ("opened");
    ASSERT_TRUE (tools.createDirectory());
    const auto script = tools.getChildFile ("xdg-open");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.getFullPathName() + ".part' && mv '"
                                         + record.getFullPathName() + ".part' '" + record.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    const auto command = "cd '" + home.getFullPathName() + "' && env HOME='" + home.getFullPathName()
                         + "' VELMOR_HELP_OPEN_MANUAL='" + record.getFullPathName() + "' PATH='"
                         + program.getParentDirectory().getFullPathName() + ":" + tools.getFullPathName() + ":/usr/bin:/bin'"
                         + " velmor-lumo --gtest_filter=HelpPages.AnInstalledProgramStartedByNameOpensTheInstalledManual >/dev/null 2>&1";
    const auto status = std::system (command.toRawUTF8());
    const auto opened = record.loadFileAsString();
    home.deleteRecursively();

    EXPECT_EQ (status, 0);
    EXPECT_EQ (opened, prefix.getChildFile ("share/velmor-lumo/manual/index.html").getFullPathName() + "\n");
}

// xdg-open stands in as a script that writes down the arguments it was given: a target full
// of shell syntax arrives as one argument and nothing of it runs.
TEST (LinkLauncher, RunsXdgOpenWithTheTargetAsItsOnlyArgument)
{
    auto folder = juce::File::createTempFile ("velmor-xdg");
    folder.createDirectory();
    const auto record = folder.getChildFile ("arguments");
    const auto planted = folder.getChildFile ("planted");
    auto script = folder.getChildFile ("xdg-open");
    script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.getFullPathName() + "'\n", false, false, "\n");
    script.setExecutePermission (true);

    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", (folder.getFullPathName() + ":" + path).toRawUTF8(), 1);

    const juce::String target = "/tmp/a page; touch " + planted.getFullPathName() + " $(touch " + planted.getFullPathName() + ")";
    XdgOpenLauncher launcher;
    EXPECT_TRUE (launcher.open (target));

    for (int i = 0; i < 200 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (20);
    juce::Thread::sleep (100);
    setenv ("PATH", path.toRawUTF8(), 1);

    EXPECT_EQ (record.loadFileAsString(), target + "\n");
    EXPECT_FALSE (planted.exists()) << "no shell read the target";

    EXPECT_EQ (XdgOpenLauncher::commandFor ("mailto:help@example.org"), juce::StringArray ({ "xdg-open", "mailto:help@example.org" }));
    EXPECT_TRUE (XdgOpenLauncher::commandFor ("--manual").isEmpty()) << "never an option of xdg-open";
    EXPECT_TRUE (XdgOpenLauncher::commandFor ({}).isEmpty());
    EXPECT_FALSE (launcher.open ("--manual"));
    folder.deleteRecursively();
}

// The walkthrough's commands, as the manual prints them, on the fixture impulse responses
// under the names the manual uses.
TEST (Manual, RoomCorrectionWalkthroughCommandsMakeAFilterTheEngineReads)
{
    const auto page = Paths::manualFolder().getChildFile ("room-correction.html").loadFileAsString().toStdString();
    const std::regex block ("<pre class=\"commands\"><code>([^<]*)</code></pre>");
    juce::StringArray commands;

    for (auto it = std::sregex_iterator (page.begin(), page.end(), block); it != std::sregex_iterator(); ++it)
        commands.addLines ((*it)[1].str());

    commands.removeEmptyStrings();
    ASSERT_GE (commands.size(), 2);

    auto folder = juce::File::createTempFile ("velmor-walkthrough");
    folder.createDirectory();
    const juce::File fixtures (juce::File (VELMOR_SOURCE_DIR).getChildFile ("room_correction/engine/fixtures"));
    ASSERT_TRUE (fixtures.getChildFile ("room-44100.wav").copyFileTo (folder.getChildFile ("my-room-44100.wav")));
    ASSERT_TRUE (fixtures.getChildFile ("room-48000.wav").copyFileTo (folder.getChildFile ("my-room-48000.wav")));

    for (auto& command : commands)
    {
        SCOPED_TRACE (command);
        auto words = juce::StringArray::fromTokens (command, " ", {});
        ASSERT_EQ (words[0], "velmor-make-filter");
        words.set (0, VELMOR_MAKE_FILTER);

        for (int i = 1; i < words.size(); ++i)
            words.set (i, folder.getChildFile (words[i]).getFullPathName());

        juce::String output;
        ASSERT_EQ (run (words, &output), 0) << output;

        dap::FilterSet filter;
        ASSERT_EQ (dap::readFilterFile (words[1].toRawUTF8(), filter), 0);
        EXPECT_EQ ((int) filter.responses.size(), words.size() - 2) << "one response per WAV file";
        EXPECT_EQ (filter.responses.back().sampleRate, 48000);
    }

    folder.deleteRecursively();
}
