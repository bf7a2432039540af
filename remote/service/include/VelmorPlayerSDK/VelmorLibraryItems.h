#pragma once

#include "VelmorExport.h"
#include "VelmorRecords.h"

#include <vector>

// Music-library items the application describes to the library. An item is made by the
// kind's factory, filled through its setters, handed to a setter of IVelmorLibraryService
// (which turns it into JSON during the call and keeps nothing of it) and freed with its
// Release. Text setters copy the text; list setters copy the pointers and own none of the
// items they point to, which stay alive until every call that reads the container returns.
// Release must be called on a valid item (a call through a null pointer is undefined in C++).

class Track
{
public:
    virtual ~Track() = default;
    virtual void setTrackName (const char* name) = 0;
    virtual void setArtistName (const char* name) = 0;
    virtual void setAlbumName (const char* name) = 0;
    virtual void setArtworkPath (const char* path) = 0;
    virtual void setArtistID (const char* id) = 0;
    virtual void setAlbumID (const char* id) = 0;
    virtual void setDuration (int duration) = 0;
    virtual void setInfo (const char* info) = 0;
    virtual void setSampleRate (int sampleRate) = 0;
    virtual void setFileType (const char* fileType) = 0;
    virtual void setAvailable (bool available) = 0;

    VELMOR_SDK_EXPORT static Track* getTrack (VelmorLibraryItemSource source, const char* id);
    VELMOR_SDK_EXPORT static Track* getTrack (const char* id);   // source 0
    VELMOR_SDK_EXPORT void Release();
};

class Album
{
public:
    virtual ~Album() = default;
    virtual void setAlbumName (const char* name) = 0;
    virtual void setArtistID (const char* id) = 0;
    virtual void setArtistName (const char* name) = 0;
    virtual void setTracks (std::vector<Track*> tracks) = 0;
    virtual void setArtworkPath (const char* path) = 0;
    virtual void setInfo (const char* info) = 0;
    virtual void setDuration (int duration) = 0;
    virtual void setTrackCount (int count) = 0;
    virtual void setAvailable (bool available) = 0;

    VELMOR_SDK_EXPORT static Album* getAlbum (VelmorLibraryItemSource source, const char* id);
    VELMOR_SDK_EXPORT void Release();
};

class Artist
{
public:
    virtual ~Artist() = default;
    virtual void setArtistName (const char* name) = 0;
    virtual void setAlbums (std::vector<Album*> albums) = 0;
    virtual void setArtworkPath (const char* path) = 0;
    virtual void setInfo (const char* info) = 0;
    virtual void setAlbumCount (int count) = 0;
    virtual void setTrackCount (int count) = 0;
    virtual void setAvailable (bool available) = 0;

    VELMOR_SDK_EXPORT static Artist* getArtist (VelmorLibraryItemSource source, const char* id);
    VELMOR_SDK_EXPORT void Release();
};

class Playlist;

class Genre
{
public:
    virtual ~Genre() = default;
    virtual void setGenreName (const char* name) = 0;
    virtual void setAlbums (std::vector<Album*> albums) = 0;
    virtual void setPlaylists (std::vector<Playlist*> playlists) = 0;
    virtual void setArtworkPath (const char* path) = 0;
    virtual void setInfo (const char* info) = 0;

    VELMOR_SDK_EXPORT static Genre* getGenre (const char* id);   // source 0
    VELMOR_SDK_EXPORT void Release();
};

class Playlist
{
public:
    virtual ~Playlist() = default;
    virtual void setPlaylistName (const char* name) = 0;
    virtual void setTracks (std::vector<Track*> tracks) = 0;
    virtual void setArtworkPath (const char* path) = 0;
    virtual void setInfo (const char* info) = 0;
    virtual void setDuration (int duration) = 0;
    virtual void setTrackCount (int count) = 0;

    VELMOR_SDK_EXPORT static Playlist* getPlaylist (VelmorLibraryItemSource source, const char* id);
    VELMOR_SDK_EXPORT void Release();
};

class Mood
{
public:
    virtual ~Mood() = default;
    virtual void setMoodName (const char* name) = 0;
    virtual void setArtworkPath (const char* path) = 0;

    VELMOR_SDK_EXPORT static Mood* getMood (const char* id);   // source 3
    VELMOR_SDK_EXPORT void Release();
};
