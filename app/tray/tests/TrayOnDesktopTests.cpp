// The program on a desktop of its own: a private X server, a real system tray (trayer) and a
// private sound server. With a tray the icon docks at its size, a click opens the menu and
// "EQ" switches the equaliser; a tray that goes away takes the icon with it, and one that
// starts later or again gets it; without a tray there is no icon window at all and the
// program runs as usual.
#include "MessageLoop.h"
#include "PrivateDisplay.h"
#include "PrivateSoundServer.h"
#include "TestSoundServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <optional>
#include <regex>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
    constexpr const char* iconName = "Velmor Lumo+ status icon";

    PrivateSoundServer* const& sound = TestSoundServer::forAllTests();
    PrivateDisplay* desktop = nullptr;

    class DesktopEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            desktop = new PrivateDisplay();
        }

        void TearDown() override
        {
            delete desktop;
            desktop = nullptr;
        }
    };

    const auto* environment = ::testing::AddGlobalTestEnvironment (new DesktopEnvironment());

    // A window that goes while it is being asked about is an answer, not the end of the tests.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }
    [[maybe_unused]] const XErrorHandler previousErrorHandler = XSetErrorHandler (ignoreXError);

    struct Found { Window window = 0; Window parent = 0; int width = 0; bool viewable = false; };

    // The first window of this name anywhere in the tree.
    Found findWindow (const char* wanted, Window from = 0)
    {
        auto* d = desktop->display;
        if (from == 0)
            from = DefaultRootWindow (d);

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Found found;

        if (XQueryTree (d, from, &root, &parent, &children, &count) == 0)
            return found;

        for (unsigned int i = 0; i < count && found.window == 0; ++i)
        {
            XTextProperty name {};
            if (XGetWMName (d, children[i], &name) != 0 && name.value != nullptr)
            {
                if (juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems) == wanted)
                {
                    XWindowAttributes attributes {};
                    XGetWindowAttributes (d, children[i], &attributes);
                    found = { children[i], from, attributes.width, attributes.map_state == IsViewable };
                }
                XFree (name.value);
            }
            if (found.window == 0)
                found = findWindow (wanted, children[i]);
        }

        if (children != nullptr)
            XFree (children);
        return found;
    }

    // A popup menu: a shown top-level window that no window manager would frame; 0 for none.
    Window shownMenu()
    {
        auto* d = desktop->display;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window shown = 0;

        if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (d, children[i], &attributes) != 0 && attributes.override_redirect
                    && attributes.map_state == IsViewable && attributes.width > 40 && attributes.height > 40)
                    shown = children[i];
            }
            XFree (children);
        }

        return shown;
    }

    struct Geometry { int x = 0, y = 0, width = 0, height = 0; };

    // Where a window is on the screen; nothing when it is gone.
    std::optional<Geometry> geometryOf (Window window)
    {
        auto* d = desktop->display;
        XWindowAttributes attributes {};
        Window child = 0;
        Geometry g;

        if (window == 0 || XGetWindowAttributes (d, window, &attributes) == 0
            || XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &g.x, &g.y, &child) == 0)
            return std::nullopt;

        g.width = attributes.width;
        g.height = attributes.height;
        return g;
    }

    // The popup menu once it has stayed the same window at the same place for a moment: a
    // menu can be replaced by another one when a delayed press reaches the icon. Nothing
    // when, with no menu shown, giveUp() holds.
    std::optional<Geometry> settledMenu (int timeoutMs, const std::function<bool()>& giveUp)
    {
        Window last = 0;
        Geometry lastGeometry;
        auto since = juce::Time::getMillisecondCounter();
        std::optional<Geometry> settled;

        MessageLoop::waitFor ([&]
        {
            const auto menu = shownMenu();
            const auto geometry = geometryOf (menu);
            const auto now = juce::Time::getMillisecondCounter();

            if (menu == 0 || ! geometry)
            {
                last = 0;
                return giveUp();
            }

            if (menu != last || geometry->x != lastGeometry.x || geometry->y != lastGeometry.y
                || geometry->height != lastGeometry.height)
            {
                last = menu;
                lastGeometry = *geometry;
                since = now;
                return false;
            }

            if (now - since < 1200)
                return false;

            settled = *geometry;
            return true;
        }, timeoutMs);

        return settled;
    }

    // The icon once the tray has done laying it out: the same window at the same place and
    // size for a moment. A tray lays an icon out again when the icon's size hints change
    // after it docked (JUCE rewrites them when it first paints a window, and the icon puts
    // its size back), and a press that comes while the tray moves the window lands on the
    // tray instead: a user does not click within that moment, a test must wait for it.
    std::optional<Geometry> settledIcon (int timeoutMs)
    {
        Window last = 0;
        Geometry lastGeometry;
        auto since = juce::Time::getMillisecondCounter();
        std::optional<Geometry> settled;

        MessageLoop::waitFor ([&]
        {
            const auto icon = findWindow (iconName);
            const auto geometry = icon.viewable ? geometryOf (icon.window) : std::nullopt;
            const auto now = juce::Time::getMillisecondCounter();

            if (! geometry || geometry->width < 16)
            {
                last = 0;
                return false;
            }

            if (icon.window != last || geometry->x != lastGeometry.x || geometry->y != lastGeometry.y
                || geometry->width != lastGeometry.width || geometry->height != lastGeometry.height)
            {
                last = icon.window;
                lastGeometry = *geometry;
                since = now;
                return false;
            }

            if (now - since < 1500)
                return false;

            settled = *geometry;
            return true;
        }, timeoutMs);

        return settled;
    }

    // How many pixels inside a window's edge are lit (the icon's artwork on the dark ground).
    int litPixels (Window window)
    {
        const auto geometry = geometryOf (window);
        if (! geometry || geometry->width <= 0 || geometry->height <= 0)
            return 0;

        auto* image = XGetImage (desktop->display, window, 0, 0, (unsigned) geometry->width, (unsigned) geometry->height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;

        int lit = 0;
        for (int y = 4; y < geometry->height - 4; ++y)
            for (int x = 4; x < geometry->width - 4; ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                lit += ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff) > 3 * 0x60 ? 1 : 0;
            }

        XDestroyImage (image);
        return lit;
    }

    bool trayRuns()
    {
        auto* d = desktop->display;
        XSync (d, False);
        return XGetSelectionOwner (d, XInternAtom (d, "_NET_SYSTEM_TRAY_S0", False)) != None;
    }

    // Once its tray has gone, the icon is not left behind as a window of its own.
    bool trayGoneWithoutStrayIcon()
    {
        if (! MessageLoop::waitFor ([] { return ! trayRuns(); }))
            return false;
        return MessageLoop::waitFor ([]
        {
            const auto left = findWindow (iconName);
            return ! (left.viewable && left.parent == DefaultRootWindow (desktop->display));
        });
    }

    // The program with its own settings folder, on the private display, its output in files.
    class Program
    {
    public:
        explicit Program (const juce::File& configFolder) : config (configFolder) { config.createDirectory(); }
        ~Program() { stop (SIGKILL); }

        bool start()
        {
            log = config.getChildFile ("program.log");
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);

            setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
            setenv ("DISPLAY", desktop->name.toRawUTF8(), 1);
            std::string path (VELMOR_APP_PATH);
            char* argv[] = { path.data(), nullptr };
            const bool ok = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, environ) == 0;
            posix_spawn_file_actions_destroy (&actions);
            return ok;
        }

        bool isRunning()
        {
            siginfo_t info {};
            return pid > 0 && waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
        }

        // Up: the main window shown and the routing in place. The default output is asked for
        // twice a second at most: each pactl is a process and a connection to the server, and
        // asked at every turn of the loop they took as much of a starved core as the
        // program's own start.
        bool waitUntilUp()
        {
            auto lastAsked = juce::Time::getMillisecondCounter() - 1000;
            return MessageLoop::waitFor ([&]
                   {
                       if (! isRunning())
                           return true;   // an ended program ends the wait, not the hang ceiling
                       if (! findWindow ("Velmor Lumo+").viewable || juce::Time::getMillisecondCounter() - lastAsked < 500)
                           return false;
                       lastAsked = juce::Time::getMillisecondCounter();
                       return PrivateSoundServer::pactl ({ "get-default-sink" }).trim() == "TavikStream";
                   })
                && isRunning();
        }

        // For a failed wait: which of the conditions for "up" holds now.
        juce::String state()
        {
            return juce::String ("main window ") + (findWindow ("Velmor Lumo+").viewable ? "viewable" : "not viewable")
                 + ", default sink " + PrivateSoundServer::pactl ({ "get-default-sink" }).trim()
                 + (isRunning() ? ", running" : ", not running");
        }

        int stop (int signalNumber)
        {
            if (pid <= 0)
                return -1;
            kill (pid, signalNumber);
            int status = 0;
            if (! MessageLoop::waitFor ([&] { return waitpid (pid, &status, WNOHANG) == pid; }))
                return -1;
            pid = -1;
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }

        juce::String setting (const juce::String& key) const
        {
            if (auto xml = juce::parseXML (config.getChildFile ("Tavik Studio/Velmor Lumo+.settings")))
                for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                    if (value->getStringAttribute ("name") == key)
                        return value->getStringAttribute ("val");
            return {};
        }

        juce::String output() const { return log.loadFileAsString().getLastCharacters (3000); }

        juce::File config, log;
        pid_t pid = -1;
    };

    int xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        setenv ("DISPLAY", desktop->name.toRawUTF8(), 1);
        Subprocess tool (command);
        return tool.waitForExit (MessageLoop::hangCeilingMs);
    }

    // For a click that opened no menu: when the program's test build told of the press it
    // got after `since` (the system's monotonic milliseconds), waiting a while longer for it,
    // or that it never came. A press that comes late tells of a starved program, one that
    // never comes of a lost click.
    juce::String pressAfter (const juce::File& log, juce::uint32 since)
    {
        juce::String told;
        MessageLoop::waitFor ([&]
        {
            for (auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
                if (line.contains ("status icon: press at") && line.contains ("(at "))
                    if (const auto at = (juce::uint32) line.fromLastOccurrenceOf ("(at ", false, false).getLargeIntValue(); at >= since)
                    {
                        told = "the program told of the press " + juce::String ((int) (at - since)) + " ms after the click";
                        return true;
                    }
            return false;
        }, 30000);
        return told.isNotEmpty() ? told : juce::String ("the press never reached the program");
    }

    // Clicks the settled icon and answers the menu the click opens. A click that opens none
    // is tried again only where the tray has laid the icon out anew since (another window,
    // place or size than the one clicked): that press went to the tray, not to the program.
    // Each click is told in `story`, with what became of its press when `log` is the
    // program's.
    std::optional<Geometry> clickIconForMenu (juce::String& story, const juce::File& log = {})
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto where = settledIcon (MessageLoop::hangCeilingMs);
            const auto clicked = findWindow (iconName).window;

            if (! where)
            {
                story << "the tray did not settle the icon; ";
                return std::nullopt;
            }

            const auto clickedAt = juce::Time::getMillisecondCounter();
            xdotool ({ "mousemove", "--sync", juce::String (where->x + where->width / 2), juce::String (where->y + where->height / 2),
                       "click", "1" });

            // The press went to the tray when the tray has laid the icon out anew since the
            // click (another window, place or size than the one clicked).
            const auto movedSinceClick = [&]
            {
                const auto now = findWindow (iconName);
                const auto after = now.viewable ? geometryOf (now.window) : std::nullopt;
                return now.window != clicked || ! after || after->x != where->x || after->y != where->y
                    || after->width != where->width || after->height != where->height;
            };

            if (auto menu = settledMenu (MessageLoop::hangCeilingMs, movedSinceClick))
                return menu;

            const bool laidOutAgain = movedSinceClick();

            story << "no menu after a click on the icon at " << where->x << "," << where->y << " " << where->width << "x" << where->height
                  << " (at " << (juce::int64) clickedAt << " ms)"
                  << (laidOutAgain ? " (the tray has laid it out again since)" : " (still there)")
                  << (log != juce::File() ? ", " + pressAfter (log, clickedAt) : juce::String()) << "; ";

            if (! laidOutAgain)
                return std::nullopt;
        }

        return std::nullopt;
    }

    struct TrayTest : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (sound != nullptr && sound->isRunning());
            ASSERT_TRUE (desktop != nullptr && desktop->display != nullptr) << "no private X server";
            folder = sound->getDirectory().getChildFile ("tray-" + juce::String (++runs));
        }

        void TearDown() override
        {
            PrivateSoundServer::pactl ({ "set-default-sink", PrivateSoundServer::outputSink });
        }

        // trayer takes icons with an alpha channel; tint2 without a compositor names a visual
        // of 24 bits for its icons and cannot embed a 32-bit window.
        void startTray (const char* which = "trayer")
        {
            setenv ("DISPLAY", desktop->name.toRawUTF8(), 1);
            if (juce::String (which) == "tint2")
                tray.start ({ "tint2" });
            else
                tray.start ({ "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
                              "--SetDockType", "false", "--SetPartialStrut", "false" });
            ASSERT_TRUE (MessageLoop::waitFor ([] { return trayRuns(); })) << which << " took the tray selection";
        }

        juce::File folder;
        Subprocess tray;
        static inline int runs = 0;
    };
}

TEST_F (TrayTest, TheIconDocksItsMenuSwitchesTheEqualiserAndItLeavesWithTheTray)
{
    startTray();
    Program program (folder);
    ASSERT_TRUE (program.start());
    ASSERT_TRUE (program.waitUntilUp()) << program.state() << "\n" << program.output();

    Found icon;
    ASSERT_TRUE (MessageLoop::waitFor ([&] { icon = findWindow (iconName); return icon.viewable && icon.width >= 16; }))
        << "width " << icon.width << "\n" << program.output();
    EXPECT_NE (icon.parent, DefaultRootWindow (desktop->display)) << "the tray holds it";
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return litPixels (findWindow (iconName).window) > 30; })) << "the artwork is drawn";

    const auto eqBefore = program.setting ("eqbypass");
    ASSERT_EQ (eqBefore, "0") << "a first start has the equaliser on";

    // A click on the settled icon opens the menu; from its end upwards: Quit, Show, Zyr,
    // AC, EQ. "EQ" is the fifth row from the bottom: Quit, Show, a separator, Zyr, AC, EQ, in
    // rows of 22 pixels, separators of 10 and a border of 2. The setting is saved within
    // seconds.
    juce::String story;
    const auto menu = clickIconForMenu (story, program.log);
    ASSERT_TRUE (menu.has_value()) << "a click opens the menu: " << story << "\n" << program.output();

    const auto eqRow = menu->y + menu->height - 2 - 22 * 4 - 10 - 11;
    xdotool ({ "mousemove", "--sync", juce::String (menu->x + 40), juce::String (eqRow) });
    juce::Thread::sleep (200);
    xdotool ({ "click", "1" });
    const bool switched = MessageLoop::waitFor ([&] { return program.setting ("eqbypass") == "1"; });
    EXPECT_TRUE (switched) << "EQ switched the equaliser off\n" << program.output();

    // The tray goes away: the icon does not stay behind as a window of its own.
    tray.terminate();
    EXPECT_TRUE (trayGoneWithoutStrayIcon()) << "no stray icon window";
    EXPECT_TRUE (program.isRunning()) << program.output();

    EXPECT_EQ (program.stop (SIGTERM), 0) << program.output();
    EXPECT_EQ (program.setting ("eqbypass"), "1");
}

TEST_F (TrayTest, UnderATrayWithoutAlphaTheIconDocksDrawnAndAClickOpensTheMenu)
{
    startTray ("tint2");
    Program program (folder);
    ASSERT_TRUE (program.start());
    ASSERT_TRUE (program.waitUntilUp()) << program.state() << "\n" << program.output();

    Found icon;
    ASSERT_TRUE (MessageLoop::waitFor ([&] { icon = findWindow (iconName); return icon.viewable && icon.width >= 16; }))
        << "the icon is in the tray\n" << program.output();
    EXPECT_NE (icon.parent, DefaultRootWindow (desktop->display)) << "the tray holds it";
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return litPixels (findWindow (iconName).window) > 30; })) << "the artwork is drawn";

    juce::String story;
    EXPECT_TRUE (clickIconForMenu (story, program.log).has_value()) << "a click opens the menu: " << story << "\n" << program.output();

    xdotool ({ "key", "Escape" });
    tray.terminate();
    EXPECT_EQ (program.stop (SIGTERM), 0) << program.output();
}

// A tray that starts after the program, or in place of one that quit, announces itself, and
// the icon docks in it, drawn: trayer after a start without a tray, then tint2 after trayer
// quit, then trayer again after tint2 quit.
TEST_F (TrayTest, ATrayThatStartsLaterOrAgainGetsTheIcon)
{
    ASSERT_FALSE (trayRuns());
    Program program (folder);
    ASSERT_TRUE (program.start());
    ASSERT_TRUE (program.waitUntilUp()) << program.state() << "\n" << program.output();
    EXPECT_EQ (findWindow (iconName).window, 0ul) << "no icon window without a tray";

    for (const auto* which : { "trayer", "tint2", "trayer" })
    {
        SCOPED_TRACE (which);
        startTray (which);

        Found icon;
        EXPECT_TRUE (MessageLoop::waitFor ([&]
        {
            icon = findWindow (iconName);
            return icon.viewable && icon.width >= 16 && icon.parent != DefaultRootWindow (desktop->display);
        })) << "the icon docks in the tray\n" << program.output();
        EXPECT_TRUE (MessageLoop::waitFor ([&] { return litPixels (findWindow (iconName).window) > 30; }))
            << "the artwork is drawn";

        tray.terminate();
        ASSERT_TRUE (trayGoneWithoutStrayIcon()) << "no stray icon window";
    }

    EXPECT_TRUE (program.isRunning()) << program.output();
    EXPECT_EQ (program.stop (SIGTERM), 0) << program.output();
}

TEST_F (TrayTest, WithoutATrayThereIsNoIconWindowAndTheProgramRuns)
{
    ASSERT_FALSE (trayRuns());
    Program program (folder);
    ASSERT_TRUE (program.start());
    ASSERT_TRUE (program.waitUntilUp()) << program.state() << "\n" << program.output();

    // Once the icon has found no tray (its story says so), no window of it is left, and none
    // comes until a tray starts.
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return program.log.loadFileAsString().contains ("status icon: not docked"); }))
        << program.output();
    EXPECT_EQ (findWindow (iconName).window, 0ul) << "no icon window at all";
    EXPECT_TRUE (program.isRunning());
    EXPECT_EQ (program.stop (SIGTERM), 0) << program.output();
}

// libjack, which Debian's desktop sound packages bring in, prints to standard error when it
// looks for a JACK server that does not run (and ALSA's "jack" device loads it too). The
// program works with the sound server's outputs and leaves JACK alone unless the user chose
// it: no JACK line at the start, nor at a click that builds the menu.
TEST_F (TrayTest, NoJackLineAtTheStartOrAtAClickOnTheIcon)
{
    // Left loaded: unloading it would leave its static objects' memory to the leak check.
    ASSERT_NE (dlopen ("libjack.so.0", RTLD_LAZY), nullptr) << "libjack is installed, so the program could reach it";

    startTray();
    Program program (folder);
    ASSERT_TRUE (program.start());
    ASSERT_TRUE (program.waitUntilUp()) << program.state() << "\n" << program.output();

    juce::String story;
    const auto menu = clickIconForMenu (story, program.log);
    EXPECT_TRUE (menu.has_value()) << "a click opens the menu: " << story << "\n" << program.output();
    xdotool ({ "key", "Escape" });
    tray.terminate();
    EXPECT_EQ (program.stop (SIGTERM), 0) << program.output();

    const std::regex jackLine (R"((^|[^A-Za-z])jack|cannot connect to server)", std::regex::icase);
    juce::StringArray jackLines;
    for (auto& line : juce::StringArray::fromLines (program.log.loadFileAsString()))
        if (std::regex_search (line.toStdString(), jackLine))
            jackLines.add (line);

    EXPECT_TRUE (jackLines.isEmpty()) << jackLines.joinIntoString ("\n");
}
