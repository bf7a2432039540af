#pragma once

#include <juce_core/juce_core.h>

class LinkLauncher;

// The pages of the user manual that the Help menu and the about box open: local files of the
// manual (Paths::manualFolder), so help works without a network.
namespace HelpPages
{
    enum class Page
    {
        userManual,   // "User Manual...": the manual's start page
        faq,          // "Velmor FAQ...": questions and troubleshooting
        website,      // "Tavik Studio Website": the program's own page
        support       // the about box's support link, when no support address is built in
    };

    inline constexpr Page allPages[] { Page::userManual, Page::faq, Page::website, Page::support };

    // The page's file name inside the manual's folder.
    const char* fileName (Page page);

    juce::File file (Page page);

    // What the about box's support link opens: "mailto:" and the support address when one was
    // set at build time (a web address is used as it stands), else the manual's support page.
    juce::String supportTarget();
    bool hasSupportAddress();

    // Opens a page through the launcher; false when the page is missing or nothing could be
    // started (said on standard error).
    bool open (Page page, LinkLauncher& launcher);
}
