#pragma once

#include <juce_core/juce_core.h>

// Every location the program reads or writes. Answers follow the XDG base-directory
// conventions and are worked out from the environment on each call, so tests redirect
// them with HOME and XDG_* alone. Nothing here creates a folder.
class Paths
{
public:
    // $XDG_CONFIG_HOME/Tavik Studio (default ~/.config/Tavik Studio): the settings file and
    // the marker files "DebugFlag", "Extras" and "BufferFlag".
    static juce::File settingsFolder();

    // Tavik Studio in the first folder of $XDG_CONFIG_DIRS (default /etc/xdg): settings
    // common to all users, read only.
    static juce::File commonSettingsFolder();

    // $XDG_DATA_HOME/Tavik Studio (default ~/.local/share/Tavik Studio): data the program
    // writes, such as presets.
    static juce::File dataFolder();

    // The prefix the program is installed under ("/usr" for /usr/bin/velmor-lumo): the parent
    // of the folder holding the running executable, found from its real path
    // (/proc/self/exe), never from the name it was started by or the working directory.
    // Every installed location is found under it.
    static juce::File installPrefix();

    // Factory presets, translations and artwork, never written at run time:
    // $VELMOR_RESOURCES_DIR when set; else <prefix>/share/velmor-lumo; else, for a program
    // run from the build tree, the source tree's resources/.
    static juce::File resourcesFolder();

    // The user manual: <prefix>/share/velmor-lumo/manual; else, for a program run from the build
    // tree, the source tree's docs/manual.
    static juce::File manualFolder();

    // The user's documents and downloads folders: XDG_DOCUMENTS_DIR / XDG_DOWNLOAD_DIR from
    // the environment or from user-dirs.dirs, else ~/Documents and ~/Downloads.
    static juce::File documentsFolder();
    static juce::File downloadsFolder();

    // $HOME, or the password database's home folder when HOME is unset or relative.
    static juce::File homeFolder();

    static constexpr const char* folderName = "Tavik Studio";
};
