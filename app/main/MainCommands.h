#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The commands the main window declares: the menus, the keys and the command manager all
// read them from this table. Every key takes the Ctrl key (the command modifier).
namespace MainCommands
{
    struct Command
    {
        int id;
        const char* name;
        const char* description;
        int keyCode;          // 0: no default key
        bool translated;      // the name passes through the translation table
    };

    // In the order the window declares them.
    const std::vector<Command>& table();

    // The row of a declared command, or null.
    const Command* find (int commandId);

    // Fills the command manager's record of a declared command: name, description,
    // category "General", no flags, the default key with Ctrl. False for other ids, whose
    // record is left as it was.
    bool fillInfo (int commandId, juce::ApplicationCommandInfo& info);

    inline constexpr int openAudioFile = 0x30000;
    inline constexpr int saveTrackList = 0x30002;
    inline constexpr int clearTrackList = 0x30100;
    inline constexpr int loadInternalTrackFile = 0x30400;
    inline constexpr int scanLibrary = 0x30500;
    inline constexpr int showPlaylistManager = 0x30700;
    inline constexpr int tidal = 0x30800;
    inline constexpr int userManual = 0x30D00;
    inline constexpr int faq = 0x30E00;
    inline constexpr int website = 0x31F00;
    inline constexpr int about = 0x30300;
    inline constexpr int doNothing = 0x32000;
}
