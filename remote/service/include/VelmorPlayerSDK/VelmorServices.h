#pragma once

#include "VelmorLibraryItems.h"
#include "VelmorRecords.h"
#include "VelmorServiceListeners.h"

#include <vector>

// The services the application reaches through the library's one service object. The
// setters turn their arguments into JSON at once and store them in the status that paired
// remotes collect with their next status poll; they may be called from any thread,
// including from inside a listener operation, and never fail. The library owns the object
// (hence the protected destructors); the application never deletes what it gets here.

class IVelmorLibraryService
{
public:
    virtual void setTrackInfo (Track* track) = 0;
    virtual void setTrackList (std::vector<Track*> tracks, int index) = 0;
    virtual void setPlaynextList (std::vector<Track*> tracks) = 0;
    virtual void setAlbumList (std::vector<Album*> albums, int index) = 0;
    virtual void setArtistList (std::vector<Artist*> artists, int index) = 0;
    virtual void setGenreList (std::vector<Genre*> genres) = 0;
    virtual void setPlaylistList (std::vector<Playlist*> playlists) = 0;
    virtual void setMoodList (std::vector<Mood*> moods) = 0;
    virtual void setGenre (Genre* genre) = 0;
    virtual void setPlaylist (Playlist* playlist) = 0;
    virtual void setAlbum (Album* album) = 0;
    virtual void setArtist (Artist* artist) = 0;
    virtual void setSearchResults (std::vector<Artist*> artists, std::vector<Album*> albums, std::vector<Track*> tracks,
                                   std::vector<Playlist*> playlists, const char* text) = 0;
    virtual int registerForNotification (IVelmorLibraryServiceListener* listener) = 0;
    virtual int unregisterFromNotification (IVelmorLibraryServiceListener* listener) = 0;

protected:
    ~IVelmorLibraryService() = default;
};

class IVelmorPlaybackService
{
public:
    virtual void setVolumeLevel (int level) = 0;
    virtual void setMuteState (bool muted) = 0;
    virtual void setPlaybackState (PlaybackState& state) = 0;
    virtual void setPlaybackMode (PlaybackMode& mode) = 0;
    virtual int registerForNotification (IVelmorPlaybackServiceListener* listener) = 0;
    virtual int unregisterFromNotification (IVelmorPlaybackServiceListener* listener) = 0;

protected:
    ~IVelmorPlaybackService() = default;
};

class IVelmorEqualizerService
{
public:
    virtual void setEQState (bool enabled) = 0;
    virtual void setEQCurrentPreset (EQPreset& preset) = 0;
    virtual void setEQPresetList (std::vector<EQPreset>& presets) = 0;
    virtual int registerForNotification (IVelmorEqualizerServiceListener* listener) = 0;
    virtual int unregisterFromNotification (IVelmorEqualizerServiceListener* listener) = 0;

protected:
    ~IVelmorEqualizerService() = default;
};

class IVelmorZyrService
{
public:
    virtual void setZyrState (bool enabled) = 0;
    virtual void setZyrGain (int gain) = 0;
    virtual void setZyrCurrentPreset (ZyrPreset& preset) = 0;
    virtual void setZyrPresetList (std::vector<ZyrPreset>& presets) = 0;
    virtual int registerForNotification (IVelmorZyrServiceListener* listener) = 0;
    virtual int unregisterFromNotification (IVelmorZyrServiceListener* listener) = 0;

protected:
    ~IVelmorZyrService() = default;
};

class IVelmorACService
{
public:
    virtual void setACState (bool enabled) = 0;
    virtual void setACCurrentPreset (ACPreset& preset) = 0;
    virtual void setACPresetList (std::vector<ACPreset>& presets) = 0;
    virtual int registerForNotification (IVelmorACServiceListener* listener) = 0;
    virtual int unregisterFromNotification (IVelmorACServiceListener* listener) = 0;

protected:
    ~IVelmorACService() = default;
};

class IVelmorHPService
{
public:
    virtual void setHPState (bool enabled) = 0;
    virtual void setHPCurrentPreset (HPPreset& preset) = 0;
    virtual void setHPPresetList (std::vector<HPPreset>& presets) = 0;
    virtual int registerForNotification (IVelmorHPServiceListener* listener) = 0;
    virtual int unregisterFromNotification (IVelmorHPServiceListener* listener) = 0;

protected:
    ~IVelmorHPService() = default;
};

class IVelmorSettingsService
{
public:
    virtual void setOutputDeviceList (std::vector<const char*>& names, const char* current) = 0;
    virtual int registerForNotification (IVelmorSettingsServiceListener* listener) = 0;
    virtual int unregisterFromNotification (IVelmorSettingsServiceListener* listener) = 0;

protected:
    ~IVelmorSettingsService() = default;
};

// Starts and stops the service, confirms and ends pairings, and leads to the sub-services.
class IVelmorRemoteCoordinator
{
public:
    // Closes the HTTP listener, withdraws the DNS-SD registration and waits for the work
    // under way; afterwards the library calls no listener. Not to be called from inside a
    // listener operation.
    virtual void shutdown() = 0;
    // Binds the first free port of ten from mServicePort and publishes it by DNS-SD.
    virtual void startListening() = 0;
    // Unpairs the remote with the code; 0 unpairs every confirmed remote.
    virtual void disconnect (int code) = 0;
    // Confirms the pairing of the remote that asked with this code.
    virtual void authenticate (int code, const char* product, Capabilities& capabilities) = 0;
    // Refuses the pairing of the remote that waits with this code: its record is dropped.
    // A confirmed remote is not touched (disconnect unpairs it).
    virtual void decline (int code) = 0;
    virtual IVelmorLibraryService* getLibraryService() = 0;
    virtual IVelmorPlaybackService* getPlaybackService() = 0;
    virtual IVelmorEqualizerService* getEqualizerService() = 0;
    virtual IVelmorZyrService* getZyrService() = 0;
    virtual IVelmorACService* getACService() = 0;
    virtual IVelmorHPService* getHPService() = 0;
    virtual IVelmorSettingsService* getSettingsService() = 0;
    virtual int registerForNotification (IVelmorRemoteServiceListener* listener) = 0;
    virtual int unregisterFromNotification (IVelmorRemoteServiceListener* listener) = 0;
    virtual ~IVelmorRemoteCoordinator() = default;
};
