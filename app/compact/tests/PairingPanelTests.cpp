#include "KeshPairingComponent.h"

#include "FakeAppServices.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // The remote manager as the panel sees it: waiting codes, and a confirmation that
    // succeeds for one code (stored in the slot that waits for it).
    struct FakePairing : RemotePairing
    {
        explicit FakePairing (FakeAppServices& s) : services (s) { sharedRemotePairing = this; }
        ~FakePairing() override { sharedRemotePairing = nullptr; }

        int pendingCode (int slot) const override { return pending[slot]; }
        juce::String pendingName (int slot) const override { return pendingNames[slot]; }
        juce::String pendingAddress (int slot) const override { return pendingAddresses[slot]; }
        bool lastAuthenticationSucceeded() const override { return succeeded; }

        void pairWithCode (int code) override
        {
            confirmed.push_back (code);
            succeeded = code != 0 && (code == pending[0] || code == pending[1]);
            if (succeeded)
                services.setSetting (code == pending[0] ? "remotecode1" : "remotecode2", code);
            sendChangeMessage();
        }

        void unpair (int code) override
        {
            unpaired.push_back (code);
            succeeded = false;
            sendChangeMessage();
        }

        FakeAppServices& services;
        int pending[2] = { 0, 0 };
        juce::String pendingNames[2], pendingAddresses[2];
        bool succeeded = false;
        std::vector<int> confirmed, unpaired;
    };

    struct Slots
    {
        const char* name1; int code1; const char* name2; int code2; int pending1; int pending2;
    };

    void store (FakeAppServices& s, const Slots& slots)
    {
        s.setSetting ("remotename1", slots.name1);
        s.setSetting ("remotecode1", slots.code1);
        s.setSetting ("remotename2", slots.name2);
        s.setSetting ("remotecode2", slots.code2);
    }
}

TEST (PairingPanel, ViewsAndTextsFollowTheStoredState)
{
    struct Case
    {
        const char* what;
        Slots slots;
        const char* status;
        const char* hint;
        const char* field;
        bool pair, disconnect1, disconnect2;
    };

    const Case cases[] = {
        { "nothing stored", { "", 0, "", 0, 0, 0 }, "Launch iOS app and check the 4 digit code.", "Click on Pair to connect Remote", "", true, false, false },
        { "A waits for slot 1", { "A", 0, "", 0, 4711, 0 }, "Please check the 4 digit code displayed on \"A\"", "Click on Pair to connect Remote", "4711", true, false, false },
        { "A and B paired", { "A", 4711, "B", 2222, 0, 0 }, "Connected to A, and B", "Click on Disconnect to close connection or change devices", nullptr, false, true, true },
        { "A paired, a name kept in slot 2", { "A", 4711, "B", 0, 0, 0 }, "Connected to A", "Click on Disconnect to close connection or change devices", nullptr, false, true, false },
        { "only B paired", { "", 0, "B", 2222, 0, 0 }, "Connected to B", "Click on Disconnect to close connection or change devices", nullptr, false, true, false },
        { "A paired, B waits for slot 2", { "A", 4711, "B", 0, 0, 2222 }, "Please check the 4 digit code displayed on \"B\"", "Click on Pair to connect Remote", "2222", true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeAppServices services;
        store (services, c.slots);
        FakePairing pairing (services);
        pairing.pending[0] = c.slots.pending1;
        pairing.pending[1] = c.slots.pending2;

        KeshPairingComponent panel (&pairing);
        EXPECT_EQ (panel.statusText(), c.status);
        EXPECT_EQ (panel.hintText(), c.hint);
        EXPECT_EQ (panel.pairButton().isVisible(), c.pair);
        EXPECT_EQ (panel.codeEditor().isVisible(), c.pair);
        if (c.field != nullptr)
            EXPECT_EQ (panel.codeEditor().getText(), c.field);
        EXPECT_EQ (panel.disconnectButton (0).isVisible(), c.disconnect1);
        EXPECT_EQ (panel.disconnectButton (1).isVisible(), c.disconnect2);
        EXPECT_EQ (panel.getWidth(), 775);
        EXPECT_EQ (panel.getHeight(), 600);
    }
}

TEST (PairingPanel, AWaitingRequestShowsTheNameItGaveAndTheAddressItCameFrom)
{
    // Slot 1 remembers A, not paired in this run; someone asks under A's name from another
    // address, and then a new name asks.
    FakeAppServices services;
    store (services, { "A", 0, "", 0, 0, 0 });
    FakePairing pairing (services);
    pairing.pending[0] = 5555;
    pairing.pendingNames[0] = "A";
    pairing.pendingAddresses[0] = "192.168.1.66";
    KeshPairingComponent panel (&pairing);
    EXPECT_EQ (panel.statusText(), "Please check the 4 digit code displayed on \"A\" (192.168.1.66)");
    EXPECT_EQ (panel.codeEditor().getText(), "5555");

    pairing.pendingNames[0] = "Mallory's phone";
    pairing.pendingAddresses[0] = "fe80::1";
    pairing.sendChangeMessage();
    MessageLoop::runFor (30);
    EXPECT_EQ (panel.statusText(), "Please check the 4 digit code displayed on \"Mallory's phone\" (fe80::1)");
}

TEST (PairingPanel, PairConfirmsTheWaitingCodeAndAWrongCodeSaysSo)
{
    FakeAppServices services;
    store (services, { "A", 0, "", 0, 4711, 0 });
    FakePairing pairing (services);
    pairing.pending[0] = 4711;
    KeshPairingComponent panel (&pairing);

    // A wrong code first: "Invalid Code", and the field keeps its text.
    panel.codeEditor().setText ("1234", false);
    panel.buttonClicked (&panel.pairButton());
    EXPECT_EQ (panel.hintText(), "Pairing...");
    MessageLoop::runFor (30);
    EXPECT_EQ (pairing.confirmed, std::vector<int> { 1234 });
    EXPECT_EQ (panel.hintText(), "Invalid Code");
    EXPECT_EQ (panel.codeEditor().getText(), "4711");   // the view shows the waiting code again

    // Return confirms the code in the field.
    panel.codeEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    MessageLoop::runFor (30);
    EXPECT_EQ (pairing.confirmed, (std::vector<int> { 1234, 4711 }));
    EXPECT_EQ (panel.statusText(), "Connected to A");
    EXPECT_EQ (panel.hintText(), "Click on Disconnect to close connection");
    EXPECT_TRUE (panel.disconnectButton (0).isVisible());

    // Disconnect unpairs by the stored code; a change after no Pair empties the hint.
    panel.buttonClicked (&panel.disconnectButton (0));
    EXPECT_EQ (pairing.unpaired, std::vector<int> { 4711 });
    services.setSetting ("remotecode1", 0);
    pairing.pending[0] = 0;
    MessageLoop::runFor (30);
    EXPECT_EQ (panel.hintText(), "");
    EXPECT_TRUE (panel.pairButton().isVisible());
}

TEST (PairingPanel, AFourthTypedCharacterPairs)
{
    FakeAppServices services;
    store (services, { "", 0, "", 0, 0, 0 });
    FakePairing pairing (services);
    KeshPairingComponent panel (&pairing);

    panel.codeEditor().setText ("", false);
    panel.codeEditor().insertTextAtCaret ("471");
    MessageLoop::runFor (30);
    EXPECT_TRUE (pairing.confirmed.empty());
    panel.codeEditor().insertTextAtCaret ("1");
    MessageLoop::runFor (30);
    EXPECT_EQ (pairing.confirmed, std::vector<int> { 4711 });
}

TEST (PairingPanel, WithoutAManagerItSaysWhereToSwitchPairingOnAndWaitsForOne)
{
    FakeAppServices services;
    store (services, { "", 0, "", 0, 0, 0 });
    KeshPairingComponent panel (nullptr);

    EXPECT_TRUE (panel.isWaitingForManager());
    EXPECT_EQ (panel.statusText(), KeshPairingComponent::pairingOffText);
    EXPECT_EQ (panel.hintText(), KeshPairingComponent::restartText);
    EXPECT_FALSE (panel.pairButton().isVisible());
    EXPECT_FALSE (panel.codeEditor().isVisible());
    EXPECT_FALSE (panel.disconnectButton (0).isVisible());

    // Pair does nothing without a manager.
    panel.pairWithEnteredCode();

    FakePairing pairing (services);
    MessageLoop::runFor (1300);
    EXPECT_FALSE (panel.isWaitingForManager());
    EXPECT_EQ (panel.statusText(), "Launch iOS app and check the 4 digit code.");
    EXPECT_TRUE (panel.pairButton().isVisible());
}

TEST (PairingPanel, TypedCodesAreReadAsAtoiReadsThem)
{
    const std::pair<const char*, int> codes[] = { { "4711", 4711 }, { "  42x", 42 }, { "-7", -7 }, { "+8", 8 },
                                                  { "abc", 0 }, { "", 0 }, { "99999999999", 2147483647 } };
    for (auto [text, code] : codes)
        EXPECT_EQ (KeshPairingComponent::codeOf (text), code) << text;
}
