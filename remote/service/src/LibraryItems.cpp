/*
 * Creates library items behind the public interfaces and destroys them again. Each static factory
 * makes the matching implementation with new, its constructor stores source and id through one
 * shared helper, and Release deletes the object. The caller holds a raw pointer in between and
 * must release it once.
 */
#include "LibraryItems.h"

namespace
{
constexpr auto trackWithoutSource = static_cast<VelmorLibraryItemSource> (0);
constexpr auto genreSource = static_cast<VelmorLibraryItemSource> (0);
// Genres and moods are created from an id alone, so their constructors supply these fixed sources.
constexpr auto moodSource = static_cast<VelmorLibraryItemSource> (3);

template <typename Item>
Item* initialised (Item* item, VelmorLibraryItemSource source, const char* id)
{
    item->mSource = source;
    // A null id is stored as an empty string.
    item->mId = textOf (id);
    return item;
}
} // namespace

TrackImpl::TrackImpl (VelmorLibraryItemSource source, const char* id) { initialised (this, source, id); }
AlbumImpl::AlbumImpl (VelmorLibraryItemSource source, const char* id) { initialised (this, source, id); }
ArtistImpl::ArtistImpl (VelmorLibraryItemSource source, const char* id) { initialised (this, source, id); }
PlaylistImpl::PlaylistImpl (VelmorLibraryItemSource source, const char* id) { initialised (this, source, id); }
GenreImpl::GenreImpl (const char* id) { initialised (this, genreSource, id); }
MoodImpl::MoodImpl (const char* id) { initialised (this, moodSource, id); }

Track* Track::getTrack (VelmorLibraryItemSource source, const char* id) { return new TrackImpl (source, id); }
Track* Track::getTrack (const char* id) { return new TrackImpl (trackWithoutSource, id); }
Album* Album::getAlbum (VelmorLibraryItemSource source, const char* id) { return new AlbumImpl (source, id); }
Artist* Artist::getArtist (VelmorLibraryItemSource source, const char* id) { return new ArtistImpl (source, id); }
Playlist* Playlist::getPlaylist (VelmorLibraryItemSource source, const char* id) { return new PlaylistImpl (source, id); }
Genre* Genre::getGenre (const char* id) { return new GenreImpl (id); }
Mood* Mood::getMood (const char* id) { return new MoodImpl (id); }

// The item must come from new, as the factories' items do, and must not be used afterwards.
// Releasing an album, artist, genre or playlist does not release the items in its lists.
void Track::Release() { delete this; }
void Album::Release() { delete this; }
void Artist::Release() { delete this; }
void Genre::Release() { delete this; }
void Playlist::Release() { delete this; }
void Mood::Release() { delete this; }
