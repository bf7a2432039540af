/*
 * Sends each link click to the installed launcher or, without one, to a shared xdg-open launcher
 * that starts a child process per target and does not wait for it.
 */
#include "LinkLauncher.h"

#include "Log.h"

namespace
{
    LinkLauncher* installed = nullptr;
}

LinkLauncher& LinkLauncher::get()
{
    // Built on the first call and kept until the program exits, so its list of running openers
    // persists between clicks.
    static XdgOpenLauncher system;
    return installed != nullptr ? *installed : system;
}

void LinkLauncher::install (LinkLauncher* launcher)
{
    installed = launcher;
}

juce::StringArray XdgOpenLauncher::commandFor (const juce::String& target)
{
    if (target.isEmpty() || target.startsWithChar ('-'))
        return {};

    return { "xdg-open", target };
}

bool XdgOpenLauncher::open (const juce::String& target)
{
    // Counting down keeps the remaining indexes valid when an entry is removed.
    for (int i = openers.size(); --i >= 0;)
        if (! openers[i]->isRunning())
            openers.remove (i);

    const auto command = commandFor (target);

    if (command.isEmpty())
        return false;

    auto opener = std::make_unique<juce::ChildProcess>();

    // No output streams: the opener's messages go to /dev/null instead of a pipe that
    // nobody reads.
    if (! opener->start (command, 0))
    {
        velmor::logLine ("Velmor Lumo+: could not run xdg-open for %s", target.toRawUTF8());
        return false;
    }

    // The array takes ownership, keeping the process object alive after this call returns.
    openers.add (opener.release());
    return true;
}

LauncherLink::LauncherLink (const juce::String& text, const juce::String& linkTarget)
    : juce::HyperlinkButton (text, juce::URL()), target (linkTarget)
{
}

void LauncherLink::clicked()
{
    LinkLauncher::get().open (target);
}
