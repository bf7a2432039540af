#pragma once

#include "BonjourNotifier.h"
#include "LibraryItems.h"
#include "RequestAddress.h"

#include <Common/Observable.h>
#include <ActivityGate.h>
#include <HttpExchange.h>
#include <MhdTransport.h>
#include <PairingRules.h>
#include <SerialExecutor.h>
#include <StatusStore.h>
#include <VelmorPlayerSDK/VelmorRemoteSDK.h>

#include <cpprest/json.h>
#include <pplx/pplxtasks.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The address set by VelmorRemoteSDK::setBindAddress.
std::string serviceBindAddress();

// A remote's connection record: what the application learns of it, and the library's part.
struct ConnectionDataEx : ConnectionData
{
    char product[40] = {};
    char token[40] = {};
    int capabilities = 4;
    bool announced = false;   // the application has been asked to confirm it
    // A stand-in for a code that another address holds: answered as a new pending record
    // would be, so that a wrong code and a right code from the wrong address look alike.
    // The application never hears of it, and it never becomes confirmed.
    bool decoy = false;
    std::chrono::steady_clock::time_point lastAsked = std::chrono::steady_clock::now();   // its last pairing request
};

// The library's one service object: the coordinator, the seven sub-services and the status
// and artwork state behind them.
class VelmorRestService : public IVelmorRemoteCoordinator,
                          public IVelmorLibraryService,
                          public IVelmorPlaybackService,
                          public IVelmorEqualizerService,
                          public IVelmorZyrService,
                          public IVelmorACService,
                          public IVelmorHPService,
                          public IVelmorSettingsService,
                          public IServiceNotifierListener
{
public:
    using StatusSection = velmor::remote::StatusSection;

    VelmorRestService();
    ~VelmorRestService() override;

    // IVelmorRemoteCoordinator
    void shutdown() override;
    void startListening() override;
    void disconnect (int code) override;
    void authenticate (int code, const char* product, Capabilities& capabilities) override;
    void decline (int code) override;
    IVelmorLibraryService* getLibraryService() override { return this; }
    IVelmorPlaybackService* getPlaybackService() override { return this; }
    IVelmorEqualizerService* getEqualizerService() override { return this; }
    IVelmorZyrService* getZyrService() override { return this; }
    IVelmorACService* getACService() override { return this; }
    IVelmorHPService* getHPService() override { return this; }
    IVelmorSettingsService* getSettingsService() override { return this; }
    int registerForNotification (IVelmorRemoteServiceListener* l) override { return mRemoteListeners.subscribe (l); }
    int unregisterFromNotification (IVelmorRemoteServiceListener* l) override { return mRemoteListeners.cancel_subscription (l); }

    // IVelmorLibraryService
    void setTrackInfo (Track* track) override;
    void setTrackList (std::vector<Track*> tracks, int index) override;
    void setPlaynextList (std::vector<Track*> tracks) override;
    void setAlbumList (std::vector<Album*> albums, int index) override;
    void setArtistList (std::vector<Artist*> artists, int index) override;
    void setGenreList (std::vector<Genre*> genres) override;
    void setPlaylistList (std::vector<Playlist*> playlists) override;
    void setMoodList (std::vector<Mood*> moods) override;
    void setGenre (Genre* genre) override;
    void setPlaylist (Playlist* playlist) override;
    void setAlbum (Album* album) override;
    void setArtist (Artist* artist) override;
    void setSearchResults (std::vector<Artist*> artists, std::vector<Album*> albums, std::vector<Track*> tracks,
                           std::vector<Playlist*> playlists, const char* text) override;
    int registerForNotification (IVelmorLibraryServiceListener* l) override { return mLibraryListeners.subscribe (l); }
    int unregisterFromNotification (IVelmorLibraryServiceListener* l) override { return mLibraryListeners.cancel_subscription (l); }

    // IVelmorPlaybackService
    void setVolumeLevel (int level) override;
    void setMuteState (bool muted) override;
    void setPlaybackState (PlaybackState& state) override;
    void setPlaybackMode (PlaybackMode& mode) override;
    int registerForNotification (IVelmorPlaybackServiceListener* l) override { return mPlaybackListeners.subscribe (l); }
    int unregisterFromNotification (IVelmorPlaybackServiceListener* l) override { return mPlaybackListeners.cancel_subscription (l); }

    // IVelmorEqualizerService
    void setEQState (bool enabled) override;
    void setEQCurrentPreset (EQPreset& preset) override;
    void setEQPresetList (std::vector<EQPreset>& presets) override;
    int registerForNotification (IVelmorEqualizerServiceListener* l) override { return mEqualizerListeners.subscribe (l); }
    int unregisterFromNotification (IVelmorEqualizerServiceListener* l) override { return mEqualizerListeners.cancel_subscription (l); }

    // IVelmorZyrService
    void setZyrState (bool enabled) override;
    void setZyrGain (int gain) override;
    void setZyrCurrentPreset (ZyrPreset& preset) override;
    void setZyrPresetList (std::vector<ZyrPreset>& presets) override;
    int registerForNotification (IVelmorZyrServiceListener* l) override { return mZyrListeners.subscribe (l); }
    int unregisterFromNotification (IVelmorZyrServiceListener* l) override { return mZyrListeners.cancel_subscription (l); }

    // IVelmorACService
    void setACState (bool enabled) override;
    void setACCurrentPreset (ACPreset& preset) override;
    void setACPresetList (std::vector<ACPreset>& presets) override;
    int registerForNotification (IVelmorACServiceListener* l) override { return mACListeners.subscribe (l); }
    int unregisterFromNotification (IVelmorACServiceListener* l) override { return mACListeners.cancel_subscription (l); }

    // IVelmorHPService
    void setHPState (bool enabled) override;
    void setHPCurrentPreset (HPPreset& preset) override;
    void setHPPresetList (std::vector<HPPreset>& presets) override;
    int registerForNotification (IVelmorHPServiceListener* l) override { return mHPListeners.subscribe (l); }
    int unregisterFromNotification (IVelmorHPServiceListener* l) override { return mHPListeners.cancel_subscription (l); }

    // IVelmorSettingsService
    void setOutputDeviceList (std::vector<const char*>& names, const char* current) override;
    int registerForNotification (IVelmorSettingsServiceListener* l) override { return mSettingsListeners.subscribe (l); }
    int unregisterFromNotification (IVelmorSettingsServiceListener* l) override { return mSettingsListeners.cancel_subscription (l); }

    // IServiceNotifierListener
    void onServicePublishSuccess() override;
    void onServicePublishError() override;

    // Records and items as JSON, and posted presets back to records (names left unset).
    web::json::value getZyrPreset (ZyrPreset& preset);
    web::json::value getACPreset (ACPreset& preset);
    web::json::value getHPPreset (HPPreset& preset);
    web::json::value getEQPreset (EQPreset& preset);
    web::json::value getTrack (TrackImpl* track);
    web::json::value getAlbum (AlbumImpl* album);
    web::json::value getArtist (ArtistImpl* artist);
    web::json::value getGenre (GenreImpl* genre);
    web::json::value getPlaylist (PlaylistImpl* playlist);
    web::json::value getMood (MoodImpl* mood);
    web::json::value getTracks (std::vector<Track*> tracks);
    web::json::value getAlbums (std::vector<Album*> albums);
    web::json::value getArtists (std::vector<Artist*> artists);
    web::json::value getPlaylists (std::vector<Playlist*> playlists);
    web::json::value getGenres (std::vector<Genre*> genres);
    web::json::value getMoods (std::vector<Mood*> moods);
    EQPreset getEQPreset (web::json::value body);
    ZyrPreset getZyrPreset (web::json::value body);
    ACPreset getACPreset (web::json::value body);
    HPPreset getHPPreset (web::json::value body);

    // Artwork: the file's base64 text, or what the cache holds for its digest; null when
    // the path is empty or the file cannot be read.
    web::json::value getArtwork (const std::string& path);
    bool containedInMap (const std::string& data, const std::string& path, std::string& stored);
    // Replaces the cache's digests with the posted ones (a JSON array).
    void refillArtworkCache (const web::json::value& keys);

    velmor::remote::StatusStore& statusStore() { return mStatus; }

    // Diagnostic: one line per connection record.
    void printStatus();

    // The port the listener is bound to, or the one being tried.
    int boundPort() const { return mPort; }

    using HttpRequest = velmor::remote::HttpRequest;
    using HttpResponder = velmor::remote::HttpResponder;

    // Answers one whole request; the transport calls this, and so can tests and the fuzzer.
    void handle (const HttpRequest& request, HttpResponder respond);

    // Limits on what remotes can make the library hold.
    static constexpr size_t maxBodyBytes = velmor::remote::limits::maxBodyBytes;
    // Unconfirmed records (pending, or disconnected and owed a last answer) are cheap to
    // make; with one per address, this many phones can wait for confirmation at once.
    static constexpr size_t maxUnconfirmedConnections = 64;
    // A pending record whose phone stopped asking this long ago is given away (a waiting
    // phone asks again every few seconds).
    static constexpr std::chrono::seconds pendingRecordIdle { 60 };
    std::chrono::steady_clock::duration pendingIdle() const;
    // Tests shorten the idle time.
    void setPendingIdle (std::chrono::steady_clock::duration idle);
    // New pending records a second, from one address and in all: enough for people pairing
    // phones by hand, far too few to sweep the 10,000 codes or to drown the user in requests.
    static constexpr size_t newPendingPerAddressPerSecond = 2;
    static constexpr size_t newPendingPerSecond = 10;
    static constexpr size_t maxParkedPolls = 256;

private:
    using RequestAddress = velmor::remote::RequestAddress;

    void store (StatusSection section, const std::string& key, const web::json::value& value);

    void handleGet (const HttpRequest& request, const HttpResponder& respond);
    void handlePost (const HttpRequest& request, const HttpResponder& respond);

    void handleAuthenticate (const HttpRequest& request, const HttpResponder& respond, const RequestAddress& address);
    void handleDisconnectRequest (const HttpRequest& request, const HttpResponder& respond, const RequestAddress& address);
    void handleStatus (const HttpResponder& respond, const std::string& token);
    void finishStatus (const HttpResponder& respond, const std::string& token, velmor::remote::StatusStore::Reply reply);
    void routeModule (const std::string& module, const RequestAddress& address);
    void routePlayback (const RequestAddress& address);
    void routeLibrary (const RequestAddress& address);
    void routeSettings (const RequestAddress& address);
    void applyPostedBody (const HttpResponder& respond, const std::string& route, const web::json::value& body);
    bool isConfirmed (const std::string& token);

    // The connection list; callers hold mConnectionMutex.
    std::shared_ptr<ConnectionDataEx> getConnection (int code);   // never a decoy
    std::shared_ptr<ConnectionDataEx> getDecoy (int code, const std::string& address);
    std::shared_ptr<ConnectionDataEx> getConnection (const std::string& token);
    bool hasConnection (const std::string& token);
    std::shared_ptr<ConnectionDataEx> createConnection (int code, const std::string& name, int version,
                                                        const std::string& address);
    void removeItem (const std::shared_ptr<ConnectionDataEx>& record);
    bool isPending (const ConnectionDataEx& record) const;
    bool isUnconfirmed (const ConnectionDataEx& record) const;
    template <typename Predicate>
    void dropPending (Predicate&& match, std::vector<int>& withdrawn);
    template <typename Predicate>
    void dropUnconfirmed (Predicate&& match, std::vector<int>& withdrawn);
    void dropIdlePending (const ConnectionDataEx* keep, std::vector<int>& withdrawn);
    bool makeRoomForUnconfirmed (const std::string& address, std::vector<int>& withdrawn);
    void postWithdrawals (std::vector<int> codes);

    void disconnect (int code, bool fromremote);
    void announce (ConnectionDataEx& record);

    // The addresses that confirmed remotes paired from; callers hold mConnectionMutex.
    void refreshTrustedAddresses();

    std::unique_ptr<velmor::remote::MhdTransport> mTransport;
    std::shared_ptr<velmor::remote::AddressSet> mTrustedAddresses = std::make_shared<velmor::remote::AddressSet>();
    std::shared_ptr<IServiceNotifier> mNotifier;

    detail::ObservableBase<IVelmorPlaybackServiceListener> mPlaybackListeners;
    detail::ObservableBase<IVelmorEqualizerServiceListener> mEqualizerListeners;
    detail::ObservableBase<IVelmorZyrServiceListener> mZyrListeners;
    detail::ObservableBase<IVelmorACServiceListener> mACListeners;
    detail::ObservableBase<IVelmorHPServiceListener> mHPListeners;
    detail::ObservableBase<IVelmorLibraryServiceListener> mLibraryListeners;
    detail::ObservableBase<IVelmorSettingsServiceListener> mSettingsListeners;
    detail::ObservableBase<IVelmorRemoteServiceListener> mRemoteListeners;

    std::vector<std::shared_ptr<ConnectionDataEx>> mConnections;
    velmor::remote::PairingRateLimit mPairingRate { newPendingPerAddressPerSecond, newPendingPerSecond };
    std::map<std::string, std::string> mArtworkCache;
    std::mutex mArtworkMutex;
    std::mutex mConnectionMutex;

    velmor::remote::StatusStore mStatus;

    std::atomic<std::chrono::steady_clock::rep> mPendingIdle {
        std::chrono::duration_cast<std::chrono::steady_clock::duration> (pendingRecordIdle).count() };
    std::atomic<int> mPort { 0 };
    std::mutex mLifeMutex;                      // serialises starting and shutting down
    velmor::remote::ActivityGate mActivity;     // work that may still reach a listener
    velmor::remote::ActivityGate mAnswers;      // status answers not yet written
    velmor::remote::SerialExecutor mEvents;     // pairing requests, one after the other
};
