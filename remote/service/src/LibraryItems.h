/*
 * Holds the data of tracks, albums, artists, genres, playlists and moods. The application fills an
 * item through the setters of its public interface, and the library reads it back through getters
 * that exist only on the implementation class. Texts are copied on the way in, while lists keep
 * raw pointers to other items, which must stay alive as long as the list is read. Nothing here
 * locks, so an item must not be changed on one thread while another reads it.
 */
#pragma once

#include <VelmorPlayerSDK/VelmorLibraryItems.h>

#include <string>
#include <vector>

// The library's own item implementations, read by the JSON builders.

// A null text is taken as empty rather than crashing the application.
inline std::string textOf (const char* text)
{
    // The test must come before the conversion, because building a std::string from a null pointer
    // is undefined behaviour.
    return text != nullptr ? text : "";
}

// The part shared by the item kinds, with public fields so that code can read source, id and info
// without knowing the kind. It has no virtual destructor, so an item must not be deleted through a
// pointer to this struct.
struct VelmorLibraryItem
{
    std::string mInfo;
    VelmorLibraryItemSource mSource {};
    std::string mId;
};

// With two base classes, a Track pointer and a VelmorLibraryItem pointer to the same object differ
// in address. Convert between them by way of TrackImpl with static_cast, which adjusts the
// address; a reinterpret_cast would not. The same holds for the other item classes.
class TrackImpl : public VelmorLibraryItem, public Track
{
public:
    TrackImpl (VelmorLibraryItemSource source, const char* id);

    // The text is copied, so the caller's buffer may be freed or reused after the call. Passing
    // null clears an earlier value.
    void setTrackName (const char* name) override { mTrackName = textOf (name); }
    void setArtistName (const char* name) override { mArtistName = textOf (name); }
    void setAlbumName (const char* name) override { mAlbumName = textOf (name); }
    void setArtworkPath (const char* path) override { mArtworkPath = textOf (path); }
    void setArtistID (const char* id) override { mArtistID = textOf (id); }
    void setAlbumID (const char* id) override { mAlbumID = textOf (id); }
    void setDuration (int duration) override { mDuration = duration; }
    // Stored in the shared base rather than in this class, like the source and the id.
    void setInfo (const char* info) override { mInfo = textOf (info); }
    void setSampleRate (int sampleRate) override { mSampleRate = sampleRate; }
    void setFileType (const char* fileType) override { mFileType = textOf (fileType); }
    void setAvailable (bool available) override { mAvailable = available; }

    // The text getters return copies, which stay valid after the item is changed or released.
    std::string getTrackName() const { return mTrackName; }
    std::string getArtistName() const { return mArtistName; }
    std::string getAlbumName() const { return mAlbumName; }
    std::string getArtworkPath() const { return mArtworkPath; }
    std::string getArtistID() const { return mArtistID; }
    std::string getAlbumID() const { return mAlbumID; }
    std::string getFileType() const { return mFileType; }
    int getDuration() const { return mDuration; }
    int getSampleRate() const { return mSampleRate; }
    bool getAvailable() const { return mAvailable; }

private:
    std::string mTrackName, mArtistName, mAlbumName, mArtworkPath;
    int mDuration = 0;
    std::string mArtistID, mAlbumID;
    int mSampleRate = 0;
    std::string mFileType;
    // An item counts as unavailable until the application says otherwise.
    bool mAvailable = false;
};

class AlbumImpl : public VelmorLibraryItem, public Album
{
public:
    AlbumImpl (VelmorLibraryItemSource source, const char* id);

    void setAlbumName (const char* name) override { mAlbumName = textOf (name); }
    void setArtistID (const char* id) override { mArtistID = textOf (id); }
    void setArtistName (const char* name) override { mArtistName = textOf (name); }
    // Takes over the vector but not the tracks in it: the pointers are kept as given, null ones
    // included, and replacing the list releases nothing.
    void setTracks (std::vector<Track*> tracks) override { mTracks = std::move (tracks); }
    void setArtworkPath (const char* path) override { mArtworkPath = textOf (path); }
    void setInfo (const char* info) override { mInfo = textOf (info); }
    void setDuration (int duration) override { mDuration = duration; }
    // Independent of the track list: after setTracks with 3 tracks the count is still 0 until it
    // is set here, so an album can report a count without carrying its tracks.
    void setTrackCount (int count) override { mTrackCount = count; }
    void setAvailable (bool available) override { mAvailable = available; }

    std::string getAlbumName() const { return mAlbumName; }
    std::string getArtistID() const { return mArtistID; }
    std::string getArtistName() const { return mArtistName; }
    std::string getArtworkPath() const { return mArtworkPath; }
    // Copies the vector but not the tracks, so the caller sees the same Track objects as the
    // album.
    std::vector<Track*> getTracks() const { return mTracks; }
    int getDuration() const { return mDuration; }
    int getTrackCount() const { return mTrackCount; }
    bool getAvailable() const { return mAvailable; }

private:
    std::string mAlbumName, mArtistID, mArtistName, mArtworkPath;
    std::vector<Track*> mTracks;
    int mDuration = 0;
    int mTrackCount = 0;
    bool mAvailable = false;
};

class ArtistImpl : public VelmorLibraryItem, public Artist
{
public:
    ArtistImpl (VelmorLibraryItemSource source, const char* id);

    void setArtistName (const char* name) override { mArtistName = textOf (name); }
    // Replaces the earlier list as a whole and leaves both counts below untouched. The albums stay
    // the caller's to release.
    void setAlbums (std::vector<Album*> albums) override { mAlbums = std::move (albums); }
    void setArtworkPath (const char* path) override { mArtworkPath = textOf (path); }
    void setInfo (const char* info) override { mInfo = textOf (info); }
    void setAlbumCount (int count) override { mAlbumCount = count; }
    void setTrackCount (int count) override { mTrackCount = count; }
    void setAvailable (bool available) override { mAvailable = available; }

    std::string getArtistName() const { return mArtistName; }
    std::string getArtworkPath() const { return mArtworkPath; }
    std::vector<Album*> getAlbums() const { return mAlbums; }
    int getAlbumCount() const { return mAlbumCount; }
    int getTrackCount() const { return mTrackCount; }
    bool getAvailable() const { return mAvailable; }

private:
    std::string mArtistName, mArtworkPath;
    std::vector<Album*> mAlbums;
    int mAlbumCount = 0;
    // Set by the application, not summed from the albums' own counts.
    int mTrackCount = 0;
    bool mAvailable = false;
};

// Has no source parameter, as the constructor fills in a fixed one. It can carry both albums and
// playlists, and setting one list leaves the other as it was.
class GenreImpl : public VelmorLibraryItem, public Genre
{
public:
    explicit GenreImpl (const char* id);

    void setGenreName (const char* name) override { mGenreName = textOf (name); }
    void setAlbums (std::vector<Album*> albums) override { mAlbums = std::move (albums); }
    void setPlaylists (std::vector<Playlist*> playlists) override { mPlaylists = std::move (playlists); }
    void setArtworkPath (const char* path) override { mArtworkPath = textOf (path); }
    void setInfo (const char* info) override { mInfo = textOf (info); }

    std::string getGenreName() const { return mGenreName; }
    std::string getArtworkPath() const { return mArtworkPath; }
    std::vector<Album*> getAlbums() const { return mAlbums; }
    std::vector<Playlist*> getPlaylists() const { return mPlaylists; }

private:
    std::string mGenreName, mArtworkPath;
    std::vector<Album*> mAlbums;
    std::vector<Playlist*> mPlaylists;
};

class PlaylistImpl : public VelmorLibraryItem, public Playlist
{
public:
    PlaylistImpl (VelmorLibraryItemSource source, const char* id);

    void setPlaylistName (const char* name) override { mPlaylistName = textOf (name); }
    void setTracks (std::vector<Track*> tracks) override { mTracks = std::move (tracks); }
    void setArtworkPath (const char* path) override { mArtworkPath = textOf (path); }
    void setInfo (const char* info) override { mInfo = textOf (info); }
    void setDuration (int duration) override { mDuration = duration; }
    // Neither this nor the duration is worked out from the tracks, so a changed list needs both
    // set again.
    void setTrackCount (int count) override { mTrackCount = count; }

    std::string getPlaylistName() const { return mPlaylistName; }
    std::string getArtworkPath() const { return mArtworkPath; }
    std::vector<Track*> getTracks() const { return mTracks; }
    int getDuration() const { return mDuration; }
    int getTrackCount() const { return mTrackCount; }

private:
    std::string mPlaylistName, mArtworkPath;
    int mDuration = 0;
    int mTrackCount = 0;
    std::vector<Track*> mTracks;
};

// The smallest item: it has no lists, counts or availability. It also has no setter for the
// inherited mInfo, which therefore stays empty unless code writes the field directly.
class MoodImpl : public VelmorLibraryItem, public Mood
{
public:
    explicit MoodImpl (const char* id);

    void setMoodName (const char* name) override { mMoodName = textOf (name); }
    void setArtworkPath (const char* path) override { mArtworkPath = textOf (path); }

    std::string getMoodName() const { return mMoodName; }
    std::string getArtworkPath() const { return mArtworkPath; }

private:
    std::string mMoodName, mArtworkPath;
};
