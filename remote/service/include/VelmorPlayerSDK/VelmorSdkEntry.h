#pragma once

#include "VelmorRemoteSDK.h"

// The library's entry points as one table, for an application that opens the library when
// it first needs it (dlopen) instead of linking it: velmorSdkEntry is then the one name it
// looks up. The items a table's function makes are freed with the table's release of their
// kind, which calls the item's Release.
struct VelmorSdkEntry
{
    // Raised whenever the table's layout changes; an application that finds another
    // version leaves the library unused.
    static constexpr int currentVersion = 1;
    int version;

    IVelmorRemoteCoordinator* (*getVelmorService)();

    Track* (*getTrack) (VelmorLibraryItemSource source, const char* id);
    Track* (*getTrackWithoutSource) (const char* id);
    Album* (*getAlbum) (VelmorLibraryItemSource source, const char* id);
    Artist* (*getArtist) (VelmorLibraryItemSource source, const char* id);
    Playlist* (*getPlaylist) (VelmorLibraryItemSource source, const char* id);
    Genre* (*getGenre) (const char* id);
    Mood* (*getMood) (const char* id);

    void (*releaseTrack) (Track*);
    void (*releaseAlbum) (Album*);
    void (*releaseArtist) (Artist*);
    void (*releasePlaylist) (Playlist*);
    void (*releaseGenre) (Genre*);
    void (*releaseMood) (Mood*);
};

extern "C" VELMOR_SDK_EXPORT const VelmorSdkEntry* velmorSdkEntry();
