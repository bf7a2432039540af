#pragma once

// The keys of the per-user settings, spelled once for every module.
namespace SettingsKeys
{
    // Module states, presets and the main gain, shared by several modules.
    inline constexpr const char* maingain   = "maingain";     // double, dB
    inline constexpr const char* eqpreset   = "eqpreset";     // int, position of the equaliser preset
    inline constexpr const char* eqbypass   = "eqbypass";     // int, 1 = equaliser bypassed
    inline constexpr const char* nrpreset   = "nrpreset";     // int, noise-reduction preset level
    inline constexpr const char* nrbypass   = "nrbypass";     // int, 1 = noise reduction bypassed
    inline constexpr const char* nrmode     = "nrmode";       // int, noise-reduction mode
    inline constexpr const char* zyrbypass  = "zyrbypass";    // int, 1 = room correction bypassed
    inline constexpr const char* zyrpreset  = "zyrpreset";    // int, room-correction slot reported to a remote
    inline constexpr const char* headphoneBypass = "headphoneBypass";

    // The processors' parameter sets as ParamSet text.
    inline constexpr const char* eqparams     = "eqparams";
    inline constexpr const char* zyrparams    = "zyrparams";
    inline constexpr const char* ditherparams = "ditherparams";

    // Application settings.
    inline constexpr const char* enablepairing      = "enablepairing";
    inline constexpr const char* enablezyr          = "enablezyr";
    inline constexpr const char* checkupdate        = "checkupdate";
    inline constexpr const char* devicefollowsystem = "devicefollowsystem";
    inline constexpr const char* usewithvelmor      = "usewithvelmor";
    inline constexpr const char* tidalstate         = "tidalstate";
    inline constexpr const char* tidallogin         = "tidallogin";
    inline constexpr const char* tidalpwd           = "tidalpwd";
    inline constexpr const char* language           = "language";
    inline constexpr const char* launchStatus       = "launchStatus";
    inline constexpr const char* shuffleMode        = "shuffleMode";
    inline constexpr const char* cachesize          = "cachesize";
    inline constexpr const char* artcachesize       = "artcachesize";
    inline constexpr const char* panelid            = "panelid";
    inline constexpr const char* mainWindowPos      = "mainWindowPos";
    inline constexpr const char* audioDeviceState   = "audioDeviceState";
    inline constexpr const char* lastUserAudioDeviceState = "LastUserAudioDeviceState";
    inline constexpr const char* updateurl          = "updateurl";

    // Paired remotes, slots 1 to 4 ("remotename1" ... "remotecode4").
    inline constexpr const char* remotenamePrefix = "remotename";
    inline constexpr const char* remotecodePrefix = "remotecode";

    // Defined for the shared definitions; no module acts on them.
    inline constexpr const char* compbypass               = "compbypass";
    inline constexpr const char* cxpreset                 = "cxpreset";
    inline constexpr const char* iTunesPath               = "iTunesPath";
    inline constexpr const char* LocalAudioFolder         = "LocalAudioFolder";
    inline constexpr const char* CreateFoldersOnScan      = "CreateFoldersOnScan";
    inline constexpr const char* LocalCleanupFolder       = "LocalCleanupFolder";
    inline constexpr const char* ArtworkPath              = "ArtworkPath";
    inline constexpr const char* streamQuality            = "streamQuality";
    inline constexpr const char* kLastSelectedPlaylistId  = "kLastSelectedPlaylistId";
    inline constexpr const char* kNextUuid                = "kNextUuid";
    inline constexpr const char* kPaneViewState1          = "kPaneViewState1";
    inline constexpr const char* kPaneViewState2          = "kPaneViewState2";
    inline constexpr const char* kPaneViewState3          = "kPaneViewState3";
    inline constexpr const char* kPaneViewState1MM        = "kPaneViewState1MM";
    inline constexpr const char* kPaneViewState2MM        = "kPaneViewState2MM";
    inline constexpr const char* kPaneViewState3MM        = "kPaneViewState3MM";
}
