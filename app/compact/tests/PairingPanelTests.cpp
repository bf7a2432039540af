#include "KeshPairingComponent.h"

#include "FakeAppServices.h"
#include "MessageLoop.h"
#include "TestDisplay.h"
#include "TestTopWindow.h"

#include <gtest/gtest.h>

namespace
{
    PrivateDisplay* const& desktop = TestDisplay::forAllTests();

    // The confirmation rule's time, moved by the test.
    struct StepClock final : PairingClock
    {
        double now = 5.0e6;
        double nowMs() const override { return now; }
    };

    // The panel, shown in the active window of its own, where the user can come to its
    // code field.
    struct PanelInAWindow
    {
        explicit PanelInAWindow (RemotePairing* pairing) : panel (pairing, nullptr, &clock)
        {
            active = window.activate();
            window.addAndMakeVisible (panel);
            // The page takes the focus once it shows in the focused window.
            active = active && MessageLoop::runUntil ([this] { return panel.hasKeyboardFocus (true); });
        }

        // The user came to the field and had the time to read the code.
        bool ready()
        {
            panel.codeEditor().grabKeyboardFocus();
            clock.now += PairingConfirmRule::readingTimeMs;
            return active && panel.codeEditor().hasKeyboardFocus (false);
        }

        StepClock clock;
        TestTopWindow window { desktop->display, 20 };
        KeshPairingComponent panel;
        bool active = false;
    };

    // The remote manager as the panel sees it: the request it offers, and a confirmation
    // that succeeds for that code (stored in the first free slot).
    struct FakePairing : RemotePairing
    {
        explicit FakePairing (FakeAppServices& s) : services (s) { sharedRemotePairing = this; }
        ~FakePairing() override { sharedRemotePairing = nullptr; }

        int waitingCode() const override { return waiting; }
        juce::String waitingName() const override { return name; }
        juce::String waitingAddress() const override { return address; }
        bool lastAuthenticationSucceeded() const override { return succeeded; }

        void pairWithCode (int code) override
        {
            confirmed.push_back (code);
            succeeded = code != 0 && code == waiting;
            if (succeeded)
            {
                const bool first = (int) services.getSetting ("remotecode1", 0) == 0;
                services.setSetting (first ? "remotecode1" : "remotecode2", code);
                services.setSetting (first ? "remotename1" : "remotename2", name);
                waiting = 0;
            }
            sendChangeMessage();
        }

        void decline (int code) override
        {
            declined.push_back (code);
            waiting = 0;
            sendChangeMessage();
        }

        void unpair (int code) override
        {
            unpaired.push_back (code);
            succeeded = false;
            sendChangeMessage();
        }

        FakeAppServices& services;
        int waiting = 0;
        juce::String name, address;
        bool succeeded = false;
        std::vector<int> confirmed, unpaired, declined;
    };

    struct Slots
    {
        const char* name1; int code1; const char* name2; int code2; int waiting; const char* waitingName;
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
        { "nothing stored", { "", 0, "", 0, 0, "" }, "Launch iOS app and check the 4 digit code.", "Click on Pair to connect Remote", "", true, false, false },
        { "A waits", { "", 0, "", 0, 4711, "A" }, "Please check the 4 digit code displayed on \"A\"", "Click on Pair to connect Remote", "4711", true, false, false },
        { "A remembered, nothing waits", { "A", 0, "", 0, 0, "" }, "Please check the 4 digit code displayed on \"A\"", "Click on Pair to connect Remote", "", true, false, false },
        { "A and B paired", { "A", 4711, "B", 2222, 0, "" }, "Connected to A, and B", "Click on Disconnect to close connection or change devices", nullptr, false, true, true },
        { "A and B paired, C waits", { "A", 4711, "B", 2222, 3333, "C" }, "Connected to A, and B", "Two phones are paired: disconnect one first.", nullptr, false, true, true },
        { "A and B paired, both nameless", { "", 4711, "", 2222, 0, "" }, "Connected to , and ", "Click on Disconnect to close connection or change devices", nullptr, false, true, true },
        { "A paired, a name kept in slot 2", { "A", 4711, "B", 0, 0, "" }, "Connected to A", "Click on Disconnect to close connection or change devices", nullptr, false, true, false },
        { "only B paired", { "", 0, "B", 2222, 0, "" }, "Connected to B", "Click on Disconnect to close connection or change devices", nullptr, false, true, false },
        { "A paired, B waits", { "A", 4711, "B", 0, 2222, "B" }, "Please check the 4 digit code displayed on \"B\"", "Click on Pair to connect Remote", "2222", true, false, false },
        { "A paired, a request under A's name waits", { "A", 4711, "", 0, 5252, "A" }, "Please check the 4 digit code displayed on \"A\"", "Click on Pair to connect Remote", "5252", true, false, false },
        { "only B paired, a request under B's name waits", { "", 0, "B", 2222, 5252, "B" }, "Please check the 4 digit code displayed on \"B\"", "Click on Pair to connect Remote", "5252", true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeAppServices services;
        store (services, c.slots);
        FakePairing pairing (services);
        pairing.waiting = c.slots.waiting;
        pairing.name = c.slots.waitingName;

        KeshPairingComponent panel (&pairing);
        EXPECT_EQ (panel.statusText(), c.status);
        EXPECT_EQ (panel.hintText(), c.hint);
        EXPECT_EQ (panel.pairButton().isVisible(), c.pair);
        EXPECT_EQ (panel.codeEditor().isVisible(), c.pair);
        if (c.field != nullptr)
            EXPECT_EQ (panel.codeEditor().getText(), c.field);
        EXPECT_EQ (panel.disconnectButton (0).isVisible(), c.disconnect1);
        EXPECT_EQ (panel.disconnectButton (1).isVisible(), c.disconnect2);
        EXPECT_EQ (panel.declineButton().isVisible(), c.pair && c.slots.waiting != 0);
        EXPECT_EQ (panel.requestText().isNotEmpty(), ! c.pair && c.slots.waiting != 0);
        EXPECT_EQ (panel.getWidth(), 775);
        EXPECT_EQ (panel.getHeight(), 600);
    }
}

TEST (PairingPanel, AWaitingRequestShowsTheNameItGaveAndTheAddressItCameFrom)
{
    // Slot 1 remembers A, not paired in this run; someone asks under A's name from another
    // address, and then a new name asks.
    FakeAppServices services;
    store (services, { "A", 0, "", 0, 0, "" });
    FakePairing pairing (services);
    pairing.waiting = 5555;
    pairing.name = "A";
    pairing.address = "192.168.1.66";
    KeshPairingComponent panel (&pairing);
    EXPECT_EQ (panel.statusText(), "Please check the 4 digit code displayed on \"A\" (192.168.1.66)");
    EXPECT_EQ (panel.codeEditor().getText(), "5555");

    pairing.name = "Mallory's phone";
    pairing.address = "fe80::1";
    pairing.sendChangeMessage();
    MessageLoop::runFor (30);
    EXPECT_EQ (panel.statusText(), "Please check the 4 digit code displayed on \"Mallory's phone\" (fe80::1)");
}

TEST (PairingPanel, PairConfirmsTheWaitingCodeAndAWrongCodeSaysSo)
{
    FakeAppServices services;
    store (services, { "", 0, "", 0, 0, "" });
    FakePairing pairing (services);
    pairing.waiting = 4711;
    pairing.name = "A";
    PanelInAWindow shown (&pairing);
    auto& panel = shown.panel;
    ASSERT_TRUE (shown.ready());

    // A wrong code first: "Invalid Code", and the field keeps its text.
    panel.codeEditor().setText ("1234", false);
    panel.buttonClicked (&panel.pairButton());
    EXPECT_EQ (panel.hintText(), "Pairing...");
    MessageLoop::runFor (30);
    EXPECT_EQ (pairing.confirmed, std::vector<int> { 1234 });
    EXPECT_EQ (panel.hintText(), "Invalid Code");
    EXPECT_EQ (panel.codeEditor().getText(), "4711");   // the view shows the waiting code again

    // The window's volume keys pass the field.
    EXPECT_FALSE (panel.codeEditor().keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (panel.codeEditor().keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0)));

    // Return confirms the code in the field, once: a Return that repeats, with no key going
    // up between, confirms nothing more.
    panel.codeEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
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
    MessageLoop::runFor (30);
    EXPECT_EQ (panel.hintText(), "");
    EXPECT_TRUE (panel.pairButton().isVisible());
}

TEST (PairingPanel, EachKeyDownOfReturnConfirmsOnce)
{
    FakeAppServices services;
    store (services, { "", 0, "", 0, 0, "" });
    struct Refusing : FakePairing
    {
        using FakePairing::FakePairing;
        void pairWithCode (int code) override { confirmed.push_back (code); }
    } refusing (services);
    refusing.waiting = 4711;
    PanelInAWindow shown (&refusing);
    auto& panel = shown.panel;
    ASSERT_TRUE (shown.ready());

    // Down, repeated, up: one confirmation; down again: another.
    auto& field = panel.codeEditor();
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (refusing.confirmed, std::vector<int> { 4711 });
    field.keyStateChanged (false);
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (refusing.confirmed, (std::vector<int> { 4711, 4711 }));
}

TEST (PairingPanel, AFourthTypedCharacterPairs)
{
    FakeAppServices services;
    store (services, { "", 0, "", 0, 0, "" });
    FakePairing pairing (services);
    PanelInAWindow shown (&pairing);
    auto& panel = shown.panel;
    ASSERT_TRUE (shown.ready());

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
    store (services, { "", 0, "", 0, 0, "" });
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

TEST (PairingPanel, NoKeyReachesADisconnectButtonUnlessTheUserTabsToIt)
{
    FakeAppServices services;
    store (services, { "A", 4711, "B", 2222, 3333, "C" });
    FakePairing pairing (services);
    pairing.waiting = 3333;
    KeshPairingComponent panel (&pairing);

    // The page keeps the focus itself while its code field is hidden; the buttons come after
    // the field in the focus order and a click does not give them the focus.
    EXPECT_TRUE (panel.getWantsKeyboardFocus());
    EXPECT_FALSE (panel.codeEditor().isVisible());
    EXPECT_EQ (panel.codeEditor().getExplicitFocusOrder(), 1);
    EXPECT_EQ (panel.declineButton().getExplicitFocusOrder(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_GT (panel.disconnectButton (i).getExplicitFocusOrder(), panel.declineButton().getExplicitFocusOrder());
        EXPECT_FALSE (panel.disconnectButton (i).getWantsKeyboardFocus());
        EXPECT_FALSE (panel.disconnectButton (i).getMouseClickGrabsKeyboardFocus());
    }
    EXPECT_FALSE (panel.declineButton().getMouseClickGrabsKeyboardFocus());

    // Return on the page does nothing, and Pair has no shortcut that a Return on a focused
    // button would also fire.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (panel.pairButton().isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    MessageLoop::runFor (30);
    EXPECT_TRUE (pairing.unpaired.empty());
    EXPECT_TRUE (pairing.confirmed.empty());

    // The request that cannot be paired is named, with its address.
    pairing.name = "C";
    pairing.address = "10.0.0.7";
    pairing.sendChangeMessage();
    MessageLoop::runFor (30);
    EXPECT_EQ (panel.requestText(), "\"C\" asks to pair (10.0.0.7)");
    EXPECT_EQ (panel.hintText(), "Two phones are paired: disconnect one first.");

    // Space on the page presses nothing.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));

    // Each Disconnect button unpairs its own phone; with only slot 2 paired, the one button
    // shown is B's.
    panel.buttonClicked (&panel.disconnectButton (1));
    services.setSetting ("remotecode1", 0);
    pairing.waiting = 0;
    pairing.sendChangeMessage();
    MessageLoop::runFor (30);
    EXPECT_EQ (panel.statusText(), "Connected to B");
    panel.buttonClicked (&panel.disconnectButton (0));
    EXPECT_EQ (pairing.unpaired, (std::vector<int> { 2222, 2222 }));
}

// Return or Space on a focused Decline or Disconnect button acts as the key is read: the page
// made anew for a phone's request right after the key (before the message loop runs again)
// does not take the press with it.
TEST (PairingPanel, AKeyOnAFocusedButtonActsBeforeThePageCanBeMadeAnew)
{
    struct Case
    {
        const char* what;
        int key;
        int button;   // 0 and 1: the Disconnect buttons; 2: Decline
        std::vector<int> unpaired, declined;
    };

    const Case cases[] = {
        { "Return on Disconnect 1", juce::KeyPress::returnKey, 0, { 4711 }, {} },
        { "Space on Disconnect 2", juce::KeyPress::spaceKey, 1, { 2222 }, {} },
        { "Return on Decline", juce::KeyPress::returnKey, 2, {}, { 3333 } },
        { "Space on Decline", juce::KeyPress::spaceKey, 2, {}, { 3333 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeAppServices services;
        // Decline shows while a request can still be paired: with one phone paired.
        store (services, c.button == 2 ? Slots { "A", 4711, "", 0, 0, "" } : Slots { "A", 4711, "B", 2222, 0, "" });
        FakePairing pairing (services);
        pairing.waiting = 3333;
        pairing.name = "C";
        auto panel = std::make_unique<KeshPairingComponent> (&pairing);
        juce::Component& button = c.button == 2 ? panel->declineButton() : panel->disconnectButton (c.button);
        ASSERT_TRUE (button.isVisible());

        EXPECT_TRUE (button.keyPressed (juce::KeyPress (c.key)));
        panel.reset();
        MessageLoop::runFor (30);
        EXPECT_EQ (pairing.unpaired, c.unpaired);
        EXPECT_EQ (pairing.declined, c.declined);
    }
}

TEST (PairingPanel, DeclineDropsTheOfferedRequest)
{
    FakeAppServices services;
    store (services, { "A", 4711, "", 0, 0, "" });
    FakePairing pairing (services);
    pairing.waiting = 5252;
    pairing.name = "A";
    pairing.address = "10.0.0.66";
    KeshPairingComponent panel (&pairing);
    ASSERT_TRUE (panel.declineButton().isVisible());
    EXPECT_EQ (panel.codeEditor().getText(), "5252");

    panel.buttonClicked (&panel.declineButton());
    MessageLoop::runFor (30);
    EXPECT_EQ (pairing.declined, std::vector<int> { 5252 });
    EXPECT_TRUE (pairing.confirmed.empty());
    EXPECT_FALSE (panel.declineButton().isVisible());
    EXPECT_EQ (panel.statusText(), "Connected to A");
    EXPECT_EQ (panel.hintText(), "");
}

TEST (PairingPanel, ARefusedConfirmationShowsItsReason)
{
    struct Refusing : FakePairing
    {
        using FakePairing::FakePairing;
        juce::String refusalReason() const override { return "no slot"; }
        void pairWithCode (int code) override { confirmed.push_back (code); succeeded = false; sendChangeMessage(); }
    };

    FakeAppServices services;
    store (services, { "A", 4711, "", 0, 0, "" });
    Refusing pairing (services);
    pairing.waiting = 3333;
    PanelInAWindow shown (&pairing);
    auto& panel = shown.panel;
    ASSERT_TRUE (shown.ready());
    panel.buttonClicked (&panel.pairButton());
    MessageLoop::runFor (30);
    EXPECT_EQ (pairing.confirmed, std::vector<int> { 3333 });
    EXPECT_EQ (panel.hintText(), "no slot");
}

TEST (PairingPanel, PairedPhonesAreShownWithTheAddressesTheyPairedFrom)
{
    // A phone paired under the name of the other: the addresses tell them apart.
    FakeAppServices services;
    store (services, { "PhoneA", 4711, "PhoneA", 2222, 0, "" });
    services.setSetting ("remoteaddress1", "192.168.1.20");
    services.setSetting ("remoteaddress2", "192.168.1.66");
    FakePairing pairing (services);
    KeshPairingComponent panel (&pairing);
    EXPECT_EQ (panel.statusText(), "Connected to PhoneA (192.168.1.20), and PhoneA (192.168.1.66)");

    services.setSetting ("remotecode1", 0);
    services.setSetting ("remotename2", "");
    pairing.sendChangeMessage();
    MessageLoop::runFor (30);
    EXPECT_EQ (panel.statusText(), "Connected to 192.168.1.66");
}

TEST (PairingConfirmRule, CountsASecondAfterBothTheCodeShowedAndTheFieldTookTheFocus)
{
    // Steps: s = code shown, f = field focused, l = field left, +N = N ms pass; then whether
    // a confirmation counts.
    const std::pair<const char*, bool> cases[] = {
        { "", false },
        { "s +5000", false },
        { "f +5000", false },
        { "s f +999", false },
        { "s f +1000", true },
        { "f s +1000", true },
        { "s +5000 f +999", false },
        { "f +5000 s +999", false },
        { "s f +1000 s", false },        // a new code
        { "s f +1000 s +1000", true },
        { "s f +1000 l", false },        // the field lost the focus
        { "s f +1000 l f +1000", true },
    };

    for (const auto& [steps, counts] : cases)
    {
        StepClock clock;
        PairingConfirmRule rule (clock);
        for (const auto& step : juce::StringArray::fromTokens (steps, false))
        {
            if (step == "s")
                rule.codeShown();
            else if (step == "f")
                rule.fieldFocused();
            else if (step == "l")
                rule.fieldLeft();
            else
                clock.now += step.getDoubleValue();
        }
        EXPECT_EQ (rule.allows(), counts) << steps;
    }
}

// Each way to confirm (Return in the field, a click on Pair, the fourth character typed)
// sends nothing until the user came to the field and a second passed since both that and
// the code showing; a new code starts the second again. A confirmation too early only
// shows the hint.
TEST (PairingPanel, AConfirmationCountsOnlyOnceTheUserHadASecondToReadTheCode)
{
    enum Way { returnKey, pairClick, fourthCharacter };
    for (const auto way : { returnKey, pairClick, fourthCharacter })
    {
        SCOPED_TRACE (way);
        FakeAppServices services;
        store (services, { "", 0, "", 0, 0, "" });
        struct Refusing : FakePairing
        {
            using FakePairing::FakePairing;
            void pairWithCode (int code) override { confirmed.push_back (code); }
        } pairing (services);
        pairing.waiting = 4711;
        PanelInAWindow shown (&pairing);
        auto& panel = shown.panel;
        auto& field = panel.codeEditor();
        ASSERT_TRUE (shown.active);

        const auto confirm = [&]
        {
            if (way == returnKey)
            {
                field.keyStateChanged (false);   // each a new key-down
                field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            }
            else if (way == pairClick)
            {
                panel.buttonClicked (&panel.pairButton());
            }
            else
            {
                field.setText ("471", false);
                field.moveCaretToEnd();
                field.insertTextAtCaret ("1");
            }
            MessageLoop::runFor (20);
        };
        const auto refused = [&]
        {
            return pairing.confirmed.empty() && panel.hintText() == KeshPairingComponent::confirmTooEarlyText;
        };

        // The page shows the code but the user has not come to the field.
        shown.clock.now += 5000;
        confirm();
        EXPECT_TRUE (refused());
        EXPECT_FALSE (field.hasKeyboardFocus (false));

        // He comes to it (Tab from the page): a second later, not before, it counts.
        panel.grabKeyboardFocus();
        ASSERT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
        ASSERT_TRUE (field.hasKeyboardFocus (false));
        shown.clock.now += 999;
        confirm();
        EXPECT_TRUE (refused());
        shown.clock.now += 1;
        confirm();
        EXPECT_EQ (pairing.confirmed, std::vector<int> { 4711 });

        // A new request's code starts the second again.
        pairing.waiting = 5252;
        pairing.sendChangeMessage();
        MessageLoop::runFor (20);
        ASSERT_EQ (field.getText(), "5252");
        pairing.confirmed.clear();
        shown.clock.now += 999;
        confirm();
        EXPECT_TRUE (refused());
        shown.clock.now += 1;
        confirm();
        EXPECT_EQ (pairing.confirmed.size(), 1u);
    }
}
