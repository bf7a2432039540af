#pragma once

#include <VelmorPlayerSDK/VelmorRemoteSDK.h>

#include <juce_core/juce_core.h>

class VelmorRemoteManager;

// The application's one listener of the remote-control library, for all eight interfaces.
// The library calls it on its own threads; every operation copies its arguments and posts
// the request to the manager on the message thread, and returns at once. The results of
// the application's own calls into the library (a confirmation, a disconnect), which the
// library reports on the calling thread, are handled at once when that is the message
// thread.
class VelmorRemoteListener final : public IVelmorRemoteServiceListener,
                                   public IVelmorEqualizerServiceListener,
                                   public IVelmorZyrServiceListener,
                                   public IVelmorACServiceListener,
                                   public IVelmorHPServiceListener,
                                   public IVelmorLibraryServiceListener,
                                   public IVelmorPlaybackServiceListener,
                                   public IVelmorSettingsServiceListener
{
public:
    explicit VelmorRemoteListener (VelmorRemoteManager& manager) : mManager (&manager) {}
    ~VelmorRemoteListener() = default;

    // IVelmorRemoteServiceListener
    void onServicePublished (int&) override {}
    void onServicePublishFailed() override {}
    void onAuthenticationRequest (ConnectionData& connection) override;
    void onDisconnect (int& code) override;
    void onAuthenticationResult (int& code, bool& success) override;
    void onAuthenticationWithdrawn (int& code) override;

    // IVelmorSettingsServiceListener
    void onGetOutputDeviceList() override;
    void onSetOutputDevice (const char*& name) override;

    // IVelmorEqualizerServiceListener
    void onSetEQState (bool& enabled) override;
    void onSetEQPreset (EQPreset& preset) override;
    void onGetEQState() override;
    void onGetEQPresetList() override;
    void onGetEQCurrentPreset() override;

    // IVelmorZyrServiceListener
    void onSetZyrState (bool& enabled) override;
    void onSetZyrPreset (ZyrPreset& preset) override;
    void onGetZyrState() override;
    void onGetZyrPresetList() override;
    void onGetZyrCurrentPreset() override;
    void onGetZyrGain() override;
    void onSetZyrGain (int& gain) override;

    // IVelmorACServiceListener
    void onSetACState (bool& enabled) override;
    void onSetACPreset (ACPreset&) override {}
    void onGetACState() override;
    void onGetACPresetList() override {}
    void onGetACCurrentPreset() override {}

    // IVelmorHPServiceListener: the program offers the remote no headphone module.
    void onSetHPState (bool&) override {}
    void onSetHPPreset (HPPreset&) override {}
    void onGetHPState() override {}
    void onGetHPPresetList() override {}
    void onGetHPCurrentPreset() override {}

    // IVelmorPlaybackServiceListener
    void onSetVolumeLevel (int& level) override;
    void onSetMuteState (bool& muted) override;
    void onPlaybackCommand (PlaybackCommand&) override {}
    void onMoveTrack (const char*&, int&) override {}
    void onGetVolumeLevel() override;
    void onGetMuteState() override;
    void onGetPlaybackState() override {}
    void onGetPlaybackMode() override {}
    void onNext() override {}
    void onPrevious() override;
    void onSetPlaybackMode (PlaybackMode&) override {}

    // IVelmorLibraryServiceListener: this program has no music library; the phone is
    // answered with placeholder items that say so.
    void onGetTracks (int& index, int& count, VelmorLibraryItemSource& source) override;
    void onGetAlbums (int& index, int& count, VelmorLibraryItemSource& source) override;
    void onGetArtists (int& index, int& count, VelmorLibraryItemSource& source) override;
    void onGetMoods() override;
    void onGetMood (const char*& id) override;
    void onGetTrack (const char*&) override {}
    void onGetPlaynextList() override;
    void onGetGenres() override;
    void onGetGenre (const char*& id) override;
    void onGetPlaylists (int& index, int& count, VelmorLibraryItemSource& source) override;
    void onGetPlaylist (const char*&) override {}
    void onGetAlbum (const char*& id) override;
    void onGetArtist (const char*&) override {}
    void onAddToMyMusicType0 (const char*&) override {}
    void onAddToPlaylist (const char*&, const char*&) override {}
    void onAddToMyMusicType2 (const char*&) override {}
    void onAddToMyMusicType1 (const char*&) override {}
    void onAddToMyMusicType3 (const char*&) override {}
    void onCreatePlaylist (const char*&) override {}
    void onDeletePlaylist (const char*&) override {}
    void onSearch (const char*& text) override;
    void onReserved() override {}
    void onDeleteTrack (const char*&) override {}
    void onDeleteArtist (const char*&) override {}
    void onDeleteAlbum (const char*&) override {}

    // Text from the network as a String: UTF-8 when it is valid UTF-8, else each byte as
    // the character of that code. At most maxBytes bytes, up to the first zero.
    static juce::String textFromNetwork (const char* text, size_t maxBytes = 4096);

    VelmorRemoteManager* const mManager;
};
