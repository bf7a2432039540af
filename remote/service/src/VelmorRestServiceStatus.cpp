/*
 * Publishes the application's current state for remotes to poll. Each setter turns its argument
 * into JSON and writes the text to mStatus under a section and a key, nearly always through store.
 * Nothing is sent from here directly, but a write can wake a parked poll, whose answer is then
 * built in a separate task. Setters for single library items first cast the interface pointer to
 * its implementation class.
 */
#include "VelmorRestService.h"

using web::json::value;
using velmor::remote::StatusEntry;

// The value is serialised on the calling thread, so the store receives finished text and later
// changes to the caller's objects don't affect it.
void VelmorRestService::store (StatusSection section, const std::string& key, const value& v)
{
    mStatus.write (section, key, v.serialize());
}

void VelmorRestService::setEQState (bool enabled)
{
    store (StatusSection::equalizer, "enabled", value::boolean (enabled));
}

void VelmorRestService::setEQCurrentPreset (EQPreset& preset)
{
    // getEQPreset is overloaded: given a preset it returns JSON, and given JSON, as in a posted
    // body, it returns a preset.
    store (StatusSection::equalizer, "preset", getEQPreset (preset));
}

void VelmorRestService::setEQPresetList (std::vector<EQPreset>& presets)
{
    auto list = value::array();
    size_t n = 0;
    // Indexing one past the end makes a JSON array grow, so no size is set beforehand. An empty
    // vector is stored as [].
    for (auto& preset : presets)
        list[n++] = getEQPreset (preset);
    store (StatusSection::equalizer, "presetlist", list);
}

void VelmorRestService::setZyrState (bool enabled)
{
    store (StatusSection::zyr, "enabled", value::boolean (enabled));
}

void VelmorRestService::setZyrGain (int gain)
{
    store (StatusSection::zyr, "gain", value::number (gain));
}

void VelmorRestService::setZyrCurrentPreset (ZyrPreset& preset)
{
    // The preset and its id go into one write call, so they reach the store together and not as
    // two separate updates.
    mStatus.write (StatusSection::zyr, std::vector<StatusEntry> { { "preset", getZyrPreset (preset).serialize() },
                                                                  { "id", value::number (preset.id).serialize() } });
}

namespace
{
// Takes the conversion as a callable because the preset getters are overloaded member functions;
// the parameter type of the caller's lambda picks the overload. Presets are visited in vector
// order, and an empty vector gives an empty array, not null.
template <typename Preset, typename Convert>
value presetList (std::vector<Preset>& presets, Convert convert)
{
    auto list = value::array();
    size_t n = 0;
    for (auto& preset : presets)
        list[n++] = convert (preset);
    return list;
}
} // namespace

void VelmorRestService::setZyrPresetList (std::vector<ZyrPreset>& presets)
{
    store (StatusSection::zyr, "presetlist", presetList (presets, [this] (ZyrPreset& p) { return getZyrPreset (p); }));
}

void VelmorRestService::setACState (bool enabled)
{
    store (StatusSection::ac, "enabled", value::boolean (enabled));
}

void VelmorRestService::setACCurrentPreset (ACPreset& preset)
{
    store (StatusSection::ac, "preset", getACPreset (preset));
}

void VelmorRestService::setACPresetList (std::vector<ACPreset>& presets)
{
    store (StatusSection::ac, "presetlist", presetList (presets, [this] (ACPreset& p) { return getACPreset (p); }));
}

void VelmorRestService::setHPState (bool enabled)
{
    // The status section for this module is ooyh, although its request path begins with hp. The
    // two names must not be mixed up when a key is added.
    store (StatusSection::ooyh, "enabled", value::boolean (enabled));
}

void VelmorRestService::setHPCurrentPreset (HPPreset& preset)
{
    store (StatusSection::ooyh, "preset", getHPPreset (preset));
}

void VelmorRestService::setHPPresetList (std::vector<HPPreset>& presets)
{
    store (StatusSection::ooyh, "presetlist", presetList (presets, [this] (HPPreset& p) { return getHPPreset (p); }));
}

void VelmorRestService::setVolumeLevel (int level)
{
    store (StatusSection::playback, "volumelevel", value::number (level));
}

void VelmorRestService::setMuteState (bool muted)
{
    store (StatusSection::playback, "mutestate", value::boolean (muted));
}

// All fields go out as one object under one key, so a remote can't get a new elapsed time with an
// old duration.
void VelmorRestService::setPlaybackState (PlaybackState& state)
{
    auto v = value::object();
    // The cast selects the double overload of value::number whatever the field's own type is.
    v["duration"] = value::number (static_cast<double> (state.duration));
    v["elapsed"] = value::number (static_cast<double> (state.elapsed));
    // A string can't be built from a null pointer, so without a track the member is left out
    // altogether.
    if (state.trackid != nullptr)
        v["trackid"] = value::string (state.trackid);
    v["state"] = value::number (state.state);
    v["lgain"] = value::number (static_cast<double> (state.lgain));
    v["rgain"] = value::number (static_cast<double> (state.rgain));
    store (StatusSection::playback, "playbackstate", v);
}

void VelmorRestService::setPlaybackMode (PlaybackMode& mode)
{
    // Stored as a bare number, unlike playbackstate, which is an object.
    store (StatusSection::playback, "playbackmode", value::number (mode.mode));
}

void VelmorRestService::setTrackInfo (Track* track)
{
    // dynamic_cast gives null both for a null pointer and for an object of another class. In
    // either case nothing is written, so passing null does not clear the track.
    if (auto* impl = dynamic_cast<TrackImpl*> (track))
        store (StatusSection::library, "track", getTrack (impl));
}

void VelmorRestService::setTrackList (std::vector<Track*> tracks, int)
{
    store (StatusSection::library, "tracks", getTracks (std::move (tracks)));
}

void VelmorRestService::setPlaynextList (std::vector<Track*> tracks)
{
    store (StatusSection::library, "playnext", getTracks (std::move (tracks)));
}

void VelmorRestService::setAlbumList (std::vector<Album*> albums, int)
{
    store (StatusSection::library, "albums", getAlbums (std::move (albums)));
}

void VelmorRestService::setArtistList (std::vector<Artist*> artists, int)
{
    store (StatusSection::library, "artists", getArtists (std::move (artists)));
}

void VelmorRestService::setGenreList (std::vector<Genre*> genres)
{
    store (StatusSection::library, "genres", getGenres (std::move (genres)));
}

void VelmorRestService::setPlaylistList (std::vector<Playlist*> playlists)
{
    store (StatusSection::library, "playlists", getPlaylists (std::move (playlists)));
}

void VelmorRestService::setMoodList (std::vector<Mood*> moods)
{
    store (StatusSection::library, "moods", getMoods (std::move (moods)));
}

// Follows the rule of setTrackInfo, as do the playlist, album and artist setters below: null or a
// foreign class writes nothing.
void VelmorRestService::setGenre (Genre* genre)
{
    if (auto* impl = dynamic_cast<GenreImpl*> (genre))
        store (StatusSection::library, "genre", getGenre (impl));
}

void VelmorRestService::setPlaylist (Playlist* playlist)
{
    if (auto* impl = dynamic_cast<PlaylistImpl*> (playlist))
        store (StatusSection::library, "playlist", getPlaylist (impl));
}

void VelmorRestService::setAlbum (Album* album)
{
    if (auto* impl = dynamic_cast<AlbumImpl*> (album))
        store (StatusSection::library, "album", getAlbum (impl));
}

void VelmorRestService::setArtist (Artist* artist)
{
    if (auto* impl = dynamic_cast<ArtistImpl*> (artist))
        store (StatusSection::library, "artist", getArtist (impl));
}

// The four result lists and the searched text share one key, so a remote can match the results to
// the search they belong to.
void VelmorRestService::setSearchResults (std::vector<Artist*> artists, std::vector<Album*> albums,
                                          std::vector<Track*> tracks, std::vector<Playlist*> playlists,
                                          const char* text)
{
    // The arrays are built in this order, which decides which item meets a cached artwork first.
    auto result = value::object();
    result["albums"] = getAlbums (std::move (albums));
    result["artists"] = getArtists (std::move (artists));
    result["playlists"] = getPlaylists (std::move (playlists));
    result["tracks"] = getTracks (std::move (tracks));
    result["search"] = value::string (textOf (text));
    store (StatusSection::library, "search", result);
}

void VelmorRestService::setOutputDeviceList (std::vector<const char*>& names, const char* current)
{
    auto v = value::object();
    // Without a current device the member is omitted, while the list is written even when it is
    // empty.
    if (current != nullptr)
        v["current"] = value::string (current);

    auto list = value::array();
    size_t n = 0;
    for (const char* name : names)
        list[n++] = value::string (textOf (name));
    v["list"] = list;
    store (StatusSection::settings, "outputdevices", v);
}
