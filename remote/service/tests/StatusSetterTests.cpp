/*
 * Calls the service's setters and compares the status answer a remote would get with exact JSON
 * text, so member order and number format count as much as the values. Setters write into the
 * service's status store; takeStatus then polls it as "test-remote", and sectionOf cuts one
 * section out of the answer. An answer uses up the changes it carries, so the order of setters and
 * takeStatus calls within a test decides what each answer holds.
 */
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

class StatusSetterTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so each starts with a store nothing was
    // written to. The "null" expected for an untouched section depends on that.
    VelmorRestService service;
};

TEST_F (StatusSetterTest, ModuleSettersFillTheirSections)
{
    service.setEQState (true);
    EQPreset eq { "Rock", 3, {} };
    service.setEQCurrentPreset (eq);
    std::vector<EQPreset> eqList { eq, { "Flat", 0, {} } };
    service.setEQPresetList (eqList);

    ZyrPreset zyr { "A", 7 };
    service.setZyrCurrentPreset (zyr);
    service.setZyrGain (50);
    service.setZyrState (false);
    std::vector<ZyrPreset> zyrList { zyr };
    service.setZyrPresetList (zyrList);

    // Same name and id as the zyr preset above, yet the sections differ: zyr repeats the 7 as its
    // own "id" beside "preset", ac has the preset alone.
    ACPreset ac { "A", 7 };
    service.setACCurrentPreset (ac);
    HPPreset hp { "H", 1 };
    service.setHPState (true);
    service.setHPCurrentPreset (hp);
    // An empty list is still a change: it arrives as "presetlist":[], not as a missing member.
    std::vector<HPPreset> hpList;
    service.setHPPresetList (hpList);

    const auto answer = takeStatus (service);
    EXPECT_EQ (sectionOf (answer, "equalizer"), R"({"enabled":true,"preset":{"id":3,"name":"Rock","paramset":[]},"presetlist":[{"id":3,"name":"Rock","paramset":[]},{"id":0,"name":"Flat","paramset":[]}]})");
    EXPECT_EQ (sectionOf (answer, "zyr"), R"({"enabled":false,"gain":50,"id":7,"preset":{"id":7,"name":"A"},"presetlist":[{"id":7,"name":"A"}]})");
    EXPECT_EQ (sectionOf (answer, "ac"), "{\"preset\":{\"id\":7,\"name\":\"A\"}}") << "no \"id\" of its own";
    EXPECT_EQ (sectionOf (answer, "ooyh"), R"({"enabled":true,"preset":{"id":1,"name":"H"},"presetlist":[]})");
    EXPECT_EQ (sectionOf (answer, "playback"), "null");
}

TEST_F (StatusSetterTest, PlaybackAndSettings)
{
    service.setVolumeLevel (40);
    service.setVolumeLevel (55);
    service.setMuteState (true);
    // The null track id leaves "trackid" out of the answer altogether; it does not become null or
    // an empty string.
    PlaybackState state { 2, nullptr, 180.5f, 12.25f, 0.5f, 0.1f };
    service.setPlaybackState (state);
    PlaybackMode mode { 3 };
    service.setPlaybackMode (mode);

    std::vector<const char*> none;
    service.setOutputDeviceList (none, nullptr);

    auto answer = takeStatus (service);
    // The second volume replaced the first, so 40 is gone. 0.1f has no exact binary form and shows
    // its float error once printed with double precision; 0.5, 12.25 and 180.5 are exact.
    EXPECT_EQ (sectionOf (answer, "playback"), R"({"mutestate":true,"playbackmode":3,"playbackstate":{"duration":180.5,"elapsed":12.25,"lgain":0.5,"rgain":0.10000000149011612,"state":2},"volumelevel":55})");
    EXPECT_EQ (sectionOf (answer, "settings"), "{\"outputdevices\":{\"list\":[]}}");

    PlaybackState withTrack { 1, "t9", 1.0f, 0.0f, 0.0f, 0.0f };
    service.setPlaybackState (withTrack);
    std::vector<const char*> names { "Speakers", "Headphones" };
    service.setOutputDeviceList (names, "Headphones");

    answer = takeStatus (service);
    // Only what was set since the first answer is here: no volume, mute state or mode, and
    // untouched sections are {} where a first answer would say null.
    EXPECT_EQ (answer, R"({"ac":{},"disconnect":{},"equalizer":{},"library":{},"ooyh":{},"playback":{"playbackstate":{"duration":1,"elapsed":0,"lgain":0,"rgain":0,"state":1,"trackid":"t9"}},"settings":{"outputdevices":{"current":"Headphones","list":["Speakers","Headphones"]}},"zyr":{}})");
}

TEST_F (StatusSetterTest, LibrarySettersSkipForeignAndNullItems)
{
    service.setTrackInfo (nullptr);
    EXPECT_EQ (service.statusStore().hasInbox ("test-remote"), false);
    // Must come before takeStatus, which blocks until its poll is answered: with nothing stored,
    // only this deadline ends the wait.
    service.statusStore().setPollTimeout (std::chrono::milliseconds (20));
    EXPECT_EQ (takeStatus (service), "304") << "a null item stores nothing and wakes nobody";

    auto* a = Track::getTrack ("a");
    auto* b = Track::getTrack ("b");
    // The null between the two tracks is dropped and leaves no gap: the expected list is a, then
    // b.
    service.setTrackList ({ a, nullptr, b }, 0);
    auto* mood = Mood::getMood ("m");
    service.setMoodList ({ mood });
    auto* genre = Genre::getGenre ("g");
    service.setGenreList ({ genre });
    service.setSearchResults ({}, {}, { a }, {}, "query");
    service.setPlaylistList ({});

    const auto library = sectionOf (takeStatus (service), "library");
    EXPECT_EQ (library, R"({"genres":[{"albums":[],"artwork":null,"id":"g","info":"","name":"","playlists":[],"source":0}],"moods":[{"artwork":null,"id":"m","name":""}],"playlists":[],"search":{"albums":[],"artists":[],"playlists":[],"search":"query","tracks":[{"albumid":"","albumname":"","artistid":"","artistname":"","artwork":null,"available":"false","duration":0,"fileType":"","id":"a","info":"","name":"","sampleRate":0,"source":0}]},"tracks":[{"albumid":"","albumname":"","artistid":"","artistname":"","artwork":null,"available":"false","duration":0,"fileType":"","id":"a","info":"","name":"","sampleRate":0,"source":0},{"albumid":"","albumname":"","artistid":"","artistname":"","artwork":null,"available":"false","duration":0,"fileType":"","id":"b","info":"","name":"","sampleRate":0,"source":0}]})");

    // Released only after the answer has been read, so the items stay alive through every setter
    // and the poll.
    a->Release();
    b->Release();
    mood->Release();
    genre->Release();
}
