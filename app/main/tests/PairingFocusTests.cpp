// A phone's pairing request and the keyboard, on a private X server: the pairing page never
// asks the X server for the input focus, the main window carries the urgency hint while a
// request waits unattended, and the code field takes the focus when the user activates the
// window. After a Disconnect the focus stays on the page.
#include "FakeAppServices.h"
#include "KeshPairingComponent.h"
#include "MessageLoop.h"
#include "PairingAttention.h"
#include "TestDisplay.h"
#include "TestTopWindow.h"
#include "XConnection.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#undef KeyPress   // Xlib's event number, not JUCE's class

namespace
{
    PrivateDisplay* const& desktop = TestDisplay::forAllTests();

    // The remote manager as the page sees it; unpairing empties the slot as the manager does.
    struct FakePairing : RemotePairing
    {
        explicit FakePairing (FakeAppServices& s) : services (s) { sharedRemotePairing = this; }
        ~FakePairing() override { sharedRemotePairing = nullptr; }

        int waitingCode() const override { return waiting; }
        juce::String waitingName() const override { return "stranger"; }
        juce::String waitingAddress() const override { return "10.0.0.66"; }
        bool lastAuthenticationSucceeded() const override { return false; }
        void pairWithCode (int code) override { confirmed.push_back (code); sendChangeMessage(); }
        void decline (int) override {}

        void unpair (int code) override
        {
            for (const char* key : { "remotecode1", "remotecode2" })
                if ((int) services.getSetting (key, 0) == code)
                    services.setSetting (key, 0);
            unpaired.push_back (code);
            sendChangeMessage();
        }

        FakeAppServices& services;
        int waiting = 0;
        std::vector<int> confirmed, unpaired;
    };

    using TopWindow = TestTopWindow;

    Window focusedWindow() { return TestTopWindow::focusedWindow (desktop->display); }

    bool activate (TestTopWindow& window) { return window.activate(); }

    // The confirmation rule's time, moved by the test.
    struct StepClock final : PairingClock
    {
        double now = 5.0e6;
        double nowMs() const override { return now; }
    };

    bool urgent (Window window)
    {
        XSync (desktop->display, False);
        XWMHints* hints = XGetWMHints (desktop->display, window);
        if (hints == nullptr)
            return false;
        const bool set = (hints->flags & XUrgencyHint) != 0;
        XFree (hints);
        return set;
    }

    struct PairingFocus : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (desktop != nullptr && desktop->display != nullptr) << "no private X server";
        }

        void store (int code1, int code2)
        {
            services.setSetting ("remotename1", code1 != 0 ? "A" : "");
            services.setSetting ("remotecode1", code1);
            services.setSetting ("remotename2", code2 != 0 ? "B" : "");
            services.setSetting ("remotecode2", code2);
        }

        FakeAppServices services;
        FakePairing pairing { services };
    };
}

// Another window has the focus when a request comes: the page shows the code, nothing of the
// page takes the focus, and the main window is marked urgent until the user activates it;
// then the field has the focus. The mark comes back when the focus leaves while the request
// waits, and goes with the request.
TEST_F (PairingFocus, ARequestTakesNoFocusAndMarksTheWindowUntilTheUserActivatesIt)
{
    store (4711, 0);
    TopWindow main (desktop->display, 20), other (desktop->display, 840);
    PairingAttention attention (pairing, [&]() -> juce::Component* { return &main; });
    ASSERT_TRUE (activate (other));

    pairing.waiting = 5252;
    pairing.sendChangeMessage();
    KeshPairingComponent page (&pairing);
    main.addAndMakeVisible (page);
    page.toFront (false);
    MessageLoop::runFor (400);

    EXPECT_EQ (page.codeEditor().getText(), "5252");
    EXPECT_EQ (focusedWindow(), other.handle()) << "the other window keeps the X input focus";
    EXPECT_FALSE (page.codeEditor().hasKeyboardFocus (false));
    EXPECT_TRUE (attention.isUrgent());
    EXPECT_TRUE (urgent (main.handle()));
    EXPECT_FALSE (urgent (other.handle()));

    // The user activates the main window: the field takes the focus, the mark goes.
    ASSERT_TRUE (activate (main));
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return page.codeEditor().hasKeyboardFocus (false); }));
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return ! urgent (main.handle()); }));

    // The focus leaves while the request waits: marked again; the request goes: unmarked.
    ASSERT_TRUE (activate (other));
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return urgent (main.handle()); }));
    pairing.waiting = 0;
    pairing.sendChangeMessage();
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return ! urgent (main.handle()); }));
    EXPECT_FALSE (attention.isUrgent());
    EXPECT_EQ (focusedWindow(), other.handle());
    EXPECT_TRUE (pairing.confirmed.empty());
}

// In the focused window the page takes the focus when it comes up, never the field. With
// two phones paired a keyboard user tabs to the second Disconnect and presses
// it; the waiting request is offered next, with the focus on the page, where Return
// confirms nothing; Tab then reaches the field.
TEST_F (PairingFocus, AfterADisconnectTheFocusStaysOnThePage)
{
    store (4711, 2222);
    TopWindow main (desktop->display, 20);
    ASSERT_TRUE (activate (main));

    pairing.waiting = 5252;
    KeshPairingComponent page (&pairing);
    main.addAndMakeVisible (page);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return page.hasKeyboardFocus (false); })) << "the page takes the focus";
    EXPECT_EQ (page.requestText(), "\"stranger\" asks to pair (10.0.0.66)");

    // A focused Disconnect button looks different from an unfocused one.
    const auto look = [] (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f); };
    const auto differ = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;
        return false;
    };
    const auto unfocused = look (page.disconnectButton (0));

    const juce::KeyPress tab (juce::KeyPress::tabKey), enter (juce::KeyPress::returnKey);
    EXPECT_TRUE (page.keyPressed (tab));
    EXPECT_TRUE (page.disconnectButton (0).hasKeyboardFocus (false));
    EXPECT_TRUE (differ (unfocused, look (page.disconnectButton (0)))) << "the focused button shows its focus";
    EXPECT_TRUE (page.keyPressed (tab));
    ASSERT_TRUE (page.disconnectButton (1).hasKeyboardFocus (false));
    static_cast<juce::Component&> (page.disconnectButton (1)).keyPressed (enter);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return page.codeEditor().isVisible(); })) << "the request is offered";
    MessageLoop::runFor (100);

    EXPECT_EQ (pairing.unpaired, std::vector<int> { 2222 });
    EXPECT_EQ (page.codeEditor().getText(), "5252");
    EXPECT_TRUE (page.hasKeyboardFocus (false));
    EXPECT_FALSE (page.codeEditor().hasKeyboardFocus (false));
    EXPECT_FALSE (page.keyPressed (enter));
    MessageLoop::runFor (50);
    EXPECT_TRUE (pairing.confirmed.empty());

    EXPECT_TRUE (page.keyPressed (tab));
    EXPECT_TRUE (page.codeEditor().hasKeyboardFocus (false));
}

// A Return held down (xdotool through the X server, so the key repeats as a held key does)
// when a request's code is offered confirms nothing, however often it repeats; a Return
// pressed after the offer confirms.
TEST_F (PairingFocus, AReturnHeldFromBeforeTheOfferConfirmsNothing)
{
    ASSERT_TRUE (XConnection::reportHeldKeysAsHeld()) << "as the program does at start-up";
    store (0, 0);
    TopWindow main (desktop->display, 20);
    ASSERT_TRUE (activate (main));
    StepClock clock;
    KeshPairingComponent page (&pairing, nullptr, &clock);
    main.addAndMakeVisible (page);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return page.hasKeyboardFocus (false); }));
    ASSERT_TRUE (page.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));   // the user comes to the field
    ASSERT_TRUE (page.codeEditor().hasKeyboardFocus (false));

    ASSERT_EQ (std::system ("xdotool keydown Return"), 0);
    MessageLoop::runFor (300);
    pairing.waiting = 5252;
    pairing.sendChangeMessage();
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return page.codeEditor().getText() == "5252"; }));
    clock.now += PairingConfirmRule::readingTimeMs;   // the time to read it is past
    MessageLoop::runFor (1500);   // the key repeats
    ASSERT_EQ (std::system ("xdotool keyup Return"), 0);
    MessageLoop::runFor (300);
    EXPECT_EQ (page.codeEditor().getText(), "5252");
    EXPECT_EQ (std::count (pairing.confirmed.begin(), pairing.confirmed.end(), 5252), 0);

    ASSERT_EQ (std::system ("xdotool key Return"), 0);
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return ! pairing.confirmed.empty() && pairing.confirmed.back() == 5252; }));
}

namespace
{
    // Clicks the first mouse button at a point of a component, through the X server.
    bool clickOn (juce::Component& c, juce::Point<int> at)
    {
        const auto p = c.localPointToGlobal (at);
        return std::system (("xdotool mousemove --sync " + juce::String (p.x) + " " + juce::String (p.y) + " click 1").toRawUTF8()) == 0;
    }
}

// A user typing in another panel of the focused window when a request brings the page up:
// the page takes the focus from that panel, the field does not, and his Returns confirm
// nothing. He clicks into the field: a Return within the second to read the code only
// shows the hint; after it, Return pairs. A click on Pair pairs too.
TEST_F (PairingFocus, ARequestInTheFocusedWindowLeavesTheFieldToTheUser)
{
    for (const bool byClickOnPair : { false, true })
    {
        SCOPED_TRACE (byClickOnPair ? "click on Pair" : "Return");
        store (0, 0);
        pairing.confirmed.clear();
        pairing.waiting = 0;
        TopWindow main (desktop->display, 20);
        juce::TextEditor otherPanel;
        otherPanel.setBounds (0, 0, 300, 30);
        main.addAndMakeVisible (otherPanel);
        ASSERT_TRUE (activate (main));
        otherPanel.grabKeyboardFocus();
        ASSERT_TRUE (otherPanel.hasKeyboardFocus (false));

        // The request comes; the main component replaces the panel by the page.
        pairing.waiting = 5252;
        StepClock clock;
        main.removeChildComponent (&otherPanel);
        KeshPairingComponent page (&pairing, nullptr, &clock);
        main.addAndMakeVisible (page);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return page.hasKeyboardFocus (false); }));
        EXPECT_EQ (page.codeEditor().getText(), "5252");
        EXPECT_FALSE (page.codeEditor().hasKeyboardFocus (false));

        for (int i = 0; i < 5; ++i)
        {
            ASSERT_EQ (std::system ("xdotool key Return"), 0);
            clock.now += 1000;
        }
        MessageLoop::runFor (200);
        EXPECT_TRUE (pairing.confirmed.empty());
        EXPECT_FALSE (page.codeEditor().hasKeyboardFocus (false));

        // The user clicks into the field (or on the page, here on Pair itself).
        auto& target = byClickOnPair ? static_cast<juce::Component&> (page.pairButton()) : page.codeEditor();
        ASSERT_TRUE (clickOn (target, target.getLocalBounds().getCentre()));
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return page.codeEditor().hasKeyboardFocus (false); }));
        MessageLoop::runFor (100);
        EXPECT_TRUE (pairing.confirmed.empty()) << "the click that brought the user to the field confirms nothing";

        // Each confirmation waits until the page has answered it: a change that follows no
        // confirmation empties the hint first.
        const auto confirm = [&]
        {
            pairing.sendChangeMessage();
            if (! MessageLoop::runUntil ([&] { return page.hintText().isEmpty(); }))
                return false;
            if (byClickOnPair)
                return clickOn (page.pairButton(), { 32, 32 });
            return std::system ("xdotool key Return") == 0;
        };
        clock.now += 999;
        ASSERT_TRUE (confirm());
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return page.hintText() == KeshPairingComponent::confirmTooEarlyText; }));
        EXPECT_TRUE (pairing.confirmed.empty());
        clock.now += 1;
        ASSERT_TRUE (confirm());
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return ! pairing.confirmed.empty(); }));
        EXPECT_EQ (pairing.confirmed, std::vector<int> { 5252 });
    }
}

// A page made anew (as a phone's first request makes it) puts the focus where the user left
// it: on the second Disconnect button he tabbed to, and on the page after a Disconnect, so
// the next Return confirms nothing. The memory is the owner's.
TEST_F (PairingFocus, APageMadeAnewKeepsWhereTheUserLeftTheFocus)
{
    store (4711, 2222);
    TopWindow main (desktop->display, 20);
    ASSERT_TRUE (activate (main));
    auto memory = std::make_shared<PairingPageMemory>();
    StepClock clock;
    pairing.waiting = 5252;
    const juce::KeyPress tab (juce::KeyPress::tabKey), enter (juce::KeyPress::returnKey);

    auto page = std::make_unique<KeshPairingComponent> (&pairing, memory, &clock);
    main.addAndMakeVisible (*page);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return page->hasKeyboardFocus (false); }));
    EXPECT_TRUE (page->keyPressed (tab));
    EXPECT_TRUE (page->keyPressed (tab));
    ASSERT_TRUE (page->disconnectButton (1).hasKeyboardFocus (false));

    page = nullptr;
    page = std::make_unique<KeshPairingComponent> (&pairing, memory, &clock);
    main.addAndMakeVisible (*page);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return page->disconnectButton (1).hasKeyboardFocus (false); }))
        << "the Tab position is kept";

    // Return disconnects B; the request is offered with the focus on the page. The stranger
    // takes it back and asks again with a new code: a new page, the focus still on the page.
    static_cast<juce::Component&> (page->disconnectButton (1)).keyPressed (enter);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return page->codeEditor().isVisible(); }));
    EXPECT_EQ (pairing.unpaired, std::vector<int> { 2222 });
    EXPECT_TRUE (page->hasKeyboardFocus (false));

    pairing.waiting = 6363;
    page = nullptr;
    page = std::make_unique<KeshPairingComponent> (&pairing, memory, &clock);
    main.addAndMakeVisible (*page);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return page->hasKeyboardFocus (false); }));
    EXPECT_EQ (page->codeEditor().getText(), "6363");
    clock.now += 5000;
    ASSERT_EQ (std::system ("xdotool key Return"), 0);
    MessageLoop::runFor (200);
    EXPECT_TRUE (pairing.confirmed.empty());
    EXPECT_FALSE (page->codeEditor().hasKeyboardFocus (false));

    // Tab brings the user to the field; the new page keeps that too.
    EXPECT_TRUE (page->keyPressed (tab));
    ASSERT_TRUE (page->codeEditor().hasKeyboardFocus (false));
    page = nullptr;
    page = std::make_unique<KeshPairingComponent> (&pairing, memory, &clock);
    main.addAndMakeVisible (*page);
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return page->codeEditor().hasKeyboardFocus (false); }));
}
