/*
 * Converts library items and presets to the JSON sent to a remote, and reads presets back from
 * request bodies. Item builders nest: an artist expands its albums, an album its tracks, a genre
 * its albums and playlists, and each builder fetches its own artwork through getArtwork. Tracks
 * refer to their artist and album by id and name only, which ends the recursion. List methods go
 * through one template that picks out the concrete type, while malformed numbers in a preset body
 * surface as a json_exception.
 */
#include "VelmorRestService.h"

using web::json::value;

namespace
{
value text (const std::string& s)
{
    return value::string (s);
}

// Second overload, so that builders can pass a getter's result without caring whether it is a C
// string or a std::string.
value text (const char* s)
{
    return value::string (textOf (s));
}

value availability (bool available)
{
    // The remote expects the word, not a JSON boolean.
    return value::string (available ? "true" : "false");
}

// The source travels as its bare number, so renumbering its values changes what remotes receive.
value sourceOf (const VelmorLibraryItem& item)
{
    return value::number (static_cast<int32_t> (item.mSource));
}

// Builds one JSON element per item whose dynamic type is Impl. The cast yields null for a null
// pointer or another implementation, and such items are skipped, so the builders may dereference
// what they are given.
template <typename Impl, typename Item, typename Build>
value arrayOf (const std::vector<Item*>& items, Build build)
{
    auto result = value::array();
    // Counts built elements, not visited ones, so the array has no gaps: with three items of which
    // the second is skipped, the others land at 0 and 1. An empty list gives an empty array rather
    // than null.
    size_t n = 0;
    for (auto* item : items)
        if (auto* impl = dynamic_cast<Impl*> (item))
            result[n++] = build (impl);
    return result;
}

// A 32-bit integer member; anything else (a fraction, a text, out of range) is refused.
int32_t int32Of (const value& v)
{
    // The type is tested before as_number, which throws on anything but a number. 2147483647
    // passes, while 2147483648 and 1.5 are refused instead of being cut to fit.
    if (! v.is_number() || ! v.as_number().is_int32())
        throw web::json::json_exception ("not a 32-bit integer");
    return v.as_number().to_int32();
}

// Holds the part shared by the four preset kinds; Preset needs only a name and an id. The EQ
// builder adds its bands to this result.
template <typename Preset>
value namedPreset (const Preset& preset)
{
    auto result = value::object();
    result["name"] = text (preset.name);
    result["id"] = value::number (preset.id);
    return result;
}
} // namespace

value VelmorRestService::getZyrPreset (ZyrPreset& preset) { return namedPreset (preset); }
value VelmorRestService::getACPreset (ACPreset& preset) { return namedPreset (preset); }
value VelmorRestService::getHPPreset (HPPreset& preset) { return namedPreset (preset); }

value VelmorRestService::getEQPreset (EQPreset& preset)
{
    auto result = namedPreset (preset);
    auto bands = value::array();
    size_t n = 0;
    // Bands are written in the order they are stored, and the parsing overload appends them in
    // array order, so a round trip keeps their sequence.
    for (const auto& band : preset.paramset)
    {
        auto b = value::object();
        b["order"] = value::number (band.order);
        b["fband"] = value::number (band.fband);
        b["bband"] = value::number (band.bband);
        b["qband"] = value::number (band.qband);
        b["filter"] = value::number (band.filter);
        bands[n++] = b;
    }
    result["paramset"] = bands;
    return result;
}

// Requires a non-null track, as the other item builders do for theirs; arrayOf guarantees it for
// lists, direct callers must see to it.
value VelmorRestService::getTrack (TrackImpl* track)
{
    auto result = value::object();
    result["id"] = text (track->mId);
    result["source"] = sourceOf (*track);
    result["name"] = text (track->getTrackName());
    result["artistid"] = text (track->getArtistID());
    result["artistname"] = text (track->getArtistName());
    result["albumname"] = text (track->getAlbumName());
    result["albumid"] = text (track->getAlbumID());
    result["duration"] = value::number (track->getDuration());
    result["info"] = text (track->mInfo);
    result["sampleRate"] = value::number (track->getSampleRate());
    result["fileType"] = text (track->getFileType());
    result["available"] = availability (track->getAvailable());
    result["artwork"] = getArtwork (track->getArtworkPath());
    return result;
}

value VelmorRestService::getAlbum (AlbumImpl* album)
{
    auto result = value::object();
    result["id"] = text (album->mId);
    result["source"] = sourceOf (*album);
    result["name"] = text (album->getAlbumName());
    result["artistid"] = text (album->getArtistID());
    result["artistname"] = text (album->getArtistName());
    result["info"] = text (album->mInfo);
    result["duration"] = value::number (album->getDuration());
    result["trackcount"] = value::number (album->getTrackCount());
    // Every track is written in full, artwork included, so an album of 12 tracks calls getArtwork
    // 13 times.
    result["tracks"] = getTracks (album->getTracks());
    result["available"] = availability (album->getAvailable());
    result["artwork"] = getArtwork (album->getArtworkPath());
    return result;
}

value VelmorRestService::getArtist (ArtistImpl* artist)
{
    auto result = value::object();
    result["id"] = text (artist->mId);
    result["source"] = sourceOf (*artist);
    result["name"] = text (artist->getArtistName());
    result["info"] = text (artist->mInfo);
    result["albumcount"] = value::number (artist->getAlbumCount());
    // Expands two levels down: 10 albums of 12 tracks each mean 1 + 10 + 120 = 131 getArtwork
    // calls for a single artist, each with a path reading and encoding a file.
    result["albums"] = getAlbums (artist->getAlbums());
    result["available"] = availability (artist->getAvailable());
    result["artwork"] = getArtwork (artist->getArtworkPath());
    return result;
}

value VelmorRestService::getGenre (GenreImpl* genre)
{
    auto result = value::object();
    result["id"] = text (genre->mId);
    result["source"] = sourceOf (*genre);
    result["name"] = text (genre->getGenreName());
    result["info"] = text (genre->mInfo);
    // Albums and playlists both carry their full tracks, so a track found in both appears twice in
    // the reply.
    result["albums"] = getAlbums (genre->getAlbums());
    result["playlists"] = getPlaylists (genre->getPlaylists());
    result["artwork"] = getArtwork (genre->getArtworkPath());
    return result;
}

value VelmorRestService::getPlaylist (PlaylistImpl* playlist)
{
    auto result = value::object();
    result["id"] = text (playlist->mId);
    result["source"] = sourceOf (*playlist);
    result["name"] = text (playlist->getPlaylistName());
    result["tracks"] = getTracks (playlist->getTracks());
    result["duration"] = value::number (playlist->getDuration());
    result["trackcount"] = value::number (playlist->getTrackCount());
    result["info"] = text (playlist->mInfo);
    result["artwork"] = getArtwork (playlist->getArtworkPath());
    return result;
}

// Moods carry no source, info or nested lists, unlike the other items.
value VelmorRestService::getMood (MoodImpl* mood)
{
    auto result = value::object();
    result["id"] = text (mood->mId);
    result["name"] = text (mood->getMoodName());
    result["artwork"] = getArtwork (mood->getArtworkPath());
    return result;
}

// The vector is copied but the pointers in it are not owned; the items must outlive the call.
value VelmorRestService::getTracks (std::vector<Track*> tracks)
{
    return arrayOf<TrackImpl> (tracks, [this] (TrackImpl* t) { return getTrack (t); });
}

value VelmorRestService::getAlbums (std::vector<Album*> albums)
{
    return arrayOf<AlbumImpl> (albums, [this] (AlbumImpl* a) { return getAlbum (a); });
}

value VelmorRestService::getArtists (std::vector<Artist*> artists)
{
    return arrayOf<ArtistImpl> (artists, [this] (ArtistImpl* a) { return getArtist (a); });
}

value VelmorRestService::getPlaylists (std::vector<Playlist*> playlists)
{
    return arrayOf<PlaylistImpl> (playlists, [this] (PlaylistImpl* p) { return getPlaylist (p); });
}

value VelmorRestService::getGenres (std::vector<Genre*> genres)
{
    return arrayOf<GenreImpl> (genres, [this] (GenreImpl* g) { return getGenre (g); });
}

value VelmorRestService::getMoods (std::vector<Mood*> moods)
{
    return arrayOf<MoodImpl> (moods, [this] (MoodImpl* m) { return getMood (m); });
}

// Reads the id and the bands; a name in the body is ignored. A missing id throws, as does a band
// lacking one of its five members, so no partly read preset is returned.
EQPreset VelmorRestService::getEQPreset (value body)
{
    EQPreset preset;
    preset.id = int32Of (body.at ("id"));

    // An absent or null paramset means no bands. Any other value that is not an array makes
    // as_array throw.
    if (body.has_field ("paramset") && ! body.at ("paramset").is_null())
    {
        for (const auto& element : body.at ("paramset").as_array())
        {
            EQParamValue band;
            // These four accept whole numbers as well as fractions, whereas filter must be a
            // 32-bit integer.
            band.order = element.at ("order").as_double();
            band.fband = element.at ("fband").as_double();
            band.bband = element.at ("bband").as_double();
            band.qband = element.at ("qband").as_double();
            band.filter = int32Of (element.at ("filter"));
            preset.paramset.push_back (band);
        }
    }
    return preset;
}

namespace
{
// For the presets that a request names by id alone: other members of the body are not looked at,
// and a missing or non-integer id throws.
template <typename Preset>
Preset presetWithId (const value& body)
{
    Preset preset;
    preset.id = int32Of (body.at ("id"));
    return preset;
}
} // namespace

ZyrPreset VelmorRestService::getZyrPreset (value body) { return presetWithId<ZyrPreset> (body); }
ACPreset VelmorRestService::getACPreset (value body) { return presetWithId<ACPreset> (body); }
HPPreset VelmorRestService::getHPPreset (value body) { return presetWithId<HPPreset> (body); }
