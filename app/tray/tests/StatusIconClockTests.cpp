// The status icon's repaint clock in a real tray (trayer) on a private X server. JUCE runs a
// window's clock at its display's rate (100 Hz on Xvfb, which names no rate); the docked icon
// ticks about twelve times a second, and still does after the pointer came into it and after a
// click, whose release has JUCE read the rate again. The menu a click opens ticks at the
// display's rate, and no display is left lowered.
#include "DovrTaskBarComponent.h"

#include "MessageLoop.h"
#include "PrivateDisplay.h"
#include "Subprocess.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace
{
    PrivateDisplay* desktop = nullptr;

    // The test's own JUCE connection to X opens with its first window: the private server is
    // named in DISPLAY before that, so that the icon docks in the tray started there.
    class DesktopEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            desktop = new PrivateDisplay();
            if (desktop->display != nullptr)
                setenv ("DISPLAY", desktop->name.toRawUTF8(), 1);
        }

        // JUCE's connection is closed first (its shutdown does no more than this): a server
        // that goes under an open connection ends the program.
        void TearDown() override
        {
            juce::DeletedAtShutdown::deleteAll();
            delete desktop;
            desktop = nullptr;
        }
    };

    const auto* environment = ::testing::AddGlobalTestEnvironment (new DesktopEnvironment());

    struct NoHost final : DovrTaskBarComponent::Host
    {
        juce::AudioDeviceManager* getDeviceManager() override { return nullptr; }
        juce::AudioProcessorGraph* getGraph() override { return nullptr; }
        TavikHardwareDevice* getRouting() override { return nullptr; }
        void showApplication() override {}
        void quitApplication() override {}
    };

    bool trayRuns()
    {
        auto* d = desktop->display;
        XSync (d, False);
        return XGetSelectionOwner (d, XInternAtom (d, "_NET_SYSTEM_TRAY_S0", False)) != None;
    }

    int xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        Subprocess tool (command);
        return tool.waitForExit (20000);
    }

    // Where a window is on the screen, as the X server has it; nothing when it is gone.
    std::optional<juce::Rectangle<int>> screenBoundsOf (void* handle)
    {
        auto* d = desktop->display;
        const auto window = (Window) reinterpret_cast<std::uintptr_t> (handle);
        XWindowAttributes attributes {};
        Window child = 0;
        int x = 0, y = 0;

        if (window == 0 || XGetWindowAttributes (d, window, &attributes) == 0
            || XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child) == 0)
            return std::nullopt;

        return juce::Rectangle<int> (x, y, attributes.width, attributes.height);
    }

    // Ticks of a window's repaint clock over the next `ms` of the message loop.
    int ticksOver (juce::Component& window, int ms)
    {
        int ticks = 0;
        juce::VBlankAttachment counter (&window, [&] { ++ticks; });
        MessageLoop::runFor (ms);
        return ticks;
    }

    // Waits, a few seconds at most, until a second of the clock has between `least` and
    // `most` ticks; answers whether it came to that.
    bool clockComesTo (juce::Component& window, int least, int most)
    {
        for (int i = 0; i < 6; ++i)
        {
            const auto ticks = ticksOver (window, 1000);
            if (ticks >= least && ticks <= most)
                return true;
        }
        return false;
    }

    std::vector<std::optional<double>> displayRates()
    {
        std::vector<std::optional<double>> rates;
        for (auto& display : juce::Desktop::getInstance().getDisplays().displays)
            rates.push_back (display.verticalFrequencyHz);
        return rates;
    }

    // A window of this program on the screen other than the icon: the menu.
    juce::Component* otherShownWindow (const juce::Component& icon)
    {
        auto& desktopComponents = juce::Desktop::getInstance();
        for (int i = 0; i < desktopComponents.getNumComponents(); ++i)
            if (auto* other = desktopComponents.getComponent (i); other != &icon && other->isShowing())
                return other;
        return nullptr;
    }

    // The icon's place once the tray has done laying it out: the same for a moment.
    std::optional<juce::Rectangle<int>> settledPlace (const DovrTaskBarComponent& icon)
    {
        std::optional<juce::Rectangle<int>> last, settled;
        auto since = juce::Time::getMillisecondCounter();

        MessageLoop::runUntil ([&]
        {
            const auto place = screenBoundsOf (icon.getWindowHandle());
            const auto now = juce::Time::getMillisecondCounter();
            if (! place || place->getWidth() < 16 || place != last)
            {
                last = place;
                since = now;
                return false;
            }
            if (now - since < 1500)
                return false;
            settled = place;
            return true;
        }, 20000, 50);

        return settled;
    }

    // A second of a clock at the display's rate (100 Hz) has 100 ticks, of the icon's slowed
    // clock 12: the bounds leave room for a loaded machine either way.
    constexpr int slowSecondAtMost = 20;
    constexpr int fastSecondAtLeast = 40;
}

TEST (StatusIconClock, DockedItCrawlsAfterThePointerAndAClickTooAndItsMenuRunsAtTheDisplaysRate)
{
    ASSERT_TRUE (desktop != nullptr && desktop->display != nullptr) << "no private X server";
    const auto ownRates = displayRates();

    Subprocess tray ({ "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
                       "--SetDockType", "false", "--SetPartialStrut", "false" });
    ASSERT_TRUE (MessageLoop::waitFor ([] { return trayRuns(); }, 20000)) << "trayer took the tray selection";

    NoHost host;
    DovrTaskBarComponent icon (host);
    ASSERT_TRUE (icon.isDocked());
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return icon.isVisible(); }, 20000, 50)) << "the tray shows the icon";
    const auto place = settledPlace (icon);
    ASSERT_TRUE (place.has_value()) << "the tray lays the icon out";

    EXPECT_TRUE (clockComesTo (icon, 1, slowSecondAtMost)) << "docked, the icon's clock crawls";
    EXPECT_LE (ticksOver (icon, 2000), 2 * slowSecondAtMost);
    EXPECT_EQ (displayRates(), ownRates) << "the displays keep their own rates";

    // The pointer comes into the icon (JUCE reads its geometry and the rate again).
    xdotool ({ "mousemove", "--sync", "20", "600" });
    MessageLoop::runFor (300);
    xdotool ({ "mousemove", "--sync", juce::String (place->getCentreX()), juce::String (place->getCentreY()) });
    EXPECT_TRUE (clockComesTo (icon, 1, slowSecondAtMost)) << "after the pointer came in, the clock crawls again";
    EXPECT_LE (ticksOver (icon, 2000), 2 * slowSecondAtMost);
    EXPECT_EQ (displayRates(), ownRates);

    // A click: the menu opens, and its window runs at the display's rate.
    xdotool ({ "click", "1" });
    juce::Component* menu = nullptr;
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return (menu = otherShownWindow (icon)) != nullptr; }, 10000, 50))
        << "a click opens the menu";
    {
        juce::Component::SafePointer<juce::Component> shownMenu (menu);
        EXPECT_TRUE (clockComesTo (*menu, fastSecondAtLeast, 1000)) << "the menu's clock runs at the display's rate";
        ASSERT_NE (shownMenu.getComponent(), nullptr) << "the menu stayed open while its clock was counted";
    }

    // The menu goes; the icon's clock, at the display's rate since the click's release,
    // crawls again, and the displays have their own rates.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return otherShownWindow (icon) == nullptr; }, 10000, 50)) << "the menu closes";
    EXPECT_TRUE (clockComesTo (icon, 1, slowSecondAtMost)) << "after the click and its menu, the clock crawls again";
    EXPECT_LE (ticksOver (icon, 2000), 2 * slowSecondAtMost);
    EXPECT_EQ (displayRates(), ownRates);
}
