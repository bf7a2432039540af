/*
 * Turns one HTTP request into listener calls or a status answer. handle screens the request, picks
 * a handler by method and turns exceptions into status codes. A GET passes the token checks in
 * handleGet, then a route method reads the address and fires an event, and an empty 200 follows. A
 * status poll goes to mStatus instead, and its waiter answers from a task through finishStatus. A
 * POST body is read in full and answered before its listener runs, so the reading steps must stay
 * ahead of the answer.
 */
#include "VelmorRestService.h"

#include <Deflate.h>

using velmor::remote::BadRequest;
using velmor::remote::HttpResponse;

namespace
{
// Params comes from the member pointer and Args from the arguments, as two packs, because a
// listener method may take references such as int& or const char*& that only named variables can
// bind to. That is why callers copy values into locals first; those locals must live until the
// call returns.
template <typename Listener, typename... Params, typename... Args>
void fire (detail::ObservableBase<Listener>& registry, void (Listener::*operation) (Params...), Args&&... args)
{
    registry.stable_fire (operation, std::forward<Args> (args)...);
}

// The path and query of a request target (origin form, or absolute form from a proxy).
velmor::remote::RequestAddress addressOf (const std::string& target)
{
    // web::uri throws uri_exception on text it can't parse. Left alone, handle would catch it as a
    // std::exception and answer 500; as a BadRequest it gives 400.
    try
    {
        return velmor::remote::RequestAddress (web::uri (target));
    }
    catch (const web::uri_exception&)
    {
        throw BadRequest ("malformed request target");
    }
}
} // namespace

void VelmorRestService::handle (const HttpRequest& request, HttpResponder respond)
{
    // The transport screens the head before the body arrives; checked again here so that
    // whoever calls this gets the same answers.
    if (const int refusal = velmor::remote::screenHead (request))
        return respond (HttpResponse::refusal (refusal));
    // A body of exactly maxBodyBytes passes; one byte more is refused with 413.
    if (request.body.size() > maxBodyBytes)
        return respond (HttpResponse::refusal (413));

    // The route methods run before handleGet sends its 200, so when one of them throws nothing has
    // been answered yet and the catch blocks give the answer. BadRequest comes first because it
    // means 400, while other exceptions mean 500.
    try
    {
        if (request.method == "GET")
            handleGet (request, respond);
        else if (request.method == "POST")
            handlePost (request, respond);
        else
            respond (200);   // PUT and DELETE: nothing to do
    }
    catch (const BadRequest& e)
    {
        log_str ("Bad request:", std::string (e.what()));
        respond (400);
    }
    catch (const std::exception& e)
    {
        log_str ("Request failed:", std::string (e.what()));
        respond (500);
    }
    catch (...)
    {
        respond (500);
    }
}

void VelmorRestService::handleGet (const HttpRequest& request, const HttpResponder& respond)
{
    const auto address = addressOf (request.target);
    // A target with no path segments gets 200 before a token is looked for.
    if (address.segmentCount() == 0)
        return respond (200);

    const auto& first = address.segment (0);
    // These two words are matched ahead of the token checks, so their handlers also receive
    // requests with a missing or unconfirmed token.
    if (first == "authenticate")
        return handleAuthenticate (request, respond, address);
    if (first == "disconnect")
        return handleDisconnectRequest (request, respond, address);

    if (! address.has ("token"))
    {
        log_str ("Token missing in query string");
        return respond (403);
    }

    const auto& token = address.text ("token");
    // Status goes ahead of isConfirmed because mStatus does its own check of the token, and a
    // disconnected remote must still be able to collect its last answer.
    if (first == "status")
        return handleStatus (respond, token);

    if (! isConfirmed (token))
    {
        log_str ("Remote user is not authenticated");
        return respond (403);
    }

    // The four modules share one method, since their addresses have the same shape. A first
    // segment that matches nothing fires nothing and still gets 200. The get events return no data
    // here either: the 200 is empty, and values reach the remote through the status poll.
    if (first == "zyr" || first == "ac" || first == "hp" || first == "equalizer")
        routeModule (first, address);
    else if (first == "playback")
        routePlayback (address);
    else if (first == "library")
        routeLibrary (address);
    else if (first == "settings")
        routeSettings (address);

    respond (200);
}

// Query parameters win over the path: enable is tried first, then gain for zyr, and the second
// segment last. So zyr/list with an enable parameter changes the state and never asks for the
// list. The closing else branches mean equalizer, which holds only while handleGet passes just its
// four names; a fifth module needs a branch of its own.
void VelmorRestService::routeModule (const std::string& module, const RequestAddress& address)
{
    if (address.has ("enable"))
    {
        bool enabled = address.flag ("enable");
        if (module == "zyr")
            fire (mZyrListeners, &IVelmorZyrServiceListener::onSetZyrState, enabled);
        else if (module == "ac")
            fire (mACListeners, &IVelmorACServiceListener::onSetACState, enabled);
        else if (module == "hp")
            fire (mHPListeners, &IVelmorHPServiceListener::onSetHPState, enabled);
        else
            fire (mEqualizerListeners, &IVelmorEqualizerServiceListener::onSetEQState, enabled);
        // A request with both enable and gain ends here, so its gain is not applied.
        return;
    }

    // Only zyr has a gain. For the other modules the parameter is ignored and the second segment
    // decides.
    if (module == "zyr" && address.has ("gain"))
    {
        int gain = address.number ("gain");
        return fire (mZyrListeners, &IVelmorZyrServiceListener::onSetZyrGain, gain);
    }

    // A second segment that matches none of the words below fires nothing, and the remote still
    // gets 200.
    const auto& what = address.segment (1);
    if (module == "zyr")
    {
        if (what == "list")
            fire (mZyrListeners, &IVelmorZyrServiceListener::onGetZyrPresetList);
        else if (what == "state")
            fire (mZyrListeners, &IVelmorZyrServiceListener::onGetZyrState);
        else if (what == "gain")
            fire (mZyrListeners, &IVelmorZyrServiceListener::onGetZyrGain);
        else if (what == "getpreset")
            fire (mZyrListeners, &IVelmorZyrServiceListener::onGetZyrCurrentPreset);
    }
    else if (module == "ac")
    {
        if (what == "list")
            fire (mACListeners, &IVelmorACServiceListener::onGetACPresetList);
        else if (what == "state")
            fire (mACListeners, &IVelmorACServiceListener::onGetACState);
        else if (what == "getpreset")
            fire (mACListeners, &IVelmorACServiceListener::onGetACCurrentPreset);
    }
    else if (module == "hp")
    {
        if (what == "list")
            fire (mHPListeners, &IVelmorHPServiceListener::onGetHPPresetList);
        else if (what == "state")
            fire (mHPListeners, &IVelmorHPServiceListener::onGetHPState);
        else if (what == "getpreset")
            fire (mHPListeners, &IVelmorHPServiceListener::onGetHPCurrentPreset);
    }
    else
    {
        if (what == "list")
            fire (mEqualizerListeners, &IVelmorEqualizerServiceListener::onGetEQPresetList);
        else if (what == "state")
            fire (mEqualizerListeners, &IVelmorEqualizerServiceListener::onGetEQState);
        else if (what == "getpreset")
            fire (mEqualizerListeners, &IVelmorEqualizerServiceListener::onGetEQCurrentPreset);
    }
}

// Works in two phases: the parameters are read into volume and action, then volume fires, followed
// by the action. A mute parameter takes the place of the path, so playback/play with mute sets the
// mute state and plays nothing.
void VelmorRestService::routePlayback (const RequestAddress& address)
{
    // Everything is read before anything fires, so bad input changes nothing.
    std::optional<int> volume;
    // The optional separates an absent volume from a level of zero: volume=0 still fires
    // onSetVolumeLevel with 0, because the later tests ask whether a value is present.
    if (address.has ("volume"))
        volume = address.number ("volume");

    if (address.has ("mute"))
    {
        // Read before the volume fires, so a bad mute value leaves the volume as it was.
        bool muted = address.flag ("mute");
        if (volume)
            fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onSetVolumeLevel, *volume);
        return fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onSetMuteState, muted);
    }

    if (address.segmentCount() < 2)
    {
        // A volume alone is a whole request.
        if (! volume)
            throw BadRequest ("missing path segment 2");
        return fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onSetVolumeLevel, *volume);
    }

    const auto& what = address.segment (1);
    // Holds the chosen event until all parameters have been read. It stays empty for an unknown
    // word.
    std::function<void()> action;

    if (what == "play")
    {
        // The lambda captures its own copy of the string, because this local is gone by the time
        // the action runs and the command holds only a pointer to the text.
        auto itemid = address.text ("itemid");
        const int item = address.number ("item");
        action = [this, itemid, item]
        {
            PlaybackCommand command { 0, item, itemid.c_str() };
            fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onPlaybackCommand, command);
        };
    }
    else if (what == "pause")
    {
        auto itemid = address.text ("itemid");
        action = [this, itemid]
        {
            // Pause reads no item parameter, so the command carries 0 in that place; its leading 1
            // sets it apart from play, which sends 0.
            PlaybackCommand command { 1, 0, itemid.c_str() };
            fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onPlaybackCommand, command);
        };
    }
    else if (what == "getvolume")
        action = [this] { fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onGetVolumeLevel); };
    else if (what == "getmute")
        action = [this] { fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onGetMuteState); };
    else if (what == "getplayerstate")
        action = [this] { fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onGetPlaybackState); };
    else if (what == "getmode")
        action = [this] { fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onGetPlaybackMode); };
    else if (what == "next")
        action = [this] { fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onNext); };
    else if (what == "previous")
        action = [this] { fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onPrevious); };
    else if (what == "mode")
    {
        const int mode = address.number ("mode");
        action = [this, mode]
        {
            PlaybackMode playbackMode { mode };
            fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onSetPlaybackMode, playbackMode);
        };
    }
    else if (what == "move")
    {
        auto trackid = address.text ("trackid");
        const int position = address.number ("position");
        action = [this, trackid, position]
        {
            // Captures are const inside a lambda that is not mutable, so both values go into plain
            // locals that the listener's parameters can bind to.
            const char* id = trackid.c_str();
            int at = position;
            fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onMoveTrack, id, at);
        };
    }

    // The level is set before the action: playback/next with volume=20 sets 20 and then moves on.
    // With an unknown word the volume is still applied.
    if (volume)
        fire (mPlaybackListeners, &IVelmorPlaybackServiceListener::onSetVolumeLevel, *volume);
    // Calling an empty std::function throws bad_function_call, which handle would turn into a 500;
    // the test leaves an unknown word as a plain 200.
    if (action)
        action();
}

void VelmorRestService::routeLibrary (const RequestAddress& address)
{
    const auto& what = address.segment (1);
    // Tells library/track/delete?id=7, which has three segments and fires onDeleteTrack, from
    // library/track?id=7, which fires onGetTrack. Album and artist use it the same way.
    const bool deleteForm = address.segmentCount() >= 3 && address.segment (2) == "delete";
    auto& listeners = mLibraryListeners;
    using L = IVelmorLibraryServiceListener;

    // The copy in value must outlive the fire call, since the listener gets a pointer into it.
    // Typed text such as a search or a playlist name is decoded; ids are passed on as they came.
    auto withText = [&] (const std::string& key, void (L::*operation) (const char*&), bool decode = false)
    {
        const auto value = decode ? address.decoded (key) : address.text (key);
        const char* text = value.c_str();
        fire (listeners, operation, text);
    };

    // All three parameters are read before the event fires, so a request that fails on one of them
    // reaches no listener.
    auto withRange = [&] (void (L::*operation) (int&, int&, VelmorLibraryItemSource&))
    {
        int index = address.number ("index");
        int count = address.number ("count");
        auto source = static_cast<VelmorLibraryItemSource> (address.number ("source"));
        fire (listeners, operation, index, count, source);
    };

    if (what == "track")
        withText ("id", deleteForm ? &L::onDeleteTrack : &L::onGetTrack);
    else if (what == "search")
        withText ("param", &L::onSearch, true);
    else if (what == "playnext")
        fire (listeners, &L::onGetPlaynextList);
    else if (what == "genres")
        address.has ("id") ? withText ("id", &L::onGetGenre) : fire (listeners, &L::onGetGenres);
    else if (what == "playlist")
    {
        // Exactly three segments select delete or create, and another third word does nothing even
        // if an id is given. With a different count, an id asks for one playlist, and without an
        // id the request must carry index, count and source.
        if (address.segmentCount() == 3)
        {
            if (address.segment (2) == "delete")
                withText ("id", &L::onDeletePlaylist);
            else if (address.segment (2) == "create")
                withText ("name", &L::onCreatePlaylist, true);
        }
        else if (address.has ("id"))
            withText ("id", &L::onGetPlaylist);
        else
            withRange (&L::onGetPlaylists);
    }
    else if (what == "mood")
        address.has ("id") ? withText ("id", &L::onGetMood) : fire (listeners, &L::onGetMoods);
    else if (what == "album")
        withText ("id", deleteForm ? &L::onDeleteAlbum : &L::onGetAlbum);
    else if (what == "artist")
        withText ("id", deleteForm ? &L::onDeleteArtist : &L::onGetArtist);
    else if (what == "addtomymusic")
    {
        const int type = address.number ("type");
        static void (L::*const byType[])(const char*&) = { &L::onAddToMyMusicType0, &L::onAddToMyMusicType1,
                                                            &L::onAddToMyMusicType2, &L::onAddToMyMusicType3 };
        // The range test guards the table index: type 3 picks the last entry, while -1 or 4 fires
        // nothing and gets 200.
        if (type >= 0 && type <= 3)
            withText ("id", byType[type]);
    }
    else if (what == "addtoplaylist")
    {
        // Both strings are held in locals so that the two pointers stay valid until fire returns.
        const auto id = address.text ("id");
        const auto playlist = address.text ("playlistid");
        const char* idText = id.c_str();
        const char* playlistText = playlist.c_str();
        fire (listeners, &L::onAddToPlaylist, idText, playlistText);
    }
    else if (what == "tracks")
        withRange (&L::onGetTracks);
    else if (what == "artists")
        withRange (&L::onGetArtists);
    else if (what == "albums")
        withRange (&L::onGetAlbums);
}

void VelmorRestService::routeSettings (const RequestAddress& address)
{
    if (address.segment (1) != "output")
        return;

    // Without a name the request asks for the device list; with one it selects that device.
    if (! address.has ("name"))
        return fire (mSettingsListeners, &IVelmorSettingsServiceListener::onGetOutputDeviceList);

    const auto name = address.decoded ("name");
    const char* text = name.c_str();
    fire (mSettingsListeners, &IVelmorSettingsServiceListener::onSetOutputDevice, text);
}

void VelmorRestService::handleStatus (const HttpResponder& respond, const std::string& token)
{
    // Confirmed remotes poll; a disconnected one is owed one last answer.
    auto waiter = [this, respond, token] (velmor::remote::StatusStore::Reply reply)
    {
        // Answer off the waking thread (a setter's, possibly the application's).
        // Shutting down waits until the answers it released have been handed over.
        auto taken = std::make_shared<velmor::remote::StatusStore::Reply> (std::move (reply));
        // The pass is taken on the waking thread, before the task exists, so there is no gap in
        // which shutdown could miss this answer. The shared pointers let copies of the task's
        // lambda share one reply and one pass.
        auto pass = std::make_shared<velmor::remote::ActivityGate::Pass> (mAnswers.enter());
        pplx::create_task ([this, respond, token, taken, pass]
                           {
                               // The reply can be moved out because the task runs once. The pass
                               // is then reset by hand, as a copy of the lambda may live on after
                               // the run.
                               finishStatus (respond, token, std::move (*taken));
                               *pass = {};
                           });
    };

    // The waiter is moved into the store, which either runs it or keeps it for later. Only a
    // refusal is answered here; answering in the default case too would send two responses.
    switch (mStatus.poll (token, std::move (waiter)))
    {
        case velmor::remote::StatusStore::PollStart::unknown:
            log_str ("Remote user is not authenticated");
            return respond (403);
        case velmor::remote::StatusStore::PollStart::busy:
        {
            // Retry-After counts in seconds, so the remote is asked to poll again after one
            // second.
            auto response = HttpResponse::empty (503);
            response.headers.emplace_back ("Retry-After", "1");
            return respond (std::move (response));
        }
        default:
            return;   // answered, or parked: the waiter answers
    }
}

void VelmorRestService::finishStatus (const HttpResponder& respond, const std::string& token,
                                      velmor::remote::StatusStore::Reply reply)
{
    // This runs in a task, outside the catch blocks of handle, so failures have to become a 500
    // here.
    try
    {
        // An empty reply becomes 304 and skips the disconnect step below, so a record marked
        // disconnected is removed only along with an answer that has a body.
        if (! reply)
            return respond (304);

        const auto text = reply->toJson();

        // Carries the result out of the locked block, so that closing the inbox and logging happen
        // after mConnectionMutex has been released.
        bool removed = false;
        {
            std::lock_guard<std::mutex> lock (mConnectionMutex);
            auto record = getConnection (token);
            // The record may already be gone, in which case there is nothing to remove and the
            // answer is still sent.
            if (record != nullptr && record->disconnected)
            {
                removeItem (record);
                removed = true;
            }
        }
        if (removed)
        {
            mStatus.closeInbox (token);
            log_str ("remote has been disconnected from player");
        }

        auto body = velmor::remote::encodeStatusBody (text, ZIP_THRESHOLD);
        HttpResponse response;
        response.body.assign (body.bytes.begin(), body.bytes.end());
        // The content type is the only header set here that tells the remote whether the body is
        // deflated or plain JSON.
        response.contentType = body.deflated ? "application/octet-stream" : "application/json";
        respond (std::move (response));

        // Logged once the answer is on its way, so that the log's lock never delays it.
        log_str ("Response:", std::to_string (text.size()) + " bytes");
        if (body.deflated)
            log_str ("Responded zip. gain %", body.gain);
    }
    catch (const std::exception& e)
    {
        log_str ("Status answer failed:", std::string (e.what()));
        respond (500);
    }
}

// Checks run from cheap to costly: token, path, shutdown gate, then parsing. A path outside the
// three known ones, such as hp/setpreset, gets 200 without its body being parsed.
void VelmorRestService::handlePost (const HttpRequest& request, const HttpResponder& respond)
{
    const auto address = addressOf (request.target);
    if (! address.has ("token") || ! isConfirmed (address.text ("token")))
        return respond (403);

    const auto& first = address.segment (0);
    std::string route;
    if ((first == "equalizer" || first == "zyr") && address.segment (1) == "setpreset")
        route = first;
    else if (first == "artwork" && address.segment (1) == "cachedata")
        route = first;
    else
        return respond (200);

    // Shutting down waits for a body being applied.
    auto pass = mActivity.enter();
    // An empty pass means the gate no longer admits work. A valid one is held until this method
    // returns, so it also covers the listener calls made in applyPostedBody.
    if (! pass)
        return respond (503);

    web::json::value json;
    try
    {
        // Caught right here because handle would answer a parse error with 500 instead of 400.
        json = web::json::value::parse (request.body);
    }
    catch (const std::exception&)
    {
        return respond (400);
    }
    applyPostedBody (respond, route, json);
}

// Reads the body, answers, then fires, in that order. Artwork has no event: refilling the cache
// during the reading step is all its work.
void VelmorRestService::applyPostedBody (const HttpResponder& respond, const std::string& route, const web::json::value& body)
{
    // A preset's name is the text of its "name" member (none is an empty name).
    auto nameOf = [&body]
    {
        if (! body.has_field ("name"))
            return std::string();
        if (! body.at ("name").is_string())
            throw web::json::json_exception ("the name is not a text");
        return body.at ("name").as_string();
    };

    // Everything is read before the listener hears of it, so bad input changes nothing.
    EQPreset eqPreset;
    ZyrPreset zyrPreset;
    // Owns the text that the preset's name pointer is set to below, so it must stay in scope until
    // the listeners have run.
    std::string name;
    try
    {
        if (route == "equalizer")
            eqPreset = getEQPreset (body);
        else if (route == "zyr")
            zyrPreset = getZyrPreset (body);
        else
            refillArtworkCache (body);
        if (route != "artwork")
            name = nameOf();
    }
    catch (const std::exception& e)
    {
        log_str ("Bad request:", std::string (e.what()));
        return respond (400);
    }

    // Sent before the listeners run, so they can't delay the remote. From here on a failure can
    // only be logged.
    respond (200);
    try
    {
        if (route == "equalizer")
        {
            eqPreset.name = name.c_str();
            fire (mEqualizerListeners, &IVelmorEqualizerServiceListener::onSetEQPreset, eqPreset);
        }
        else if (route == "zyr")
        {
            zyrPreset.name = name.c_str();
            fire (mZyrListeners, &IVelmorZyrServiceListener::onSetZyrPreset, zyrPreset);
        }
    }
    catch (const std::exception& e)
    {
        // Swallowed on purpose: if it reached handle, a second answer would be sent for the same
        // request.
        log_str ("Request failed:", std::string (e.what()));
    }
}
