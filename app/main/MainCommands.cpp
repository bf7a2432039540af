/*
 * Holds the main window's commands as one constant table and answers two questions from it: which
 * row an id has, and what the command manager should record for that id. MainHostWindow passes the
 * id of each row to the manager, then has fillInfo describe an id, which looks its row up through
 * find. A row only declares a command; what it does when invoked is decided in
 * MainHostWindow::perform, so a new row needs a case there as well.
 */
#include "MainCommands.h"

#include "CommandIds.h"
#include "TransportCommands.h"

namespace MainCommands
{
// The table is built on the first call and lives until the program ends, so references and row
// pointers taken from it stay valid. It is const, so nothing can resize it under a caller that
// holds one.
const std::vector<Command>& table()
{
    using juce::KeyPress;

    // NEEDS_TRANS only marks a literal for translation and yields it unchanged; the last field
    // decides whether fillInfo looks the name up. Storing the untranslated text lets a table built
    // before a language is chosen still serve that language. A letter's case does not ask for
    // Shift: 'T' gives Ctrl+T just as 'p' gives Ctrl+P.
    static const std::vector<Command> commands {
        { openAudioFile,              "Open Audio File...",            "Opens a audio file",            0,                       false },
        { saveTrackList,              "Save Track List",               "Save the current track list",   0,                       false },
        { clearTrackList,             "Clear Track List",              "Clear the current track list",  0,                       false },
        { loadInternalTrackFile,      "Load from Internal Track File", "Load from Internal Track File", 0,                       false },
        { scanLibrary,                "Scan iTunes",                   "Scan iTunes",                   0,                       false },
        { showPlaylistManager,        "Show Playlist Manager",         "Show Playlist Manager",         'p',                     false },
        { CommandIds::showSettings,   NEEDS_TRANS ("Settings"),       "",                              ',',                     true },
        { tidal,                      "TIDAL",                         "",                              'T',                     false },
        { CommandIds::showEqualiser,  NEEDS_TRANS ("Equalizer"),      "",                              'e',                     true },
        { CommandIds::inputFromTavikStream, "Tavik Stream",            "",                              's',                     false },
        { userManual,                 "User Manual...",                "User Manual...",                0,                       false },
        { faq,                        "Velmor FAQ...",                 "Velmor FAQ...",                 0,                       false },
        { website,                    NEEDS_TRANS ("Tavik Studio Website"), "",                              0,                       true },
        { CommandIds::showConditioner, "Audio Conditioner",            "",                              'a',                     false },
        { CommandIds::showRoomCorrection, "Zyr",                       "",                              'i',                     true },
        { about,                      "About Velmor Lumo+",            "",                              0,                       false },
        { CommandIds::showPairing,    NEEDS_TRANS ("Pairing"),        "",                              0,                       true },
        { 0x40000,                    "Show New Tracks...",            "Show New Tracks",               0,                       false },
        { 0x40001,                    "Show New Artists...",           "Show New Artists",              0,                       false },
        { 0x40002,                    "Show New Albums:...",           "Show New Albums",               0,                       false },
        { 0x40003,                    "Show New Playlists:...",        "Show New Playlists",            0,                       false },
        { 0x40004,                    "Show Recommended Tracks...",    "Show Recommended Tracks",       0,                       false },
        { 0x40005,                    "Show Recommended Artists...",   "Show Recommended Artists",      0,                       false },
        { 0x40006,                    "Show Recommended Albums...",    "Show Recommended Albums",       0,                       false },
        { 0x40008,                    "Show Top Tracks...",            "Show Top Tracks",               0,                       false },
        { 0x40009,                    "Show Top Artists...",           "Show Top Artistsw",             0,                       false },
        { 0x4000A,                    "Show Top Albums...",            "Show Top Albums",               0,                       false },
        { TransportCommands::play,          NEEDS_TRANS ("Play"),     "",                              KeyPress::spaceKey,      true },
        { TransportCommands::stop,          NEEDS_TRANS ("Stop"),     "",                              '.',                     true },
        { TransportCommands::nextTrack,     NEEDS_TRANS ("Next Track"), "",                              KeyPress::rightKey,      true },
        { TransportCommands::previousTrack, NEEDS_TRANS ("Previous Track"), "",                              KeyPress::leftKey,       true },
        { TransportCommands::volumeUp,      NEEDS_TRANS ("Volume Up"), "",                              KeyPress::upKey,         true },
        { TransportCommands::volumeDown,    NEEDS_TRANS ("Volume Down"), "",                              KeyPress::downKey,       true },
    };

    return commands;
}

// A linear search where the first match wins, so a second row with the same id would never be
// found. The pointer belongs to the table and must not be deleted.
const Command* find (int commandId)
{
    for (auto& command : table())
        if (command.id == commandId)
            return &command;

    return nullptr;
}

// Translates at the time of the call, so an info filled after a language change carries the new
// name. The default key is appended to those already in the info, so filling the same one twice
// would list it twice.
bool fillInfo (int commandId, juce::ApplicationCommandInfo& info)
{
    const auto* command = find (commandId);

    // An id without a row, such as doNothing (0x32000), ends here before the info is touched.
    if (command == nullptr)
        return false;

    const juce::String name (command->name);
    // A name with no entry in the translation table comes back from juce::translate as it was. The
    // description is passed on untranslated.
    info.setInfo (command->translated ? juce::translate (name) : name, command->description, "General", 0);

    // Without this check, a row with key code 0 would register a key press that has a modifier but
    // no key. For showSettings, ',' becomes Ctrl+comma.
    if (command->keyCode != 0)
        info.addDefaultKeypress (command->keyCode, juce::ModifierKeys::commandModifier);

    return true;
}
}
