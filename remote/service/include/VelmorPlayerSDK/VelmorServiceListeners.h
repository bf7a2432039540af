#pragma once

#include "VelmorRecords.h"

// The interfaces through which the remote-control library hands requests and events to the
// application. The application implements them and registers one object per interface;
// the library never deletes a listener (hence the protected destructors).
//
// Every argument is a reference to a value that belongs to the library and is valid only
// during the call. Operations run on the library's threads, with no lock of the library
// held, so a listener may call back into the library. Several may run at once. A listener
// must not wait for the thread that calls IVelmorRemoteCoordinator::shutdown, which waits
// for the operations under way.

class IVelmorRemoteServiceListener
{
public:
    virtual void onServicePublished (int& port) = 0;                   // the bound port
    virtual void onServicePublishFailed() = 0;                         // publication or binding failed
    virtual void onAuthenticationRequest (ConnectionData& connection) = 0;
    virtual void onDisconnect (int& code) = 0;
    virtual void onAuthenticationResult (int& code, bool& success) = 0;
    // A remote announced by onAuthenticationRequest no longer waits for confirmation: its
    // record was given away (its phone stopped asking for the idle time, or asked again with
    // another code), or its phone unpaired itself. Not fired for a record the application
    // declined. Fired on the thread of onAuthenticationRequest, after it.
    virtual void onAuthenticationWithdrawn (int& /*code*/) {}

protected:
    ~IVelmorRemoteServiceListener() = default;
};

class IVelmorSettingsServiceListener
{
public:
    virtual void onGetOutputDeviceList() = 0;
    virtual void onSetOutputDevice (const char*& name) = 0;

protected:
    ~IVelmorSettingsServiceListener() = default;
};

class IVelmorEqualizerServiceListener
{
public:
    virtual void onSetEQState (bool& enabled) = 0;
    virtual void onSetEQPreset (EQPreset& preset) = 0;
    virtual void onGetEQState() = 0;
    virtual void onGetEQPresetList() = 0;
    virtual void onGetEQCurrentPreset() = 0;

protected:
    ~IVelmorEqualizerServiceListener() = default;
};

class IVelmorZyrServiceListener
{
public:
    virtual void onSetZyrState (bool& enabled) = 0;
    virtual void onSetZyrPreset (ZyrPreset& preset) = 0;
    virtual void onGetZyrState() = 0;
    virtual void onGetZyrPresetList() = 0;
    virtual void onGetZyrCurrentPreset() = 0;
    virtual void onGetZyrGain() = 0;
    virtual void onSetZyrGain (int& gain) = 0;

protected:
    ~IVelmorZyrServiceListener() = default;
};

class IVelmorACServiceListener
{
public:
    virtual void onSetACState (bool& enabled) = 0;
    virtual void onSetACPreset (ACPreset& preset) = 0;   // never fired by the library
    virtual void onGetACState() = 0;
    virtual void onGetACPresetList() = 0;
    virtual void onGetACCurrentPreset() = 0;

protected:
    ~IVelmorACServiceListener() = default;
};

class IVelmorHPServiceListener
{
public:
    virtual void onSetHPState (bool& enabled) = 0;
    virtual void onSetHPPreset (HPPreset& preset) = 0;   // never fired by the library
    virtual void onGetHPState() = 0;
    virtual void onGetHPPresetList() = 0;
    virtual void onGetHPCurrentPreset() = 0;

protected:
    ~IVelmorHPServiceListener() = default;
};

class IVelmorPlaybackServiceListener
{
public:
    virtual void onSetVolumeLevel (int& level) = 0;
    virtual void onSetMuteState (bool& muted) = 0;
    virtual void onPlaybackCommand (PlaybackCommand& command) = 0;
    virtual void onMoveTrack (const char*& trackid, int& position) = 0;
    virtual void onGetVolumeLevel() = 0;
    virtual void onGetMuteState() = 0;
    virtual void onGetPlaybackState() = 0;
    virtual void onGetPlaybackMode() = 0;
    virtual void onNext() = 0;
    virtual void onPrevious() = 0;
    virtual void onSetPlaybackMode (PlaybackMode& mode) = 0;

protected:
    ~IVelmorPlaybackServiceListener() = default;
};

class IVelmorLibraryServiceListener
{
public:
    virtual void onGetTracks (int& index, int& count, VelmorLibraryItemSource& source) = 0;
    virtual void onGetAlbums (int& index, int& count, VelmorLibraryItemSource& source) = 0;
    virtual void onGetArtists (int& index, int& count, VelmorLibraryItemSource& source) = 0;
    virtual void onGetMoods() = 0;
    virtual void onGetMood (const char*& id) = 0;
    virtual void onGetTrack (const char*& id) = 0;
    virtual void onGetPlaynextList() = 0;
    virtual void onGetGenres() = 0;
    virtual void onGetGenre (const char*& id) = 0;
    virtual void onGetPlaylists (int& index, int& count, VelmorLibraryItemSource& source) = 0;
    virtual void onGetPlaylist (const char*& id) = 0;
    virtual void onGetAlbum (const char*& id) = 0;
    virtual void onGetArtist (const char*& id) = 0;
    virtual void onAddToMyMusicType0 (const char*& id) = 0;
    virtual void onAddToPlaylist (const char*& id, const char*& playlistid) = 0;
    virtual void onAddToMyMusicType2 (const char*& id) = 0;
    virtual void onAddToMyMusicType1 (const char*& id) = 0;
    virtual void onAddToMyMusicType3 (const char*& id) = 0;
    virtual void onCreatePlaylist (const char*& name) = 0;
    virtual void onDeletePlaylist (const char*& id) = 0;
    virtual void onSearch (const char*& text) = 0;
    virtual void onReserved() = 0;   // never fired by the library
    virtual void onDeleteTrack (const char*& id) = 0;
    virtual void onDeleteArtist (const char*& id) = 0;
    virtual void onDeleteAlbum (const char*& id) = 0;

protected:
    ~IVelmorLibraryServiceListener() = default;
};
