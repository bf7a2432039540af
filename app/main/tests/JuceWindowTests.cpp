// Windows as our build of JUCE has them (cmake/juce-patches), on a private X server. A window's
// repaint clock ticks while the window has repaints to make and sleeps otherwise, shown or
// hidden, so an idle window costs no wake-ups; its ticks are counted as wake-ups of JUCE's
// timer thread (every tick of a clock is at least one), in a process with no timer of its
// own, where that thread otherwise sleeps in waits of 100 ms at most (ten wake-ups a second).
// A drawing image made anew leaves the window where it is, X events read along with the
// answer to a request are dispatched, and a window's title is in the properties desktops read.
#include "MessageLoop.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fstream>
#include <optional>
#include <string>

namespace
{
    PrivateDisplay* const& desktop = TestDisplay::forAllTests();

    // The voluntary context switches of JUCE's timer thread so far; nothing when it is not found.
    std::optional<long> timerThreadWakeUps()
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getChildFile ("comm").loadFileAsString().trim() != "JUCE Timer")
                continue;

            std::ifstream status (task.getChildFile ("status").getFullPathName().toStdString());
            for (std::string line; std::getline (status, line);)
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                    return std::stol (line.substr (line.find (':') + 1));
        }

        return std::nullopt;
    }

    // Wake-ups of the timer thread over at least `ms` of the message loop, and how long that
    // really took: a loaded machine lengthens the stretch, and the thread's own waits with it.
    struct WakeUps
    {
        long count = -1;
        double seconds = 0.0;

        // At most its ten waits a second, and a few more; a repaint clock ticking at frame
        // rate would be six times that.
        long allowed() const { return (long) (10.0 * seconds) + 15; }
    };

    WakeUps wakeUpsOver (int ms)
    {
        const auto before = timerThreadWakeUps();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        MessageLoop::runFor (ms);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const auto after = timerThreadWakeUps();
        return { before && after ? *after - *before : -1, seconds };
    }

    struct Canvas final : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::darkgrey);
            if (animating)
                repaint();
        }

        int paints = 0;
        bool animating = false;
    };

    // The window's place on the screen, as the X server has it.
    juce::Point<int> placeOf (juce::Component& window)
    {
        auto* d = desktop->display;
        int x = 0, y = 0;
        Window child = 0;
        XSync (d, False);
        XTranslateCoordinates (d, (Window) (juce::pointer_sized_uint) window.getWindowHandle(), DefaultRootWindow (d),
                               0, 0, &x, &y, &child);
        return { x, y };
    }

    // A window's text property as its raw bytes and the name of its type; nothing when unset.
    std::optional<std::pair<std::string, std::string>> textProperty (Window window, const char* name)
    {
        auto* d = desktop->display;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::optional<std::pair<std::string, std::string>> found;

        XSync (d, False);
        if (XGetWindowProperty (d, window, XInternAtom (d, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                                &items, &remaining, &data) == Success
            && data != nullptr && type != None && format == 8)
        {
            char* typeName = XGetAtomName (d, type);
            found = std::make_pair (std::string ((const char*) data, items), std::string (typeName));
            XFree (typeName);
        }

        if (data != nullptr)
            XFree (data);
        return found;
    }

    struct JuceWindow : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (desktop != nullptr && desktop->display != nullptr) << "no private X server";

            // The timer thread exists from the first timer on; this one is gone at once.
            struct Once final : juce::Timer { void timerCallback() override { stopTimer(); } } once;
            once.startTimer (1);
            MessageLoop::runFor (50);
            ASSERT_TRUE (timerThreadWakeUps().has_value());

            canvas.setBounds (200, 150, 320, 240);
            canvas.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            canvas.setVisible (true);
            ASSERT_TRUE (MessageLoop::waitFor ([&] { return canvas.paints > 0; }, 20000)) << "the window is drawn";
        }

        Canvas canvas;
    };
}

// Shown or hidden, a window with nothing to repaint has no clock: after the drawing image's
// release (three seconds after the last paint) the timer thread wakes only for its own waits.
// The same window drawing all the time ticks once per paint at least.
TEST_F (JuceWindow, ItsRepaintClockSleepsWhileNothingIsRepaintedAndTicksForEveryPaint)
{
    for (const bool shown : { true, false })
    {
        SCOPED_TRACE (shown ? "shown" : "hidden");
        canvas.setVisible (shown);
        MessageLoop::runFor (3500);

        const auto paintsBefore = canvas.paints;
        const auto wakeUps = wakeUpsOver (3000);
        EXPECT_GE (wakeUps.count, 0);
        EXPECT_LE (wakeUps.count, wakeUps.allowed()) << "over " << wakeUps.seconds << " s";
        EXPECT_EQ (canvas.paints, paintsBefore) << "nothing was painted meanwhile";
    }

    canvas.setVisible (true);
    canvas.animating = true;
    canvas.repaint();
    const auto before = timerThreadWakeUps();
    const auto paintsBefore = canvas.paints;
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return canvas.paints >= paintsBefore + 60; }, 30000)) << "the window draws";
    canvas.animating = false;
    const auto after = timerThreadWakeUps();
    ASSERT_TRUE (before && after);
    // Every paint took a tick, and a tick is a wake-up unless the timer thread found the next
    // one due already (a starved machine): at least half of them are.
    EXPECT_GE (*after - *before, 30) << "the paints took ticks of the clock";

    // Idle again, it sleeps again; one repaint wakes it and is drawn.
    MessageLoop::runFor (3500);
    const auto idle = wakeUpsOver (3000);
    EXPECT_LE (idle.count, idle.allowed()) << "over " << idle.seconds << " s";
    const auto idlePaints = canvas.paints;
    canvas.repaint();
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return canvas.paints > idlePaints; }, 20000)) << "a repaint wakes the clock";
}

// The drawing image, made anew for the first paint after its release, leaves the window where
// it is. Here the window is moved by another client (as a window manager restores a window
// elsewhere than JUCE last read it) and painted before JUCE has heard of the move: it stays
// where it was moved to, and JUCE then follows it.
TEST_F (JuceWindow, ThePaintAfterTheImageWasReleasedLeavesItWhereItIs)
{
    MessageLoop::runFor (3500);   // the image is released
    auto* peer = canvas.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto window = (Window) (juce::pointer_sized_uint) canvas.getWindowHandle();
    ASSERT_EQ (placeOf (canvas), juce::Point<int> (200, 150));

    XMoveWindow (desktop->display, window, 600, 400);
    XSync (desktop->display, False);
    const auto paints = canvas.paints;
    peer->repaint (canvas.getLocalBounds());
    peer->performAnyPendingRepaintsNow();
    EXPECT_GT (canvas.paints, paints);

    MessageLoop::runFor (500);
    EXPECT_EQ (placeOf (canvas), juce::Point<int> (600, 400));
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return canvas.getScreenPosition() == juce::Point<int> (600, 400); }, 10000))
        << "JUCE follows the move";
}

// Xlib reads whatever the server has sent while it waits for an answer (here the pointer's
// place, as a tooltip window's timer asks for it): a move made by another client, read that
// way, is dispatched though nothing more arrives on the connection, and the window follows it.
TEST_F (JuceWindow, AnEventReadAlongWithAnAnswerIsDispatched)
{
    MessageLoop::runFor (200);
    const auto window = (Window) (juce::pointer_sized_uint) canvas.getWindowHandle();

    XMoveWindow (desktop->display, window, 480, 320);
    XSync (desktop->display, False);   // the server has sent the program its ConfigureNotify
    (void) juce::Desktop::getMousePosition();

    EXPECT_TRUE (MessageLoop::waitFor ([&] { return canvas.getScreenPosition() == juce::Point<int> (480, 320); }, 10000))
        << "the window is at " << canvas.getScreenPosition().toString();
}

// The title is on the window as UTF-8 where taskbars and pagers read it (_NET_WM_NAME and
// _NET_WM_ICON_NAME), beside WM_NAME, for a plain window, after a rename and for a dialog
// whose title is translated; the bytes are checked against the title's own UTF-8.
TEST_F (JuceWindow, ItsTitleIsOnTheWindowInUtf8ForTheDesktop)
{
    const auto titleOf = [] (juce::Component& window, const juce::String& expected)
    {
        const auto handle = (Window) (juce::pointer_sized_uint) window.getWindowHandle();
        const std::string bytes (expected.toRawUTF8());

        // The server reads JUCE's connection in its own time, not before this one's requests.
        MessageLoop::waitFor ([&]
        {
            const auto name = textProperty (handle, "_NET_WM_NAME");
            return name.has_value() && name->first == bytes;
        }, 10000);

        for (const auto* name : { "_NET_WM_NAME", "_NET_WM_ICON_NAME" })
        {
            const auto found = textProperty (handle, name);
            ASSERT_TRUE (found.has_value()) << name;
            EXPECT_EQ (found->first, bytes) << name;
            EXPECT_EQ (found->second, "UTF8_STRING") << name;
        }

        // WM_NAME stays as JUCE writes it, converted through the C locale, which loses what
        // Latin-1 lacks (the dash here): the same for a plain title.
        const auto legacy = textProperty (handle, "WM_NAME");
        ASSERT_TRUE (legacy.has_value());
        if (expected.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+ "))
            EXPECT_EQ (legacy->first, bytes) << "WM_NAME";
        else
            EXPECT_FALSE (legacy->first.empty()) << "WM_NAME";
    };

    canvas.setName ("Velmor Lumo+");
    titleOf (canvas, "Velmor Lumo+");

    const auto renamed = juce::String (juce::CharPointer_UTF8 ("R\xc3\xa9" "glages \xe2\x80\x93 \xc3\x89" "galiseur"));
    canvas.setName (renamed);
    titleOf (canvas, renamed);

    juce::DialogWindow::LaunchOptions options;
    auto* content = new juce::Component();
    content->setSize (200, 100);
    options.content.setOwned (content);
    options.dialogTitle = juce::String (juce::CharPointer_UTF8 ("\xc3\x9c" "ber Velmor Lumo+"));
    options.useNativeTitleBar = true;
    std::unique_ptr<juce::DialogWindow> dialog (options.create());
    ASSERT_NE (dialog, nullptr);
    dialog->setVisible (true);
    ASSERT_NE (dialog->getPeer(), nullptr);
    titleOf (*dialog, options.dialogTitle);
}
