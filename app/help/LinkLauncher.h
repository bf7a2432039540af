#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Opens a file, a web address or a mail link in the program the user's desktop chooses for
// it. Every link of the program goes through the installed launcher, so tests see what would
// be opened without anything being opened. Message thread only.
class LinkLauncher
{
public:
    virtual ~LinkLauncher() = default;

    // False when the opener could not be started (or the target is empty).
    virtual bool open (const juce::String& target) = 0;

    // The launcher in use: the installed one, else the system's (xdg-open).
    static LinkLauncher& get();

    // Puts a launcher in place of the system's; null puts the system's back. Not owned.
    static void install (LinkLauncher* launcher);
};

// xdg-open run with the target as its only argument: a program and its argument list, never a
// shell, so no character of the target is interpreted. Finished openers are reaped at the
// next open.
class XdgOpenLauncher final : public LinkLauncher
{
public:
    bool open (const juce::String& target) override;

    // What is run for a target; empty for a target that xdg-open would read as an option.
    static juce::StringArray commandFor (const juce::String& target);

private:
    juce::OwnedArray<juce::ChildProcess> openers;
};

// A link whose click goes through LinkLauncher (JUCE's own runs the browser through a shell).
class LauncherLink final : public juce::HyperlinkButton
{
public:
    LauncherLink (const juce::String& text, const juce::String& target);

    const juce::String& getTarget() const noexcept { return target; }

protected:
    void clicked() override;

private:
    juce::String target;
};
