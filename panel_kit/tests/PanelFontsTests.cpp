/*
 * Checks which font folders PanelFonts selects and what JUCE lists once the selection is applied.
 * Each case builds a small fontconfig setup out of copies of installed fonts and points
 * FONTCONFIG_FILE at it, so the result does not depend on the other fonts of the machine. The
 * first test only asks for the folders. The second lets JUCE build its typeface list, which then
 * stays for the rest of the process, so nothing may trigger that list earlier.
 */
#include "PanelFonts.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Its own test program: JUCE makes its list of typefaces once in a process.
namespace
{
    const juce::File captionsFont ("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    const juce::File menuFont ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // A typeface the panels do not use, present so that the tests can see it being left out.
    const juce::File otherFont ("/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf");

    // A fontconfig of its own (FONTCONFIG_FILE) whose font folders each hold a copy of one file.
    struct PrivateFonts
    {
        // Each pair is a folder name and the font file to copy into it. The configuration is
        // complete on disk before the environment variable names it.
        explicit PrivateFonts (const std::vector<std::pair<juce::String, juce::File>>& folders)
        {
            // TemporaryFile only reserves a unique path; here that path becomes a directory.
            root.getFile().createDirectory();
            juce::String conf = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";

            for (auto& [name, font] : folders)
            {
                auto folder = root.getFile().getChildFile (name);
                folder.createDirectory();
                font.copyFileTo (folder.getChildFile (font.getFileName()));
                conf << "<dir>" << folder.getFullPathName() << "</dir>\n";
            }

            // A cache folder of its own keeps fontconfig from mixing these folders into the user's
            // cache.
            conf << "<cachedir>" << root.getFile().getChildFile ("cache").getFullPathName() << "</cachedir>\n</fontconfig>\n";
            root.getFile().getChildFile ("fonts.conf").replaceWithText (conf);
            // The final 1 overwrites an existing value. setenv copies the string, so the temporary
            // may go away afterwards.
            setenv ("FONTCONFIG_FILE", root.getFile().getChildFile ("fonts.conf").getFullPathName().toRawUTF8(), 1);
        }

        // Removes the variable altogether, so only one of these objects should be alive at a time.
        ~PrivateFonts() { unsetenv ("FONTCONFIG_FILE"); }

        juce::String folder (const juce::String& name) const { return root.getFile().getChildFile (name).getFullPathName(); }

        juce::TemporaryFile root;
    };

    bool fontsInstalled()
    {
        return captionsFont.existsAsFile() && menuFont.existsAsFile() && otherFont.existsAsFile();
    }
}

TEST (PanelFonts, TheFoldersAreThoseOfTheTypefacesInUse)
{
    if (! fontsInstalled())
        GTEST_SKIP() << "needs fonts-liberation2 and fonts-dejavu-core";

    struct Case
    {
        const char* what;
        std::vector<std::pair<juce::String, juce::File>> folders;
        juce::StringArray expected;
    };

    for (const auto& c : { Case { "both stand-ins and another typeface", { { "captions", captionsFont }, { "menus", menuFont }, { "other", otherFont } },
                                  { "captions", "menus" } },
                           Case { "no stand-in for the menus", { { "captions", captionsFont }, { "other", otherFont } }, {} },
                           Case { "a folder JUCE_FONT_PATH cannot name", { { "cap,tions", captionsFont }, { "menus", menuFont } }, {} } })
    {
        SCOPED_TRACE (c.what);
        PrivateFonts fonts (c.folders);
        juce::StringArray expected;

        for (auto& name : c.expected)
            expected.add (fonts.folder (name));

        auto folders = PanelFonts::foldersOfTypefacesInUse();
        // Both lists are sorted because the order of the folders is not part of what is tested.
        folders.sort (false);
        expected.sort (false);
        EXPECT_EQ (folders, expected);
    }
}

TEST (PanelFonts, JuceListsOnlyTheTypefacesInUseAndFindsThemAsBefore)
{
    if (! fontsInstalled())
        GTEST_SKIP() << "needs fonts-liberation2 and fonts-dejavu-core";

    PrivateFonts fonts ({ { "captions", captionsFont }, { "menus", menuFont }, { "other", otherFont } });

    // The user's own is the user's choice: kept, and nothing is listed here.
    setenv ("JUCE_FONT_PATH", "/nowhere", 1);
    // Had this call made JUCE list its typefaces, the list would be fixed from /nowhere and the
    // checks below would fail.
    PanelFonts::listOnlyTypefacesInUse();
    EXPECT_STREQ (std::getenv ("JUCE_FONT_PATH"), "/nowhere");
    // Must be cleared, or the next call would again leave the choice to the variable.
    unsetenv ("JUCE_FONT_PATH");

    PanelFonts::listOnlyTypefacesInUse();
    EXPECT_EQ (std::getenv ("JUCE_FONT_PATH"), nullptr) << "not left for the programs started later";

    auto names = juce::Font::findAllTypefaceNames();
    names.sort (false);
    // The third folder is in the fontconfig setup as well, so its absence here comes from the
    // selection.
    EXPECT_EQ (names, juce::StringArray ({ "DejaVu Sans", "Liberation Sans" }));

    for (auto* designName : { PanelFonts::captionTypeface, PanelFonts::menuTypeface })
        EXPECT_EQ (PanelFonts::font (designName, 12.0f).getTypefacePtr()->getName(), PanelFonts::typefaceFor (designName));

    EXPECT_EQ (juce::Font (12.0f).getTypefacePtr()->getName(), "Liberation Sans") << "JUCE's default sans-serif, as it picks it from all";
}
