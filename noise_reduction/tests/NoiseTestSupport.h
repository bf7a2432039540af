/*
 * Gives file tests a temporary folder that lasts as long as the ScratchFolder object, with helpers
 * to name and write files inside it.
 */
#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// A fresh folder under the system's temporary folder, deleted with its contents.
struct ScratchFolder
{
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("velmor-nr-test", "", false))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File write (const juce::String& name, const juce::String& text) const
    {
        auto f = file (name);
        f.getParentDirectory().createDirectory();
        // No byte order mark and no line-ending conversion, so CRLF text reaches the reader
        // unchanged.
        f.replaceWithText (text, false, false, nullptr);
        return f;
    }

    juce::File folder;
};
