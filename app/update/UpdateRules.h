#pragma once

#include <juce_core/juce_core.h>

// The pure rules of the software update: reading build numbers out of texts, naming the
// downloaded files, and deciding whether an archive address may be trusted.
namespace UpdateRules
{
    // The characters taken off the end of an archive address or file name before its build
    // number is read, and before the package name is made: a set, not the suffix ".zip".
    juce::String withoutArchiveCharacters (const juce::String& text);

    // The decimal number at the end of a text ("archive_2301.zip" gives 2301 once the archive
    // characters are off; "x-12" gives -12; no digits give 0). With stripArchiveCharacters
    // false the text is read as it stands (the program's own version "2.3.2293" gives 2293).
    int trailingBuildNumber (const juce::String& text, bool stripArchiveCharacters);

    // The last path component of an archive address, as the name the download is stored
    // under; empty when that is not a plain file name (empty, a path separator, a leading
    // dot, '%', control characters, or longer than 255 bytes), which refuses the download.
    juce::String plainArchiveName (const juce::String& archiveAddress);

    // The installer package beside an unpacked archive: "setup.zip" gives "setu.deb".
    juce::String packageNameFor (const juce::String& archiveName);

    // True when both addresses are http or https and name the same scheme, host and port:
    // an archive is only taken from the server that announced it.
    bool sameOrigin (const juce::String& address, const juce::String& otherAddress);

    // The host named by an address, or empty.
    juce::String hostOf (const juce::String& address);

    // A text as a log line shows it: control characters as escapes ("\n"), cut after
    // maxCharacters with "...".
    juce::String printable (const juce::String& text, int maxCharacters);

    // True when an archive entry would be written outside the folder it is unpacked into
    // (an absolute path, or a ".." component).
    bool escapesFolder (const juce::String& entryName);
}
