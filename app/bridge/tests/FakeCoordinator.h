/*
 * One object plays the coordinator and its seven services, so what the bridge sends to different
 * services lands in a single list whose order a test can check across services. Pairing is kept as
 * two sets of codes: a test puts a code into waiting, authenticate moves it to confirmed, and
 * decline or disconnect takes it out. Outcomes go back through the one remote listener kept here,
 * so that listener must be registered before a test expects an answer. The containers have no
 * lock, so calls and checks must not overlap between threads.
 */
#pragma once

#include <VelmorPlayerSDK/VelmorRemoteSDK.h>

#include <set>
#include <string>
#include <vector>

// The remote-control library as the bridge sees it, without a network: the remote records
// waiting for confirmation by code, the listeners the bridge registered, and every setter
// call as one line of text ("setEQState 1", "setVolumeLevel 52", ...). authenticate and
// disconnect report to the listener on the calling thread, as the library does.
class FakeCoordinator final : public IVelmorRemoteCoordinator,
                              public IVelmorLibraryService,
                              public IVelmorPlaybackService,
                              public IVelmorEqualizerService,
                              public IVelmorZyrService,
                              public IVelmorACService,
                              public IVelmorHPService,
                              public IVelmorSettingsService
{
public:
    std::vector<std::string> calls;          // setters, in order
    std::vector<int> disconnects;            // codes passed to disconnect
    std::vector<int> authentications;        // codes passed to authenticate
    std::vector<int> declines;               // codes passed to decline
    std::string lastProduct;
    int lastCapabilities = 0;
    // Nothing in this class inserts here: BridgeRig::ask does so before it raises the request,
    // otherwise a later authenticate would report failure for that code.
    std::set<int> waiting;                   // codes of remotes that asked to pair
    // Filled by authenticate, or directly by BridgeRig::paired when a test starts with a remote
    // already paired.
    std::set<int> confirmed;                 // codes confirmed
    bool listening = false;
    int shutdowns = 0;
    IVelmorRemoteServiceListener* remoteListener = nullptr;
    // One balance shared by the coordinator's and the services' registrations; it is back at 0
    // when each register call was matched by an unregister call.
    int registered = 0;

    // Lines of calls starting with prefix.
    std::vector<std::string> callsOf (const std::string& prefix) const
    {
        std::vector<std::string> found;
        // Searching backwards from position 0 can match only at the start of the line. A prefix
        // also finds longer names: "setAlbum" returns "setAlbumList 3" too, and "setVolumeLevel 5"
        // returns "setVolumeLevel 52". The lines are copied, so the result stays valid when more
        // calls are recorded.
        for (auto& c : calls)
            if (c.rfind (prefix, 0) == 0)
                found.push_back (c);
        return found;
    }

    // IVelmorRemoteCoordinator
    void shutdown() override { listening = false; ++shutdowns; }
    void startListening() override { listening = true; }
    // Code 0 ends every confirmed pairing. With 11 and 22 confirmed, 0 gives two onDisconnect
    // calls, 11 then 22; 22 gives one; 99 gives none, though it is still recorded in disconnects.
    void disconnect (int code) override
    {
        disconnects.push_back (code);
        // The codes are collected first because erasing from the set while iterating over it would
        // invalidate the loop's iterator, and the listener may call back into this object.
        std::vector<int> gone;
        for (int c : confirmed)
            if (code == 0 || c == code)
                gone.push_back (c);
        for (int c : gone)
        {
            // Erased before the listener is told, so a listener that looks at the set no longer
            // finds the code.
            confirmed.erase (c);
            int copy = c;
            if (remoteListener != nullptr)
                remoteListener->onDisconnect (copy);
        }
        // A remote that was only waiting is dropped without an onDisconnect. Code 0 does not empty
        // this set; it removes just an entry equal to 0.
        waiting.erase (code);
    }
    void authenticate (int code, const char* product, Capabilities& capabilities) override
    {
        authentications.push_back (code);
        lastProduct = product != nullptr ? product : "";
        lastCapabilities = capabilities.value;
        // A code that is already confirmed succeeds again. An unknown code is reported as failed
        // and changes neither set, but its product text and capabilities have been recorded by
        // then.
        bool found = waiting.count (code) > 0 || confirmed.count (code) > 0;
        if (found)
        {
            waiting.erase (code);
            confirmed.insert (code);
        }
        int c = code;
        if (remoteListener != nullptr)
            remoteListener->onAuthenticationResult (c, found);
    }
    // Unlike authenticate and disconnect, this tells the listener nothing, and a confirmed code
    // stays confirmed.
    void decline (int code) override
    {
        declines.push_back (code);
        waiting.erase (code);
    }
    IVelmorLibraryService* getLibraryService() override { return this; }
    IVelmorPlaybackService* getPlaybackService() override { return this; }
    IVelmorEqualizerService* getEqualizerService() override { return this; }
    IVelmorZyrService* getZyrService() override { return this; }
    IVelmorACService* getACService() override { return this; }
    IVelmorHPService* getHPService() override { return this; }
    IVelmorSettingsService* getSettingsService() override { return this; }
    // A later registration replaces the earlier listener, since one pointer is kept.
    int registerForNotification (IVelmorRemoteServiceListener* l) override { remoteListener = l; ++registered; return 0; }
    int unregisterFromNotification (IVelmorRemoteServiceListener* l) override
    {
        // Only the listener currently held is cleared; unregistering another one leaves it in
        // place but still lowers the count. Once it is cleared, authenticate and disconnect go on
        // updating the sets and report to nobody.
        if (remoteListener == l)
            remoteListener = nullptr;
        --registered;
        return 0;
    }

    // Library
    void setTrackInfo (Track*) override { calls.push_back ("setTrackInfo"); }
    // List setters record just the number of items and never follow the pointers, so a test may
    // pass null entries.
    void setTrackList (std::vector<Track*> t, int) override { calls.push_back ("setTrackList " + std::to_string (t.size())); }
    void setPlaynextList (std::vector<Track*> t) override { calls.push_back ("setPlaynextList " + std::to_string (t.size())); }
    void setAlbumList (std::vector<Album*> a, int) override { calls.push_back ("setAlbumList " + std::to_string (a.size())); }
    void setArtistList (std::vector<Artist*> a, int) override { calls.push_back ("setArtistList " + std::to_string (a.size())); }
    void setGenreList (std::vector<Genre*> g) override { calls.push_back ("setGenreList " + std::to_string (g.size())); }
    void setPlaylistList (std::vector<Playlist*> p) override { calls.push_back ("setPlaylistList " + std::to_string (p.size())); }
    void setMoodList (std::vector<Mood*> m) override { calls.push_back ("setMoodList " + std::to_string (m.size())); }
    void setGenre (Genre*) override { calls.push_back ("setGenre"); }
    void setPlaylist (Playlist*) override { calls.push_back ("setPlaylist"); }
    void setAlbum (Album*) override { calls.push_back ("setAlbum"); }
    void setArtist (Artist*) override { calls.push_back ("setArtist"); }
    void setSearchResults (std::vector<Artist*>, std::vector<Album*>, std::vector<Track*>, std::vector<Playlist*>, const char* text) override
    {
        // The text must not be null, as it is appended to a std::string. The four result lists
        // leave no trace in the line.
        calls.push_back (std::string ("setSearchResults ") + text);
    }
    // The services' registrations are told apart by the listener's pointer type. They are counted
    // but the pointer is not kept, so this class never calls those listeners.
    int registerForNotification (IVelmorLibraryServiceListener*) override { ++registered; return 0; }
    int unregisterFromNotification (IVelmorLibraryServiceListener*) override { --registered; return 0; }

    // Playback
    void setVolumeLevel (int level) override { calls.push_back ("setVolumeLevel " + std::to_string (level)); }
    // The bool is promoted to int, so the line ends in 1 or 0.
    void setMuteState (bool muted) override { calls.push_back ("setMuteState " + std::to_string (muted)); }
    void setPlaybackState (PlaybackState&) override { calls.push_back ("setPlaybackState"); }
    void setPlaybackMode (PlaybackMode&) override { calls.push_back ("setPlaybackMode"); }
    int registerForNotification (IVelmorPlaybackServiceListener*) override { ++registered; return 0; }
    int unregisterFromNotification (IVelmorPlaybackServiceListener*) override { --registered; return 0; }

    // Equaliser
    void setEQState (bool enabled) override { calls.push_back ("setEQState " + std::to_string (enabled)); }
    void setEQCurrentPreset (EQPreset& p) override { calls.push_back ("setEQCurrentPreset " + describe (p)); }
    // The whole list becomes one line, for example "setEQPresetList [Flat 0 bands 2] [Rock 1 bands
    // 10]"; an empty list leaves the bare name.
    void setEQPresetList (std::vector<EQPreset>& presets) override
    {
        std::string text = "setEQPresetList";
        for (auto& p : presets)
            text += " [" + describe (p) + "]";
        calls.push_back (text);
    }
    int registerForNotification (IVelmorEqualizerServiceListener*) override { ++registered; return 0; }
    int unregisterFromNotification (IVelmorEqualizerServiceListener*) override { --registered; return 0; }

    // Room correction
    void setZyrState (bool enabled) override { calls.push_back ("setZyrState " + std::to_string (enabled)); }
    void setZyrGain (int gain) override { calls.push_back ("setZyrGain " + std::to_string (gain)); }
    void setZyrCurrentPreset (ZyrPreset& p) override { calls.push_back ("setZyrCurrentPreset " + std::string (p.name) + " " + std::to_string (p.id)); }
    // Names are separated by spaces alone and the ids are left out, so a name containing a space
    // cannot be told from two names.
    void setZyrPresetList (std::vector<ZyrPreset>& presets) override
    {
        std::string text = "setZyrPresetList";
        for (auto& p : presets)
            text += " " + std::string (p.name);
        calls.push_back (text);
    }
    int registerForNotification (IVelmorZyrServiceListener*) override { ++registered; return 0; }
    int unregisterFromNotification (IVelmorZyrServiceListener*) override { --registered; return 0; }

    // Noise reduction
    void setACState (bool enabled) override { calls.push_back ("setACState " + std::to_string (enabled)); }
    void setACCurrentPreset (ACPreset&) override { calls.push_back ("setACCurrentPreset"); }
    void setACPresetList (std::vector<ACPreset>&) override { calls.push_back ("setACPresetList"); }
    int registerForNotification (IVelmorACServiceListener*) override { ++registered; return 0; }
    int unregisterFromNotification (IVelmorACServiceListener*) override { --registered; return 0; }

    // Headphones
    void setHPState (bool) override { calls.push_back ("setHPState"); }
    void setHPCurrentPreset (HPPreset&) override { calls.push_back ("setHPCurrentPreset"); }
    void setHPPresetList (std::vector<HPPreset>&) override { calls.push_back ("setHPPresetList"); }
    int registerForNotification (IVelmorHPServiceListener*) override { ++registered; return 0; }
    int unregisterFromNotification (IVelmorHPServiceListener*) override { --registered; return 0; }

    // Settings
    void setOutputDeviceList (std::vector<const char*>& names, const char* current) override
    {
        std::string text = "setOutputDeviceList";
        for (auto* n : names)
            text += std::string (" [") + n + "]";
        calls.push_back (text + " current [" + current + "]");
    }
    int registerForNotification (IVelmorSettingsServiceListener*) override { ++registered; return 0; }
    int unregisterFromNotification (IVelmorSettingsServiceListener*) override { --registered; return 0; }

    // Gives name, id and band count, such as "Flat 3 bands 5". A null name counts as empty, which
    // leaves a leading space: " -1 bands 0". The values inside the bands are not shown, so two
    // presets that differ only there read the same.
    static std::string describe (const EQPreset& p)
    {
        std::string text = std::string (p.name != nullptr ? p.name : "") + " " + std::to_string (p.id) + " bands "
                         + std::to_string (p.paramset.size());
        return text;
    }
};
