// The application's calls to the X server over JUCE's connection, on a private X server with
// no window manager, checked from a connection of the test's own: a window's map state, its
// urgency hint next to the hints it had, and a window that is gone by the time it is asked.
#include "MessageLoop.h"
#include "TestDisplay.h"
#include "XConnection.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>

namespace
{
    PrivateDisplay* const& desktop = TestDisplay::forAllTests();

    void* handleOf (Window window) { return reinterpret_cast<void*> ((std::uintptr_t) window); }

    // A top-level window made on the test's connection; mapped or not, with or without
    // window-manager hints of its own.
    Window makeWindow (bool mapped, bool withHints, Window parent = 0)
    {
        auto* x = desktop->display;
        const auto window = XCreateSimpleWindow (x, parent != 0 ? parent : DefaultRootWindow (x), 10, 10, 200, 100, 0, 0, 0);

        if (withHints)
        {
            XWMHints hints {};
            hints.flags = InputHint | StateHint;
            hints.input = True;
            hints.initial_state = NormalState;
            XSetWMHints (x, window, &hints);
        }

        if (mapped)
            XMapWindow (x, window);

        XSync (x, False);
        return window;
    }

    // The window's WM_HINTS as the test's connection reads them (flags 0 when it has none).
    XWMHints hintsOf (Window window)
    {
        XSync (desktop->display, False);
        XWMHints result {};

        if (auto* hints = XGetWMHints (desktop->display, window))
        {
            result = *hints;
            XFree (hints);
        }

        return result;
    }

    struct XConnectionTest : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (desktop != nullptr && desktop->display != nullptr) << "no private X server";
        }
    };
}

TEST_F (XConnectionTest, MapStateIsTheServersAndAWindowNotThereHidesNothing)
{
    const auto parent = makeWindow (false, false);
    const struct { const char* what; Window window; XConnection::MapState expected; } cases[] = {
        { "mapped", makeWindow (true, false), XConnection::MapState::viewable },
        { "unmapped", makeWindow (false, false), XConnection::MapState::unmapped },
        { "mapped in an unmapped parent", makeWindow (true, false, parent), XConnection::MapState::unviewable },
        { "never made", (Window) 0x7ffff01, XConnection::MapState::viewable },
    };

    for (const auto& c : cases)
        EXPECT_EQ (XConnection::mapStateOf (handleOf (c.window)), c.expected) << c.what;

    EXPECT_EQ (XConnection::mapStateOf (nullptr), XConnection::MapState::viewable);
    XDestroyWindow (desktop->display, parent);
}

// Set and cleared, the urgency flag alone changes: hints the window had stay as they were, and
// a window without any gets the flag alone. A window destroyed meanwhile answers false, and
// leaves the next call's answer alone.
TEST_F (XConnectionTest, UrgencyChangesTheFlagAloneAndFailsOnAWindowThatIsGone)
{
    for (const bool withHints : { true, false })
    {
        SCOPED_TRACE (withHints ? "a window with hints of its own" : "a window without hints");
        const auto window = makeWindow (true, withHints);
        const auto before = hintsOf (window);

        ASSERT_TRUE (XConnection::setUrgent (handleOf (window), true));
        EXPECT_TRUE (XConnection::isUrgent (handleOf (window)));
        auto now = hintsOf (window);
        EXPECT_EQ (now.flags, before.flags | XUrgencyHint);
        EXPECT_EQ (now.input, before.input);
        EXPECT_EQ (now.initial_state, before.initial_state);

        ASSERT_TRUE (XConnection::setUrgent (handleOf (window), false));
        EXPECT_FALSE (XConnection::isUrgent (handleOf (window)));
        now = hintsOf (window);
        EXPECT_EQ (now.flags, before.flags);
        EXPECT_EQ (now.input, before.input);

        XDestroyWindow (desktop->display, window);
        XSync (desktop->display, False);
        EXPECT_FALSE (XConnection::setUrgent (handleOf (window), true)) << "the window is gone";
        EXPECT_FALSE (XConnection::setUrgent (handleOf (window), false)) << "the window is gone";
        EXPECT_FALSE (XConnection::isUrgent (handleOf (window)));

        const auto other = makeWindow (true, withHints);
        EXPECT_TRUE (XConnection::setUrgent (handleOf (other), true)) << "the error was the gone window's alone";
        EXPECT_NE (hintsOf (other).flags & XUrgencyHint, 0);
        XDestroyWindow (desktop->display, other);
    }

    EXPECT_FALSE (XConnection::setUrgent (nullptr, true));
}

// A window of JUCE's own, as the application marks its main window: once the component has
// left the desktop (JUCE destroys its window), marking it fails.
TEST_F (XConnectionTest, AJuceWindowThatLeftTheDesktopCannotBeMarked)
{
    auto component = std::make_unique<juce::Component>();
    component->setBounds (40, 40, 300, 200);
    component->addToDesktop (0);
    component->setVisible (true);
    void* handle = component->getWindowHandle();
    ASSERT_NE (handle, nullptr);

    EXPECT_TRUE (XConnection::setUrgent (handle, true));
    EXPECT_NE (hintsOf ((Window) (std::uintptr_t) handle).flags & XUrgencyHint, 0);

    component->removeFromDesktop();
    MessageLoop::flush();
    EXPECT_FALSE (XConnection::setUrgent (handle, false));
    EXPECT_FALSE (XConnection::isUrgent (handle));
}

TEST_F (XConnectionTest, HeldKeysAreReportedAsHeldWhereTheServerCan)
{
    EXPECT_TRUE (XConnection::reportHeldKeysAsHeld()) << "Xvfb has the keyboard extension";
}
