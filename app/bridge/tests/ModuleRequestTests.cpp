/*
 * Drives the remote listener as a phone would and checks the outcome in three places: the module's
 * value in the graph, the stored setting and the messages recorded for the phone. Each test builds
 * its own ChainRig, makes a request, then runs the message loop before looking, because values and
 * messages are checked only once the loop has had time to deliver them. The record of messages is
 * shared by all steps of a test, so it is emptied between steps and each comparison covers only
 * what came after the last emptying.
 */
#include "BridgeTestSupport.h"

#include "BBDNParamSet.h"
#include "CParamSet.h"
#include "EqParameterMapping.h"
#include "GraphTestSupport.h"
#include "MessageLoop.h"
#include "ModuleAccess.h"
#include "ModuleStateKeys.h"
#include "TavikMeterAudioProcessor.h"
#include "WexaMEQAudioProcessor.h"
#include "ZyrParameters.h"

#include <gtest/gtest.h>

#include <limits>

// The default chain, built offline, under a manager on the fake library with one remote
// paired: each request changes the module's value and the setting it names, and the phone
// receives what its next status poll would show.
struct ChainRig
{
    ChainRig()
    {
        DefaultChain::build (chain.document, nullptr);
        // Built after the chain, because it is handed the finished graph, and before the bridge is
        // created and starts taking requests.
        keys = std::make_unique<ModuleStateKeys> (chain.graph);   // as the main content keeps them
        rig.create();
        rig.paired (0, 4711, "A");
        // Lets whatever creation and pairing set off arrive first; the record is then cleared so
        // that a test starts with no messages of its own.
        MessageLoop::runFor (30);
        rig.coordinator.calls.clear();
    }

    juce::Value& eq (EqPosition position) { return *ModuleAccess::valueAt (ModuleAccess::equaliserSet (chain.graph), position); }
    juce::Value& zyr (ZyrPosition position) { return *ModuleAccess::valueAt (ModuleAccess::roomCorrectionSet (chain.graph), position); }
    juce::Value& out (MeterPosition position) { return *ModuleAccess::valueAt (ModuleAccess::outputStageSet (chain.graph), position); }
    VelmorRemoteListener& l() { return rig.listener(); }
    // Returns the messages since the last call and empties the record, so a second call right
    // after gives an empty list. Tests also call it just to drop messages they don't check.
    std::vector<std::string> sent() { auto c = rig.coordinator.calls; rig.coordinator.calls.clear(); return c; }

    GraphTest::StereoGraph chain;
    // Takes the address of the graph in chain, so chain must be declared first: members are built
    // in this order and destroyed in reverse, which keeps the graph alive longer than the bridge
    // and the keys.
    BridgeRig rig { &chain.graph, false };
    std::unique_ptr<ModuleStateKeys> keys;
};

TEST (RemoteModules, ModuleSwitchesReachTheValuesAndComeBackToThePhone)
{
    ChainRig c;

    bool off = false, on = true;
    c.l().onSetEQState (off);
    MessageLoop::runFor (30);
    // The phone speaks of a module being on, the graph of it being bypassed, so the two are
    // opposites: state 0 gives bypass true, and the change comes back as "setEQState 0".
    EXPECT_TRUE ((bool) c.eq (EqPosition::bypass).getValue());
    EXPECT_EQ (c.sent(), std::vector<std::string> { "setEQState 0" });

    c.l().onSetEQState (on);
    c.l().onSetZyrState (off);
    MessageLoop::runFor (30);
    EXPECT_FALSE ((bool) c.eq (EqPosition::bypass).getValue());
    EXPECT_TRUE ((bool) c.zyr (ZyrPosition::bypass).getValue());
    auto sent = c.sent();
    // Two modules changed in one run of the loop; both messages must be there, but their order is
    // left open.
    EXPECT_NE (std::find (sent.begin(), sent.end(), "setEQState 1"), sent.end());
    EXPECT_NE (std::find (sent.begin(), sent.end(), "setZyrState 0"), sent.end());

    // Noise reduction: the setting follows the value as its opposite.
    c.l().onSetACState (off);
    MessageLoop::runFor (30);
    EXPECT_EQ (c.rig.number ("nrbypass"), 1);
    // Here the value is true while noise reduction is on, unlike the equaliser's bypass: switching
    // off gives the setting 1 and the value false.
    EXPECT_FALSE ((bool) ModuleAccess::noiseReductionBypass (c.chain.graph)->getValue());
    EXPECT_EQ (c.sent(), std::vector<std::string> { "setACState 0" });
    c.l().onGetACState();
    MessageLoop::runFor (30);
    EXPECT_EQ (c.sent(), std::vector<std::string> { "setACState 0" });
}

TEST (RemoteModules, NothingIsServedOrPushedWhileNoRemoteIsPaired)
{
    ChainRig c;
    // A code of 0 in the first slot undoes the pairing made by the rig.
    c.rig.services.setSetting ("remotecode1", 0);

    bool off = false;
    c.l().onSetEQState (off);
    int level = 0;
    c.l().onSetZyrGain (level);
    int index = 0, count = 0;
    VelmorLibraryItemSource source {};
    c.l().onGetTracks (index, count, source);
    c.l().onGetMoods();
    c.l().onGetGenres();
    MessageLoop::runFor (30);

    EXPECT_FALSE ((bool) c.eq (EqPosition::bypass).getValue());
    c.eq (EqPosition::bypass) = true;   // a local change
    MessageLoop::runFor (30);
    // The mood and genre requests are still answered, moods with 0 where a paired phone gets 1.
    // The track request, both set requests and the local bypass change leave no message.
    EXPECT_EQ (c.sent(), (std::vector<std::string> { "setMoodList 0", "setGenreList 1" }));
}

TEST (RemoteModules, VolumeLevelsAreClampedCappedAndNotEchoedBack)
{
    ChainRig c;

    struct Row { int level; double gain; };
    // The gain is 144 * (level / 100)^0.25 - 144 dB. For level 50 that is 144 * 0.8409 - 144 =
    // -22.911; 150 is first held to 100 and gives 0 dB, and -10 is held to 0 and gives -144 dB.
    const Row rows[] = { { 50, -22.911 }, { 100, 0.0 }, { 150, 0.0 }, { -10, -144.0 }, { 0, -144.0 } };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.level);
        int level = r.level;
        c.l().onSetVolumeLevel (level);
        MessageLoop::runFor (30);
        // The fallback of 99 is far from every expected gain, so a setting that was never written
        // fails the check.
        EXPECT_NEAR ((double) c.rig.services.getSetting ("maingain", 99.0), r.gain, 0.001);
        EXPECT_NEAR ((double) c.out (MeterPosition::gain).getValue(), r.gain, 0.001);
        EXPECT_LE ((double) c.out (MeterPosition::gain).getValue(), 3.0);
        // The phone's own level is not sent back, neither as 52 for 50 nor at all.
        EXPECT_TRUE (c.rig.coordinator.callsOf ("setVolumeLevel").empty());
        c.sent();
    }

    // A local change (volume keys, slider) reaches the phone with the level of the gain.
    c.rig.services.setSetting ("maingain", "-22.9096");
    c.out (MeterPosition::gain) = -22.9096;
    MessageLoop::runFor (30);
    EXPECT_EQ (c.sent(), std::vector<std::string> { "setVolumeLevel 50" });

    // The same gain notified again sends nothing; above 0 dB the level stays 100.
    c.out (MeterPosition::gain) = -22.90961;
    MessageLoop::runFor (30);
    EXPECT_TRUE (c.sent().empty());
    c.rig.services.setSetting ("maingain", "3");
    c.out (MeterPosition::gain) = 3.0;
    c.l().onGetVolumeLevel();
    MessageLoop::runFor (30);
    // One message comes from the local change and one answers the request. A gain of 3 dB would
    // work out as level 109, past the end of the phone's slider.
    EXPECT_EQ (c.sent(), (std::vector<std::string> { "setVolumeLevel 100", "setVolumeLevel 100" }));

    bool muted = true;
    c.l().onSetMuteState (muted);
    MessageLoop::runFor (30);
    EXPECT_EQ ((int) c.out (MeterPosition::gainBypass).getValue(), 1);
    c.l().onGetMuteState();
    MessageLoop::runFor (30);
    // Covers both the set and the get request: one message in all, so setting the mute state from
    // the phone is not echoed.
    EXPECT_EQ (c.sent(), std::vector<std::string> { "setMuteState 1" });
}

TEST (RemoteModules, EqualiserPresetsChosenOrSentWithTheirBands)
{
    ChainRig c;
    auto* equaliser = ModuleAccess::equaliser (c.chain.graph);
    ASSERT_NE (equaliser, nullptr);
    // The test chooses preset 3 and reads getPresets()[3], so at least four must be loaded;
    // otherwise it stops here.
    ASSERT_GE (equaliser->getPresets().size(), 4) << "factory presets (VELMOR_RESOURCES_DIR)";

    // Starts from another preset, since a juce::Value tells its listeners nothing when it is given
    // the value it already holds.
    c.eq (EqPosition::preset) = 1;
    MessageLoop::runFor (30);
    c.sent();

    // A stored preset: chosen, and announced with its name and four bands.
    EQPreset choose;
    choose.id = 3;
    c.l().onSetEQPreset (choose);
    MessageLoop::runFor (80);
    EXPECT_EQ ((int) c.eq (EqPosition::preset).getValue(), 3);
    EXPECT_EQ ((int) c.eq (EqPosition::presetUpdate).getValue(), 0);   // announced and reset
    EXPECT_EQ (c.rig.number ("eqpreset"), 3);
    const auto name = equaliser->getPresets()[3]->name.toStdString();
    auto announced = c.rig.coordinator.callsOf ("setEQCurrentPreset");
    ASSERT_FALSE (announced.empty());
    // Only the last announcement is compared, so earlier ones during the switch do no harm.
    EXPECT_EQ (announced.back(), "setEQCurrentPreset " + name + " 3 bands 4");
    c.sent();

    // A preset with its own bands under id 16: only the bands sent are applied.
    const double before3 = (double) c.eq (EqParam::freq (3)).getValue();
    EQPreset own;
    own.id = 16;
    // The fields of a band are order, frequency, boost, Q and filter, in that order; the first
    // entry goes to band 0 and the second to band 1.
    own.paramset = { { 2.0, 120.0, 4.5, 0.8, 1 }, { 2.0, 2500.0, -3.0, 1.2, 1 } };
    c.l().onSetEQPreset (own);
    MessageLoop::runFor (30);
    EXPECT_DOUBLE_EQ ((double) c.eq (EqParam::freq (0)).getValue(), 120.0);
    EXPECT_DOUBLE_EQ ((double) c.eq (EqParam::boost (0)).getValue(), 4.5);
    EXPECT_DOUBLE_EQ ((double) c.eq (EqParam::freq (1)).getValue(), 2500.0);
    EXPECT_DOUBLE_EQ ((double) c.eq (EqParam::boost (1)).getValue(), -3.0);
    EXPECT_DOUBLE_EQ ((double) c.eq (EqParam::freq (3)).getValue(), before3);
    // Bands sent by the phone change the sound but not the choice: preset 3 stays selected in the
    // value and in the setting.
    EXPECT_EQ ((int) c.eq (EqPosition::preset).getValue(), 3);
    EXPECT_EQ (c.rig.number ("eqpreset"), 3);

    // Beyond 16: nothing.
    EQPreset tooHigh;
    tooHigh.id = 17;
    tooHigh.paramset = { { 2.0, 999.0, 1.0, 1.0, 1 } };
    c.l().onSetEQPreset (tooHigh);
    MessageLoop::runFor (30);
    // Still the 120 Hz from the preset before, not the 999 Hz sent under id 17.
    EXPECT_DOUBLE_EQ ((double) c.eq (EqParam::freq (0)).getValue(), 120.0);

    // The list leaves out presets without a name and names the current one.
    c.sent();
    c.l().onGetEQPresetList();
    MessageLoop::runFor (30);
    auto sent = c.sent();
    // One request gives two messages, first the list and then the current preset.
    ASSERT_EQ (sent.size(), 2u);
    // Searching backwards from position 0 can only match at the start, so this is a "starts with"
    // check.
    EXPECT_EQ (sent[0].rfind ("setEQPresetList [", 0), 0u);
    EXPECT_NE (sent[0].find ("[" + name + " 3 bands 4]"), std::string::npos);
    EXPECT_EQ (sent[1], "setEQCurrentPreset " + name + " 3 bands 4");
}

TEST (RemoteModules, PhoneBandsAreHeldToTheEqualisersRangesAndNonFiniteOnesRefused)
{
    ChainRig c;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Out of range: each field held to the equaliser's table (order 1-4, 15-22000 Hz,
    // +-9 dB, Q 0.5-100, filter 0-14).
    EQPreset wild;
    wild.id = 16;
    // Band 0 is above the range in every field except Q, which is below it; band 1 is the other
    // way round. Together they reach both ends of all five ranges.
    wild.paramset = { { 9.0, 1e9, 1e308, 1e-9, 99 }, { -5.0, -1.0, -1e308, 1e6, -7 } };
    c.l().onSetEQPreset (wild);
    MessageLoop::runFor (30);
    const struct { EqPosition position; double expected; } held[] = {
        { EqParam::order (0), 4.0 }, { EqParam::freq (0), 22000.0 }, { EqParam::boost (0), 9.0 },
        { EqParam::q (0), 0.5 },     { EqParam::filter (0), 14.0 },
        { EqParam::order (1), 1.0 }, { EqParam::freq (1), 15.0 },    { EqParam::boost (1), -9.0 },
        { EqParam::q (1), 100.0 },   { EqParam::filter (1), 0.0 },
    };
    for (const auto& h : held)
        EXPECT_DOUBLE_EQ ((double) c.eq (h.position).getValue(), h.expected) << "position " << positionNumber (h.position);

    // A band with a number that is not finite: the whole preset is refused.
    for (double bad : { inf, -inf, nan })
    {
        EQPreset broken;
        broken.id = 16;
        // The bad number sits in the second band while the first is valid. If bands were applied
        // one by one, 500 Hz would already be in band 0 when the second was refused.
        broken.paramset = { { 2.0, 500.0, 3.0, 1.0, 1 }, { 2.0, 1000.0, bad, 1.0, 1 } };
        c.l().onSetEQPreset (broken);
        MessageLoop::runFor (30);
        // Both values are still those left by the clamped preset above, for infinity of either
        // sign and for NaN.
        EXPECT_DOUBLE_EQ ((double) c.eq (EqParam::freq (0)).getValue(), 22000.0);
        EXPECT_DOUBLE_EQ ((double) c.eq (EqParam::boost (1)).getValue(), -9.0);
    }
}

TEST (RemoteModules, RoomCorrectionSlotsAndGain)
{
    ChainRig c;
    c.zyr (ZyrParam::path (0)) = "/Users/a/Filters/Living Room.filter";
    c.zyr (ZyrParam::path (1)) = "not set";
    // Makes slot 1 the current one; the gain requests below carry no slot and must land in gain
    // (1).
    c.zyr (ZyrPosition::preset) = 1;
    c.zyr (ZyrParam::gain (1)) = 0.0;
    MessageLoop::runFor (30);
    c.sent();

    int level = 50;
    c.l().onSetZyrGain (level);
    MessageLoop::runFor (30);
    // Levels 0 to 100 span -20 to +6 dB, so 50 gives -20 + 50 * 26 / 100 = -7. Unlike the volume,
    // this level is sent back to the phone.
    EXPECT_EQ ((int) c.zyr (ZyrParam::gain (1)).getValue(), -7);
    EXPECT_EQ (c.sent(), std::vector<std::string> { "setZyrGain 50" });   // echoed

    level = 200;   // clamped: +6 dB, not +32 dB
    c.l().onSetZyrGain (level);
    MessageLoop::runFor (30);
    EXPECT_EQ ((int) c.zyr (ZyrParam::gain (1)).getValue(), 6);
    c.sent();

    c.l().onGetZyrPresetList();
    MessageLoop::runFor (30);
    auto sent = c.sent();
    ASSERT_FALSE (sent.empty());
    // Four slots, each shown by its file name without folder and extension; a slot without a
    // filter file shows as a dash.
    EXPECT_EQ (sent[0], "setZyrPresetList Living Room - - -");

    // The number picks the slot and the name sent with it is not used: the answer below carries
    // slot 0's stored path, in full rather than as the short name in the list.
    ZyrPreset slot { "ignored", 0 };
    c.l().onSetZyrPreset (slot);
    MessageLoop::runFor (30);
    EXPECT_EQ ((int) c.zyr (ZyrPosition::preset).getValue(), 0);
    sent = c.sent();
    EXPECT_NE (std::find (sent.begin(), sent.end(), "setZyrCurrentPreset /Users/a/Filters/Living Room.filter 0"), sent.end());
}

TEST (RemoteModules, LibraryAnswersWithPlaceholdersAndSearchKeepsUtf8)
{
    ChainRig c;
    int index = 2, count = 10;
    VelmorLibraryItemSource source {};
    c.l().onGetTracks (index, count, source);
    c.l().onGetAlbums (index, count, source);
    c.l().onGetArtists (index, count, source);
    c.l().onGetMoods();
    const char* id = "x";
    c.l().onGetMood (id);
    c.l().onGetPlaynextList();
    c.l().onGetPlaylists (index, count, source);
    c.l().onGetAlbum (id);
    c.l().onGetTrack (id);
    // The two escaped bytes are the UTF-8 form of one letter and must come back unchanged in the
    // search answer. A hex escape runs on through following hex digits; the "r" ends it here.
    const char* text = "Bj\xc3\xb6rk";
    c.l().onSearch (text);
    MessageLoop::runFor (30);
    // Ten requests give nine messages, in the order asked. A single mood is answered with a
    // playlist list, and the album and track requests together bring one track list.
    const std::vector<std::string> expected { "setTrackList 1", "setAlbumList 1", "setArtistList 1", "setMoodList 1", "setPlaylistList 1",
                                              "setPlaynextList 1", "setPlaylistList 1", "setTrackList 1", "setSearchResults Bj\xc3\xb6rk" };
    EXPECT_EQ (c.sent(), expected);
}
