// A phone's pairing request and the keyboard, on a private X server: the pairing page never
// asks the X server for the input focus, the main window carries the urgency hint while a
// request waits unattended, and the code field takes the focus when the user activates the
// window. After a Disconnect the focus stays on the page.
#include "FakeAppServices.h"
#include "KeshPairingComponent.h"
#include "MessageLoop.h"
#include "PairingAttention.h"
#include "TestDisplay.h"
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

    // A top-level window of the test's own.
    struct TopWindow final : juce::Component
    {
        explicit TopWindow (int x)
        {
            setBounds (x, 50, 800, 620);
            addToDesktop (0);
            setVisible (true);
        }

        ~TopWindow() override { removeFromDesktop(); }

        Window handle() const { return (Window) (juce::pointer_sized_uint) getWindowHandle(); }
    };

    Window focusedWindow()
    {
        Window window = 0;
        int revert = 0;
        XSync (desktop->display, False);
        XGetInputFocus (desktop->display, &window, &revert);
        return window;
    }

    bool viewable (Window window)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (desktop->display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    // The user (or a window manager) gives a window the focus.
    bool activate (const TopWindow& window)
    {
        if (! MessageLoop::runUntil ([&] { return viewable (window.handle()); }))
            return false;
        XSetInputFocus (desktop->display, window.handle(), RevertToParent, CurrentTime);
        XSync (desktop->display, False);
        return MessageLoop::runUntil ([&] { return window.getPeer()->isFocused() && focusedWindow() == window.handle(); });
    }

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
    TopWindow main (20), other (840);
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

// In the focused window the page takes the focus when it comes up, and the field when it
// shows. With two phones paired a keyboard user tabs to the second Disconnect and presses
// it; the waiting request is offered next, with the focus on the page, where Return
// confirms nothing; Tab then reaches the field.
TEST_F (PairingFocus, AfterADisconnectTheFocusStaysOnThePage)
{
    store (4711, 2222);
    TopWindow main (20);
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
    TopWindow main (20);
    ASSERT_TRUE (activate (main));
    KeshPairingComponent page (&pairing);
    main.addAndMakeVisible (page);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return page.codeEditor().hasKeyboardFocus (false); }));

    ASSERT_EQ (std::system ("xdotool keydown Return"), 0);
    MessageLoop::runFor (300);
    pairing.waiting = 5252;
    pairing.sendChangeMessage();
    MessageLoop::runFor (1500);   // the key repeats
    ASSERT_EQ (std::system ("xdotool keyup Return"), 0);
    MessageLoop::runFor (300);
    EXPECT_EQ (page.codeEditor().getText(), "5252");
    EXPECT_EQ (std::count (pairing.confirmed.begin(), pairing.confirmed.end(), 5252), 0);

    ASSERT_EQ (std::system ("xdotool key Return"), 0);
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return ! pairing.confirmed.empty() && pairing.confirmed.back() == 5252; }));
}
