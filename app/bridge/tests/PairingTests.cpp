/*
 * Runs the remote manager against a coordinator that records what it is asked, and checks the slot
 * settings, the waiting requests and the recorded calls after each step. Requests come in through
 * rig.ask or the listener and leave the waiting list when they are confirmed, declined, withdrawn
 * or replaced. Work given straight to the listener is queued for the message thread, so those
 * tests run the message loop before they read a result. Setting names count the slots from 1,
 * while rig.paired and the slot numbers in the case tables count from 0.
 */
#include "BridgeTestSupport.h"

#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (RemotePairing, ANewRemoteWaitsForSlotOneUntilTheUserConfirmsItsCode)
{
    BridgeRig rig;
    rig.services.setSetting ("eqbypass", 1);
    rig.services.setSetting ("zyrbypass", 0);
    rig.services.setSetting ("nrbypass", 1);

    rig.ask (4711, "Anna's iPhone", "10.0.0.2");
    EXPECT_EQ (rig.text ("remotename1"), "");   // nothing is stored before the user confirms
    EXPECT_EQ (rig.number ("remotecode1"), 0);
    EXPECT_EQ (rig.manager->waitingCode(), 4711);
    EXPECT_EQ (rig.manager->waitingName(), "Anna's iPhone");
    EXPECT_EQ (rig.manager->waitingAddress(), "10.0.0.2");
    EXPECT_EQ (rig.panelsShown, 1);
    EXPECT_FALSE (rig.manager->isPaired());

    // A wrong code: nothing stored, the remote still waits.
    rig.manager->pairWithCode (1234);
    EXPECT_FALSE (rig.manager->lastAuthenticationSucceeded());
    EXPECT_EQ (rig.number ("remotecode1"), 0);
    EXPECT_EQ (rig.manager->waitingCode(), 4711);

    rig.manager->pairWithCode (4711);
    EXPECT_TRUE (rig.manager->lastAuthenticationSucceeded());
    EXPECT_TRUE (rig.manager->isPaired());
    EXPECT_EQ (rig.text ("remotename1"), "Anna's iPhone");
    EXPECT_EQ (rig.number ("remotecode1"), 4711);
    EXPECT_EQ (rig.text ("remoteaddress1"), "10.0.0.2");
    // A waiting code of 0 means that no request waits: the confirmed one has left the list.
    EXPECT_EQ (rig.manager->waitingCode(), 0);
    EXPECT_EQ (rig.coordinator.lastProduct, "studio: Velmor Lumo+");
    EXPECT_EQ (rig.coordinator.lastCapabilities, 0x2E04);

    // The states are the inverse of the bypass settings made at the start: eqbypass 1 gives
    // setEQState 0, zyrbypass 0 gives setZyrState 1 and nrbypass 1 gives setACState 0. Comparing
    // the whole vector also fixes their order and that each is sent once.
    const std::vector<std::string> states { "setEQState 0", "setZyrState 1", "setACState 0" };
    EXPECT_EQ (rig.coordinator.calls, states);
}

TEST (RemotePairing, ARememberedRemoteRepairsWithoutThePanelOnlyFromItsLastAddress)
{
    struct Case { const char* name; const char* address; bool automatic; };
    const Case cases[] = {
        { "Anna's iPhone", "10.0.0.2", true },     // name and address as remembered
        { "Anna's iPhone", "10.0.0.9", false },    // another address
        { "Anna's iPhone", "", false },            // address unknown
        { "Bob's iPad", "10.0.0.2", false },       // another name from the same address
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " @ " + c.address);
        // The manager is not created yet, so the remembered name and address are already in the
        // settings when create() starts it. No code is stored with them: the remote is remembered,
        // not paired.
        BridgeRig rig (nullptr, false);
        rig.services.setSetting ("remotename1", "Anna's iPhone");
        rig.services.setSetting ("remoteaddress1", "10.0.0.2");
        rig.create();

        rig.ask (5555, c.name, c.address);

        // Only a match of both name and address confirms the new code without the user. The
        // library is then asked at once, and 5555 is stored in slot 1 with no panel shown.
        if (c.automatic)
        {
            EXPECT_EQ (rig.panelsShown, 0);
            EXPECT_EQ (rig.number ("remotecode1"), 5555);
            EXPECT_EQ (rig.coordinator.authentications, std::vector<int> { 5555 });
            continue;
        }

        EXPECT_EQ (rig.panelsShown, 1);
        EXPECT_TRUE (rig.coordinator.authentications.empty());
        // Anna's phone returns to its own slot even from another address, while Bob's takes slot
        // 2, so that the remembered name in slot 1 survives. The juce::String makes this a
        // comparison of text; two plain char pointers would be compared by address.
        const int slot = juce::String (c.name) == "Anna's iPhone" ? 0 : 1;
        EXPECT_EQ (rig.manager->waitingCode(), 5555);

        rig.manager->pairWithCode (5555);
        EXPECT_EQ (rig.number ("remotecode" + juce::String (slot + 1)), 5555);
        // The confirmed request's address replaces the remembered one, even when it is empty, as
        // in the third case.
        EXPECT_EQ (rig.text ("remoteaddress" + juce::String (slot + 1)), juce::String (c.address));
        EXPECT_EQ (rig.text ("remotename1"), "Anna's iPhone");
    }
}

TEST (RemotePairing, AnEmptyNameIsNeverTakenForARememberedRemote)
{
    // Both slots are unused here and an unused slot reads as an empty name, so a plain comparison
    // of names would match this request. It has to go to the panel like a stranger's.
    BridgeRig rig;
    rig.ask (4711, "", "10.0.0.2");
    EXPECT_EQ (rig.panelsShown, 1);
    EXPECT_EQ (rig.manager->waitingCode(), 4711);
    EXPECT_TRUE (rig.coordinator.authentications.empty());
}

TEST (RemotePairing, AThirdRemoteWaitsWhileTwoArePairedAndTakesTheSlotTheUserFrees)
{
    BridgeRig rig;
    // Slot 0 here is the one the settings call remotename1 and remotecode1. No address is given,
    // so the tests that depend on one set it themselves.
    rig.paired (0, 4711, "A");
    rig.paired (1, 2222, "B");
    rig.services.setSetting ("remoteaddress2", "10.0.0.3");

    rig.ask (3333, "C", "10.0.0.4");
    EXPECT_EQ (rig.manager->waitingCode(), 3333);

    // Confirmed now it would hold no slot: refused, and both paired remotes stay.
    rig.manager->pairWithCode (3333);
    EXPECT_FALSE (rig.manager->lastAuthenticationSucceeded());
    EXPECT_EQ (rig.manager->refusalReason(), RemotePairing::bothSlotsPairedText);
    EXPECT_TRUE (rig.coordinator.authentications.empty());
    EXPECT_TRUE (rig.coordinator.disconnects.empty());
    EXPECT_EQ (rig.text ("remotename2"), "B");
    EXPECT_EQ (rig.number ("remotecode2"), 2222);
    EXPECT_EQ (rig.text ("remoteaddress2"), "10.0.0.3");

    // Once the user disconnects B, C takes its slot.
    rig.manager->unpair (2222);
    rig.manager->pairWithCode (3333);
    EXPECT_TRUE (rig.manager->lastAuthenticationSucceeded());
    EXPECT_EQ (rig.manager->refusalReason(), "");
    EXPECT_EQ (rig.text ("remotename1"), "A");
    EXPECT_EQ (rig.number ("remotecode1"), 4711);
    EXPECT_EQ (rig.text ("remotename2"), "C");
    EXPECT_EQ (rig.number ("remotecode2"), 3333);
    EXPECT_EQ (rig.text ("remoteaddress2"), "10.0.0.4");
    EXPECT_EQ (rig.manager->waitingCode(), 0);
}

TEST (RemotePairing, AConfirmedRequestNeverTakesAPairedRemotesSlot)
{
    // A pairs in slot 1 from 10.0.0.2. Requests from elsewhere, under A's name or another,
    // and a remembered name in slot 2: the slot each takes on confirmation.
    struct Case { const char* what; const char* name2; const char* asking; int slot; };
    const Case cases[] = {
        { "A's name, slot 2 free", "", "A", 1 },
        { "a new name, slot 2 free", "", "C", 1 },
        { "a new name, slot 2 remembers B", "B", "C", 1 },
        { "B's name, slot 2 remembers B", "B", "B", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BridgeRig rig;
        rig.paired (0, 4711, "A");
        rig.services.setSetting ("remoteaddress1", "10.0.0.2");
        // Slot 2 gets a name but no code, so it is remembered and still free to take. In the third
        // case C overwrites B there.
        rig.services.setSetting ("remotename2", c.name2);

        rig.ask (5252, c.asking, "10.0.0.66");
        rig.manager->pairWithCode (5252);
        EXPECT_TRUE (rig.manager->lastAuthenticationSucceeded());
        EXPECT_EQ (rig.number ("remotecode" + juce::String (c.slot + 1)), 5252);
        EXPECT_EQ (rig.text ("remotename" + juce::String (c.slot + 1)), juce::String (c.asking));
        EXPECT_EQ (rig.number ("remotecode1"), 4711);
        EXPECT_EQ (rig.text ("remotename1"), "A");
        EXPECT_EQ (rig.text ("remoteaddress1"), "10.0.0.2");
        EXPECT_TRUE (rig.coordinator.disconnects.empty());
    }
}

TEST (RemotePairing, ARequestNamedLikeAPairedRemoteHidesNoOther)
{
    BridgeRig rig;
    rig.paired (0, 4711, "A");
    rig.services.setSetting ("remoteaddress1", "10.0.0.2");

    // The two requests need different addresses to wait side by side, because a newer request from
    // the same address replaces the older one.
    rig.ask (5252, "A", "10.0.0.66");
    rig.ask (3333, "C", "10.0.0.4");
    EXPECT_EQ (rig.manager->waitingCode(), 5252);
    EXPECT_EQ (rig.manager->waitingName(), "A");
    EXPECT_EQ (rig.manager->waitingAddress(), "10.0.0.66");

    // Declined: gone here and from the library; the next request is offered.
    rig.manager->decline (5252);
    EXPECT_EQ (rig.coordinator.declines, std::vector<int> { 5252 });
    EXPECT_EQ (rig.coordinator.waiting.count (5252), 0u);
    EXPECT_EQ (rig.manager->waitingCode(), 3333);
    EXPECT_EQ (rig.manager->waitingCount(), 1u);

    // A code that no longer waits is not confirmed, nor declined again.
    rig.manager->pairWithCode (5252);
    rig.manager->decline (5252);
    EXPECT_FALSE (rig.manager->lastAuthenticationSucceeded());
    EXPECT_TRUE (rig.coordinator.authentications.empty());
    // Still a single entry: the second decline of 5252 did not reach the library.
    EXPECT_EQ (rig.coordinator.declines, std::vector<int> { 5252 });

    rig.manager->pairWithCode (3333);
    EXPECT_EQ (rig.text ("remotename2"), "C");
    EXPECT_EQ (rig.number ("remotecode2"), 3333);
    EXPECT_EQ (rig.number ("remotecode1"), 4711);
}

TEST (RemotePairing, TheWaitingListHoldsOnlyWhatTheLibraryHolds)
{
    BridgeRig rig;
    rig.services.setSetting ("remotename1", "A");   // remembered, not paired in this run

    // The library gives records away (idle, replaced, made room) and says so from its thread.
    rig.ask (1001, "one", "10.0.0.11");
    rig.ask (1002, "two", "10.0.0.12");
    rig.ask (1003, "three", "10.0.0.13");
    // join() only shows that the callback has returned. The removal itself happens on the message
    // thread, so the count is right only after the loop has run.
    std::thread ([&] { int code = 1001; rig.listener().onAuthenticationWithdrawn (code); }).join();
    std::thread ([&] { int code = 1003; rig.listener().onAuthenticationWithdrawn (code); }).join();
    MessageLoop::runFor (30);
    EXPECT_EQ (rig.manager->waitingCount(), 1u);
    EXPECT_EQ (rig.manager->waitingCode(), 1002);
    rig.manager->pairWithCode (1001);
    EXPECT_TRUE (rig.coordinator.authentications.empty()) << "a withdrawn code is not confirmed";

    // A full list: a remembered name's request stays, the oldest stranger makes room.
    rig.manager->decline (1002);
    rig.ask (2000, "A", "10.0.1.1");
    // Each stranger has an address of its own, or it would replace the one before. With 2000
    // already waiting, the codes 3000 to 3062 bring the list to exactly 64.
    for (int i = 0; i < 63; ++i)
        rig.ask (3000 + i, "stranger", ("10.0.2." + juce::String (i)).toRawUTF8());
    EXPECT_EQ (rig.manager->waitingCount(), 64u);
    EXPECT_EQ (rig.manager->waitingCode(), 2000);
    // This would be the 65th request. By age alone 2000 would have to go, but it carries the
    // remembered name A, so 3000, the oldest of the strangers, is dropped and the count stays at
    // 64.
    rig.ask (4000, "new phone", "10.0.3.1");
    EXPECT_EQ (rig.manager->waitingCount(), 64u);
    EXPECT_EQ (rig.manager->waitingCode(), 2000);
    rig.manager->pairWithCode (3000);
    EXPECT_TRUE (rig.coordinator.authentications.empty()) << "the dropped stranger 3000 is not confirmed";
    rig.manager->pairWithCode (4000);
    EXPECT_EQ (rig.coordinator.authentications, std::vector<int> { 4000 });
    // Slot 1 still remembers A, so the stranger is given slot 2 although neither slot is paired.
    EXPECT_EQ (rig.text ("remotename2"), "new phone");
    EXPECT_EQ (rig.number ("remotecode2"), 4000);
}

TEST (RemotePairing, StrangersChangeNothingForPairedRemotesUntilConfirmed)
{
    // A new name, and the name of paired remote B, each from a stranger's address: both
    // would take slot 2.
    for (const char* name : { "Mallory", "B" })
    {
        SCOPED_TRACE (name);
        BridgeRig rig;
        rig.paired (0, 4711, "A");
        rig.paired (1, 2222, "B");
        rig.services.setSetting ("remoteaddress1", "10.0.0.2");
        rig.services.setSetting ("remoteaddress2", "10.0.0.3");

        // Five requests with the codes 6000 to 6004 come from one address, so only 6004 is left at
        // the end.
        for (int i = 0; i < 5; ++i)
            rig.ask (6000 + i, name, "10.0.0.66");

        EXPECT_TRUE (rig.coordinator.disconnects.empty());
        EXPECT_TRUE (rig.coordinator.authentications.empty());
        EXPECT_EQ (rig.number ("remotecode1"), 4711);
        EXPECT_EQ (rig.number ("remotecode2"), 2222);
        EXPECT_EQ (rig.text ("remotename2"), "B");
        EXPECT_EQ (rig.text ("remoteaddress2"), "10.0.0.3");
        EXPECT_EQ (rig.panelsShown, 1);   // once, not for each request

        // The newest request from one address replaced the older ones, and it is offered
        // under the name it gives.
        EXPECT_EQ (rig.manager->waitingCount(), 1u);
        EXPECT_EQ (rig.manager->waitingCode(), 6004);
        EXPECT_EQ (rig.manager->waitingName(), name);
        EXPECT_EQ (rig.manager->waitingAddress(), "10.0.0.66");

        // With both slots paired, confirming it is refused with the reason, and the library
        // is not asked.
        rig.manager->pairWithCode (6004);
        EXPECT_FALSE (rig.manager->lastAuthenticationSucceeded());
        EXPECT_EQ (rig.manager->refusalReason(), RemotePairing::bothSlotsPairedText);
        EXPECT_TRUE (rig.coordinator.authentications.empty());
        // A refusal leaves the request waiting, so the user can free a slot and confirm the same
        // code again.
        EXPECT_EQ (rig.manager->waitingCode(), 6004);

        // The remotes' requests are still served.
        rig.coordinator.calls.clear();
        int index = 0, count = 10;
        VelmorLibraryItemSource source {};
        rig.listener().onGetTracks (index, count, source);
        MessageLoop::runFor (30);
        EXPECT_EQ (rig.coordinator.calls, std::vector<std::string> { "setTrackList 1" });
    }
}

TEST (RemotePairing, WaitingRequestsAreShownOneAtATimeInTheirOrder)
{
    BridgeRig rig;
    rig.ask (1111, "one", "10.0.0.11");
    rig.ask (2222, "two", "10.0.0.12");
    rig.ask (3333, "three", "10.0.0.13");
    EXPECT_EQ (rig.panelsShown, 1);
    EXPECT_EQ (rig.manager->waitingCode(), 1111);

    rig.manager->pairWithCode (1111);
    EXPECT_EQ (rig.text ("remotename1"), "one");
    EXPECT_EQ (rig.manager->waitingCode(), 2222);   // the next one

    // The user may confirm any waiting code, not only the one shown.
    rig.manager->pairWithCode (3333);
    EXPECT_EQ (rig.text ("remotename2"), "three");
    EXPECT_EQ (rig.number ("remotecode2"), 3333);
    EXPECT_TRUE (rig.coordinator.disconnects.empty());
}

TEST (RemotePairing, ANewRemoteTakesSlotOneWhenOnlySlotTwoHoldsAName)
{
    BridgeRig rig;
    rig.paired (1, 2222, "B");
    // Asked without an address. The free slot before B's is used, so B keeps its slot and is not
    // disconnected.
    rig.ask (4711, "A");
    EXPECT_EQ (rig.manager->waitingCode(), 4711);
    rig.manager->pairWithCode (4711);
    EXPECT_EQ (rig.text ("remotename1"), "A");
    EXPECT_EQ (rig.text ("remotename2"), "B");
    EXPECT_TRUE (rig.coordinator.disconnects.empty());
}

TEST (RemotePairing, UnpairingRemoteOneLeavesRemoteTwoServed)
{
    BridgeRig rig;
    rig.paired (0, 4711, "A");
    rig.paired (1, 2222, "B");

    rig.manager->unpair (4711);
    EXPECT_EQ (rig.coordinator.disconnects, std::vector<int> { 4711 });
    // Unpairing clears the name along with the code, so this phone is no longer remembered. A
    // failed confirmation, by contrast, clears only the code.
    EXPECT_EQ (rig.text ("remotename1"), "");
    EXPECT_EQ (rig.number ("remotecode1"), 0);
    EXPECT_EQ (rig.number ("remotecode2"), 2222);
    EXPECT_FALSE (rig.manager->lastAuthenticationSucceeded());

    // Remote 2's requests are still served.
    rig.coordinator.calls.clear();
    int index = 0, count = 10;
    VelmorLibraryItemSource source {};
    rig.listener().onGetTracks (index, count, source);
    MessageLoop::runFor (30);
    EXPECT_EQ (rig.coordinator.calls, std::vector<std::string> { "setTrackList 1" });

    // The phone's own disconnect, reported by the library from its thread.
    std::thread ([&] { int code = 2222; rig.listener().onDisconnect (code); }).join();
    MessageLoop::runFor (30);
    EXPECT_EQ (rig.text ("remotename2"), "");
    EXPECT_FALSE (rig.manager->isPaired());
}

TEST (RemotePairing, AFailedConfirmationOfAStoredCodeClearsThatSlot)
{
    BridgeRig rig;
    rig.paired (0, 4711, "A");
    rig.coordinator.confirmed.clear();   // the library no longer knows the code
    rig.manager->pairWithCode (4711);
    EXPECT_EQ (rig.number ("remotecode1"), 0);
    // The name stays, so the phone is still remembered and only its pairing is gone.
    EXPECT_EQ (rig.text ("remotename1"), "A");
    EXPECT_FALSE (rig.manager->lastAuthenticationSucceeded());
}

TEST (RemoteManagerLife, StartClearsCodesAndQuitUnpairsEveryRemoteOnce)
{
    BridgeRig rig (nullptr, false);
    // A code left in the settings by an earlier run. Starting the manager must clear it, since the
    // library holds no such pairing in this run, while the name is kept.
    rig.services.setSetting ("remotecode1", 4711);
    rig.services.setSetting ("remotename1", "A");
    rig.create();

    EXPECT_EQ (rig.number ("remotecode1"), 0);
    EXPECT_EQ (rig.text ("remotename1"), "A");
    EXPECT_TRUE (rig.coordinator.listening);
    EXPECT_EQ (rig.coordinator.registered, 8);
    EXPECT_EQ (sharedRemoteManager, rig.manager.get());

    rig.paired (0, 4711, "A");
    rig.paired (1, 2222, "B");
    rig.destroy();

    // Quitting sends one disconnect with code 0 rather than one each for 4711 and 2222, and both
    // slots still lose their codes.
    EXPECT_EQ (rig.coordinator.disconnects, std::vector<int> { 0 });
    EXPECT_EQ (rig.text ("remotename1"), "");
    EXPECT_EQ (rig.text ("remotename2"), "B");
    EXPECT_EQ (rig.number ("remotecode1"), 0);
    EXPECT_EQ (rig.number ("remotecode2"), 0);
    EXPECT_EQ (rig.coordinator.shutdowns, 1);
    EXPECT_EQ (rig.coordinator.registered, 0);   // the listener was unregistered
    EXPECT_EQ (sharedRemoteManager, nullptr);
    EXPECT_EQ (sharedRemotePairing, nullptr);
}

TEST (RemoteManagerLife, RequestsNeverWaitForTheMessageThreadAndNoneRunsAfterTheManager)
{
    BridgeRig rig;
    rig.paired (0, 4711, "A");

    // Eight threads of requests while the message thread is busy elsewhere: each returns.
    std::atomic<int> returned { 0 };
    // This test's own thread is the message thread, and it blocks in join() below. A listener call
    // that waited for the message thread would therefore hang the test instead of failing an
    // expectation.
    std::vector<std::thread> threads;

    for (int t = 0; t < 8; ++t)
    {
        // t is captured by value because the loop changes it while the threads run; the rest
        // outlives the threads, which are joined before the test ends.
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < 50; ++i)
            {
                int level = i;
                rig.listener().onSetVolumeLevel (level);
                rig.listener().onGetMoods();
                ConnectionData data;
                data.code = 1000 + t;
                std::snprintf (data.name, sizeof (data.name), "phone %d", t);
                rig.listener().onAuthenticationRequest (data);
            }
            ++returned;
        });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (returned.load(), 8);
    EXPECT_TRUE (rig.coordinator.calls.empty());   // nothing ran off the message thread

    // What is still queued when the manager goes runs no more.
    rig.destroy();
    // Counted after destroy(), so calls made while the manager shuts down are not mistaken for
    // queued requests that ran late.
    const auto before = rig.coordinator.calls.size();
    MessageLoop::runFor (100);
    EXPECT_EQ (rig.coordinator.calls.size(), before);
}

TEST (RemoteNames, NamesFromTheNetworkStayUtf8)
{
    // Valid UTF-8 passes unchanged. A hex escape takes in every hex digit that follows it, so
    // these literals work only because the next letter, r, is not one.
    EXPECT_EQ (VelmorRemoteListener::textFromNetwork ("J\xc3\xbcrgens iPad"), juce::String (juce::CharPointer_UTF8 ("J\xc3\xbcrgens iPad")));
    // A lone 0xE9 is not valid UTF-8, so it is read as the single character U+00E9, which UTF-8
    // writes as the two bytes C3 A9.
    EXPECT_EQ (VelmorRemoteListener::textFromNetwork ("caf\xe9"), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
    EXPECT_EQ (VelmorRemoteListener::textFromNetwork (nullptr), juce::String());

    BridgeRig rig;
    rig.ask (4711, "J\xc3\xbcrgens iPad");
    rig.manager->pairWithCode (4711);
    EXPECT_EQ (rig.text ("remotename1").toStdString(), "J\xc3\xbcrgens iPad");
}

TEST (RemotePairing, ADeclineHoldsTheDeclinedAddressForItsTime)
{
    // Each case: the hold, and whether the declined phone, asking again with a new code, is
    // offered again (else it is declined in the library at once, unseen).
    struct Case { const char* what; std::chrono::milliseconds hold; bool offeredAgain; };
    // An hour outlasts the test and zero has already passed, so neither case has to sleep.
    const Case cases[] = {
        { "within the hold", std::chrono::hours (1), false },
        { "once the hold has ended", std::chrono::milliseconds (0), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BridgeRig rig (nullptr, false);
        // Set before create(), because the manager is built from the environment.
        rig.environment.declineHold = c.hold;
        rig.create();

        rig.ask (5252, "stranger", "10.0.0.66");
        rig.ask (3333, "C", "10.0.0.4");
        rig.manager->decline (5252);
        EXPECT_EQ (rig.manager->waitingCode(), 3333);

        // The code is new but the address is the declined one, and the hold goes by address.
        // Within the hold only 3333 waits; after it, 3333 and 5253 do.
        rig.ask (5253, "stranger", "10.0.0.66");
        EXPECT_EQ (rig.manager->waitingCount(), c.offeredAgain ? 2u : 1u);
        // The second vector stands in parentheses because the macro would otherwise split its
        // arguments at the comma inside the braces.
        EXPECT_EQ (rig.coordinator.declines, c.offeredAgain ? std::vector<int> { 5252 } : (std::vector<int> { 5252, 5253 }));
        rig.manager->pairWithCode (5253);
        EXPECT_EQ (rig.coordinator.authentications.empty(), ! c.offeredAgain);

        // Other addresses are not held.
        rig.ask (4444, "D", "10.0.0.5");
        // Two in both cases: within the hold 5253 never joined the list, and otherwise it has just
        // been confirmed and left it. Either way 3333 and 4444 remain.
        EXPECT_EQ (rig.manager->waitingCount(), 2u);
        EXPECT_EQ (rig.manager->waitingCode(), 3333);
    }
}
