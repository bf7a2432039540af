/*
 * Builds library items through their static getters and setters, has the service turn them into
 * JSON, and compares the whole text, so a renamed, missing or extra member fails the test.
 * Containers are built from items made earlier, which shows the nesting, and the tests give back
 * each item they got with one Release. The preset tests go both ways: presets are written as JSON,
 * and posted JSON is read back into presets, with malformed input expected to throw.
 */
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

// The golden texts below are the library's own output, checked by hand against the shapes
// the remote expects: members sorted by key, numbers as cpprestsdk writes them.

namespace
{
// Items made with this source print "source":4; those made from an id alone print 0.
constexpr auto source4 = static_cast<VelmorLibraryItemSource> (4);

// The caller holds the returned reference and must Release it. Each text and number set here
// differs from the empty or zero default, so a setter that did nothing would show in the golden
// text.
Track* makeTrack (const char* id)
{
    auto* t = Track::getTrack (source4, id);
    t->setTrackName ("Song");
    t->setArtistName ("Band");
    t->setAlbumName ("Record");
    t->setArtistID ("ar1");
    t->setAlbumID ("al1");
    t->setDuration (215);
    t->setInfo ("live");
    t->setSampleRate (44100);
    t->setFileType ("flac");
    t->setAvailable (true);
    return t;
}
} // namespace

class ItemJsonTest : public ::testing::Test
{
protected:
    // The test framework builds a new fixture for each test, so no service state carries over.
    VelmorRestService service;
};

TEST_F (ItemJsonTest, TrackObject)
{
    auto* track = makeTrack ("t1");
    // Availability is written as the string "true" or "false", not as a JSON boolean, and artwork
    // that was not set is null.
    EXPECT_EQ (service.getTrack (static_cast<TrackImpl*> (track)).serialize(), R"({"albumid":"al1","albumname":"Record","artistid":"ar1","artistname":"Band","artwork":null,"available":"true","duration":215,"fileType":"flac","id":"t1","info":"live","name":"Song","sampleRate":44100,"source":4})");

    auto* bare = Track::getTrack ("t0");
    // Unset members are still written, as empty strings, zeros or "false", so the remote finds the
    // same keys in a bare track as in a full one.
    EXPECT_EQ (service.getTrack (static_cast<TrackImpl*> (bare)).serialize(), R"({"albumid":"","albumname":"","artistid":"","artistname":"","artwork":null,"available":"false","duration":0,"fileType":"","id":"t0","info":"","name":"","sampleRate":0,"source":0})");
    track->Release();
    bare->Release();
}

TEST_F (ItemJsonTest, ContainersNestTheirItems)
{
    auto* t1 = makeTrack ("t1");
    auto* album = Album::getAlbum (source4, "al1");
    album->setAlbumName ("Record");
    album->setArtistID ("ar1");
    album->setArtistName ("Band");
    album->setInfo ("1999");
    album->setDuration (3600);
    album->setTrackCount (1);
    album->setAvailable (false);
    // The null entry is skipped: two pointers go in and one track comes out. The trackcount in the
    // text is the value from setTrackCount above.
    album->setTracks ({ nullptr, t1 });
    EXPECT_EQ (service.getAlbum (static_cast<AlbumImpl*> (album)).serialize(), R"({"artistid":"ar1","artistname":"Band","artwork":null,"available":"false","duration":3600,"id":"al1","info":"1999","name":"Record","source":4,"trackcount":1,"tracks":[{"albumid":"al1","albumname":"Record","artistid":"ar1","artistname":"Band","artwork":null,"available":"true","duration":215,"fileType":"flac","id":"t1","info":"live","name":"Song","sampleRate":44100,"source":4}]})");

    auto* artist = Artist::getArtist (source4, "ar1");
    artist->setArtistName ("Band");
    artist->setAlbumCount (1);
    // An artist's JSON has no trackcount member, so the 12 set here doesn't appear in the golden
    // text.
    artist->setTrackCount (12);
    artist->setAvailable (true);
    // The album is written in full inside the artist, with its own tracks, so the nesting goes
    // down two levels.
    artist->setAlbums ({ album });
    EXPECT_EQ (service.getArtist (static_cast<ArtistImpl*> (artist)).serialize(), R"({"albumcount":1,"albums":[{"artistid":"ar1","artistname":"Band","artwork":null,"available":"false","duration":3600,"id":"al1","info":"1999","name":"Record","source":4,"trackcount":1,"tracks":[{"albumid":"al1","albumname":"Record","artistid":"ar1","artistname":"Band","artwork":null,"available":"true","duration":215,"fileType":"flac","id":"t1","info":"live","name":"Song","sampleRate":44100,"source":4}]}],"artwork":null,"available":"true","id":"ar1","info":"","name":"Band","source":4})");

    auto* playlist = Playlist::getPlaylist (source4, "p1");
    playlist->setPlaylistName ("Mix");
    playlist->setDuration (215);
    playlist->setTrackCount (1);
    playlist->setTracks ({ t1 });
    EXPECT_EQ (service.getPlaylist (static_cast<PlaylistImpl*> (playlist)).serialize(), R"({"artwork":null,"duration":215,"id":"p1","info":"","name":"Mix","source":4,"trackcount":1,"tracks":[{"albumid":"al1","albumname":"Record","artistid":"ar1","artistname":"Band","artwork":null,"available":"true","duration":215,"fileType":"flac","id":"t1","info":"live","name":"Song","sampleRate":44100,"source":4}]})");

    auto* genre = Genre::getGenre ("g1");
    genre->setGenreName ("Jazz");
    genre->setAlbums ({ album });
    genre->setPlaylists ({ playlist });
    // The genre was made without a source and prints 0, while the items inside it keep their own
    // 4. Playlists carry no "available" member.
    EXPECT_EQ (service.getGenre (static_cast<GenreImpl*> (genre)).serialize(), R"({"albums":[{"artistid":"ar1","artistname":"Band","artwork":null,"available":"false","duration":3600,"id":"al1","info":"1999","name":"Record","source":4,"trackcount":1,"tracks":[{"albumid":"al1","albumname":"Record","artistid":"ar1","artistname":"Band","artwork":null,"available":"true","duration":215,"fileType":"flac","id":"t1","info":"live","name":"Song","sampleRate":44100,"source":4}]}],"artwork":null,"id":"g1","info":"","name":"Jazz","playlists":[{"artwork":null,"duration":215,"id":"p1","info":"","name":"Mix","source":4,"trackcount":1,"tracks":[{"albumid":"al1","albumname":"Record","artistid":"ar1","artistname":"Band","artwork":null,"available":"true","duration":215,"fileType":"flac","id":"t1","info":"live","name":"Song","sampleRate":44100,"source":4}]}],"source":0})");

    auto* mood = Mood::getMood ("m1");
    mood->setMoodName ("Calm");
    // A mood is the smallest shape: it has neither source nor info.
    EXPECT_EQ (service.getMood (static_cast<MoodImpl*> (mood)).serialize(), R"({"artwork":null,"id":"m1","name":"Calm"})");

    mood->Release();
    genre->Release();
    playlist->Release();
    artist->Release();
    album->Release();
    t1->Release();
}

TEST_F (ItemJsonTest, ListsAreCopiedAndReleaseLeavesMembers)
{
    auto* a = Track::getTrack ("a");
    auto* b = Track::getTrack ("b");
    std::vector<Track*> tracks { a, b };
    auto* album = Album::getAlbum (source4, "x");
    album->setTracks (tracks);
    // Emptying the caller's vector must not change the album, which still counts two tracks.
    tracks.clear();
    EXPECT_EQ (static_cast<AlbumImpl*> (album)->getTracks().size(), 2u);

    // Releasing the album must leave the tracks usable, because the test still holds its own
    // references to them until the end.
    album->Release();
    a->setTrackName ("still alive");
    EXPECT_EQ (static_cast<TrackImpl*> (a)->getTrackName(), "still alive");

    a->setInfo ("first");
    // A second set replaces the first text; the stored member is read directly to check it.
    a->setInfo ("second");
    EXPECT_EQ (static_cast<TrackImpl*> (a)->mInfo, "second");
    a->Release();
    b->Release();
}

TEST_F (ItemJsonTest, Presets)
{
    // A band's values are given in the order order, fband, bband, qband, filter. 0.7 has no exact
    // double and is written with 17 significant digits as 0.69999999999999996, while whole values
    // such as -2 are written without a fraction.
    EQPreset eq { "Rock", 3, { { 2, 1000, 3.5, 0.7, 1 }, { 1, 80, -2, 1, 0 } } };
    EXPECT_EQ (service.getEQPreset (eq).serialize(), R"({"id":3,"name":"Rock","paramset":[{"bband":3.5,"fband":1000,"filter":1,"order":2,"qband":0.69999999999999996},{"bband":-2,"fband":80,"filter":0,"order":1,"qband":1}]})");

    // A preset without bands writes an empty array, not null, so the remote can loop over it
    // without a check.
    EQPreset empty { "Flat", 0, {} };
    EXPECT_EQ (service.getEQPreset (empty).serialize(), "{\"id\":0,\"name\":\"Flat\",\"paramset\":[]}");

    // The quotes inside the name must come out escaped, or the JSON would end the string early.
    ZyrPreset zyr { "Room \"A\"", 7 };
    EXPECT_EQ (service.getZyrPreset (zyr).serialize(), "{\"id\":7,\"name\":\"Room \\\"A\\\"\"}");
}

TEST_F (ItemJsonTest, PostedPresetsAreReadAsPresent)
{
    // The same method name reads a preset when it is given a JSON value and writes one when given
    // a preset.
    auto read = [this] (const char* json) { return service.getEQPreset (web::json::value::parse (json)); };

    // A missing band list and a null one both read as an empty list; only the id is required.
    EXPECT_TRUE (read ("{\"id\":4}").paramset.empty());
    EXPECT_TRUE (read ("{\"id\":4,\"paramset\":null}").paramset.empty());

    const auto preset = read ("{\"id\":4,\"name\":\"Mine\",\"paramset\":[{\"order\":2,\"fband\":1000,\"bband\":3.5,"
                              "\"qband\":0.7,\"filter\":1}]}");
    EXPECT_EQ (preset.id, 4);
    ASSERT_EQ (preset.paramset.size(), 1u) << "a shorter band list is read as it is";
    EXPECT_EQ (preset.paramset[0].order, 2.0);
    EXPECT_EQ (preset.paramset[0].fband, 1000.0);
    EXPECT_EQ (preset.paramset[0].bband, 3.5);
    EXPECT_EQ (preset.paramset[0].qband, 0.7);
    EXPECT_EQ (preset.paramset[0].filter, 1);
    // The posted name is not taken over: "Mine" is in the JSON, yet name stays null. Code that
    // uses a posted preset must not count on a name.
    EXPECT_EQ (preset.name, nullptr);

    // In turn: no id, an id of the wrong type, a fractional id, bands that are not an array, a
    // band with members missing, a root that is not an object, and an id above the 32-bit limit of
    // 2147483647. They share one exception type, so a caller needs a single handler.
    for (const char* bad : { "{}", "{\"id\":\"4\"}", "{\"id\":4.5}", "{\"id\":4,\"paramset\":{}}",
                             "{\"id\":4,\"paramset\":[{\"order\":2}]}", "[1]", "{\"id\":99999999999}" })
        EXPECT_THROW (read (bad), web::json::json_exception) << bad;

    EXPECT_EQ (service.getZyrPreset (web::json::value::parse ("{\"id\":9,\"name\":\"x\"}")).id, 9);
}
