/*
 * Maps each help page to a file in the manual's folder and hands its full path to a launcher. The
 * support link takes its target from the build-time address, or from the manual when that is
 * blank.
 */
#include "HelpPages.h"

#include "LinkLauncher.h"
#include "Log.h"
#include "Paths.h"


#ifndef VELMOR_SUPPORT_ADDRESS
 #define VELMOR_SUPPORT_ADDRESS ""
#endif

namespace HelpPages
{
const char* fileName (Page page)
{
    switch (page)
    {
        case Page::userManual: return "index.html";
        case Page::faq:        return "faq.html";
        case Page::website:    return "about.html";
        case Page::support:    return "support.html";
    }

    return "index.html";
}

juce::File file (Page page)
{
    return Paths::manualFolder().getChildFile (fileName (page));
}

bool hasSupportAddress()
{
    return juce::String (VELMOR_SUPPORT_ADDRESS).trim().isNotEmpty();
}

juce::String supportTarget()
{
    const auto address = juce::String (VELMOR_SUPPORT_ADDRESS).trim();

    if (address.isEmpty())
        return file (Page::support).getFullPathName();

    // A target that already carries a scheme must stay as it is; a second prefix would spoil it.
    if (address.contains ("://") || address.startsWithIgnoreCase ("mailto:"))
        return address;

    return "mailto:" + address;
}

bool open (Page page, LinkLauncher& launcher)
{
    const auto target = file (page);

    // Checked here because the launcher reports only whether an opener started, not whether it
    // found the page.
    if (! target.existsAsFile())
    {
        velmor::logLine ("Velmor Lumo+: the manual page %s is missing", target.getFullPathName().toRawUTF8());
        return false;
    }

    return launcher.open (target.getFullPathName());
}
}
