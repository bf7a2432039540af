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
    EXPECT_EQ (rig.manager->pendingCode (0), 4711);
    EXPECT_EQ (rig.manager->pendingName (0), "Anna's iPhone");
    EXPECT_EQ (rig.manager->pendingAddress (0), "10.0.0.2");
    EXPECT_EQ (rig.panelsShown, 1);
    EXPECT_FALSE (rig.manager->isPaired());

    // A wrong code: nothing stored, the remote still waits.
    rig.manager->pairWithCode (1234);
    EXPECT_FALSE (rig.manager->lastAuthenticationSucceeded());
    EXPECT_EQ (rig.number ("remotecode1"), 0);
    EXPECT_EQ (rig.manager->pendingCode (0), 4711);

    rig.manager->pairWithCode (4711);
    EXPECT_TRUE (rig.manager->lastAuthenticationSucceeded());
    EXPECT_TRUE (rig.manager->isPaired());
    EXPECT_EQ (rig.text ("remotename1"), "Anna's iPhone");
    EXPECT_EQ (rig.number ("remotecode1"), 4711);
    EXPECT_EQ (rig.text ("remoteaddress1"), "10.0.0.2");
    EXPECT_EQ (rig.manager->pendingCode (0), 0);
    EXPECT_EQ (rig.coordinator.lastProduct, "studio: Velmor Lumo+");
    EXPECT_EQ (rig.coordinator.lastCapabilities, 0x2E04);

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
        BridgeRig rig (nullptr, false);
        rig.services.setSetting ("remotename1", "Anna's iPhone");
        rig.services.setSetting ("remoteaddress1", "10.0.0.2");
        rig.create();

        rig.ask (5555, c.name, c.address);

        if (c.automatic)
        {
            EXPECT_EQ (rig.panelsShown, 0);
            EXPECT_EQ (rig.number ("remotecode1"), 5555);
            EXPECT_EQ (rig.coordinator.authentications, std::vector<int> { 5555 });
            continue;
        }

        EXPECT_EQ (rig.panelsShown, 1);
        EXPECT_TRUE (rig.coordinator.authentications.empty());
        const int slot = juce::String (c.name) == "Anna's iPhone" ? 0 : 1;
        EXPECT_EQ (rig.manager->pendingCode (slot), 5555);

        rig.manager->pairWithCode (5555);
        EXPECT_EQ (rig.number ("remotecode" + juce::String (slot + 1)), 5555);
        EXPECT_EQ (rig.text ("remoteaddress" + juce::String (slot + 1)), juce::String (c.address));
        EXPECT_EQ (rig.text ("remotename1"), "Anna's iPhone");
    }
}

TEST (RemotePairing, AnEmptyNameIsNeverTakenForARememberedRemote)
{
    BridgeRig rig;
    rig.ask (4711, "", "10.0.0.2");
    EXPECT_EQ (rig.panelsShown, 1);
    EXPECT_EQ (rig.manager->pendingCode (0), 4711);
    EXPECT_TRUE (rig.coordinator.authentications.empty());
}

TEST (RemotePairing, AThirdRemoteReplacesSlotTwoOnlyWhenTheUserConfirmsIt)
{
    BridgeRig rig;
    rig.paired (0, 4711, "A");
    rig.paired (1, 2222, "B");
    rig.services.setSetting ("remoteaddress2", "10.0.0.3");

    rig.ask (3333, "C", "10.0.0.4");

    // Until the user confirms, both paired remotes stay as they were.
    EXPECT_TRUE (rig.coordinator.disconnects.empty());
    EXPECT_EQ (rig.text ("remotename2"), "B");
    EXPECT_EQ (rig.number ("remotecode2"), 2222);
    EXPECT_EQ (rig.text ("remoteaddress2"), "10.0.0.3");
    EXPECT_EQ (rig.manager->pendingCode (1), 3333);
    EXPECT_EQ (rig.manager->pendingCode (0), 0);

    rig.manager->pairWithCode (3333);
    EXPECT_EQ (rig.coordinator.disconnects, std::vector<int> { 2222 });
    EXPECT_EQ (rig.text ("remotename1"), "A");
    EXPECT_EQ (rig.number ("remotecode1"), 4711);
    EXPECT_EQ (rig.text ("remotename2"), "C");
    EXPECT_EQ (rig.number ("remotecode2"), 3333);
    EXPECT_EQ (rig.text ("remoteaddress2"), "10.0.0.4");
    EXPECT_TRUE (rig.manager->lastAuthenticationSucceeded());
    EXPECT_TRUE (rig.manager->isPaired());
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

        for (int i = 0; i < 5; ++i)
            rig.ask (6000 + i, name, "10.0.0.66");

        EXPECT_TRUE (rig.coordinator.disconnects.empty());
        EXPECT_TRUE (rig.coordinator.authentications.empty());
        EXPECT_EQ (rig.number ("remotecode1"), 4711);
        EXPECT_EQ (rig.number ("remotecode2"), 2222);
        EXPECT_EQ (rig.text ("remotename2"), "B");
        EXPECT_EQ (rig.text ("remoteaddress2"), "10.0.0.3");
        EXPECT_EQ (rig.panelsShown, 1);   // once, not for each request

        // The newest request from one address replaced the older ones.
        EXPECT_EQ (rig.manager->pendingCode (1), 6004);
        EXPECT_EQ (rig.manager->pendingAddress (1), "10.0.0.66");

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
    EXPECT_EQ (rig.manager->pendingCode (0), 1111);

    rig.manager->pairWithCode (1111);
    EXPECT_EQ (rig.text ("remotename1"), "one");
    EXPECT_EQ (rig.manager->pendingCode (1), 2222);   // the next one, for slot 2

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
    rig.ask (4711, "A");
    EXPECT_EQ (rig.manager->pendingCode (0), 4711);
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
    EXPECT_EQ (rig.text ("remotename1"), "A");
    EXPECT_FALSE (rig.manager->lastAuthenticationSucceeded());
}

TEST (RemoteManagerLife, StartClearsCodesAndQuitUnpairsEveryRemoteOnce)
{
    BridgeRig rig (nullptr, false);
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
    std::vector<std::thread> threads;

    for (int t = 0; t < 8; ++t)
    {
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
    const auto before = rig.coordinator.calls.size();
    MessageLoop::runFor (100);
    EXPECT_EQ (rig.coordinator.calls.size(), before);
}

TEST (RemoteNames, NamesFromTheNetworkStayUtf8)
{
    EXPECT_EQ (VelmorRemoteListener::textFromNetwork ("J\xc3\xbcrgens iPad"), juce::String (juce::CharPointer_UTF8 ("J\xc3\xbcrgens iPad")));
    EXPECT_EQ (VelmorRemoteListener::textFromNetwork ("caf\xe9"), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
    EXPECT_EQ (VelmorRemoteListener::textFromNetwork (nullptr), juce::String());

    BridgeRig rig;
    rig.ask (4711, "J\xc3\xbcrgens iPad");
    rig.manager->pairWithCode (4711);
    EXPECT_EQ (rig.text ("remotename1").toStdString(), "J\xc3\xbcrgens iPad");
}
