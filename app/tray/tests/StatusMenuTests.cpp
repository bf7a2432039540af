// The status icon's quick menu on stand-in device types and the default chain: which devices
// get which numbers, what a choice selects, the module switches and their settings, and that
// only "Show" moves the main window.
#include "DovrTaskBarComponent.h"

#include "CommandIds.h"
#include "FakeAppServices.h"
#include "FakeAudioDeviceType.h"
#include "FakeSoundServer.h"
#include "GraphTestSupport.h"
#include "MessageLoop.h"
#include "ModuleAccess.h"
#include "ModuleStateKeys.h"
#include "TavikHardwareDevice.h"

#include <gtest/gtest.h>

namespace
{
    // The same names serve as outputs and inputs. Those in `unavailable` are still listed by the
    // type, but making a device of that name fails.
    std::unique_ptr<FakeAudioDeviceType> deviceType (const juce::String& typeName, const juce::StringArray& outputs,
                                                     const juce::StringArray& unavailable)
    {
        auto type = std::make_unique<FakeAudioDeviceType> (outputs, outputs, typeName);
        type->unavailable = unavailable;
        return type;
    }

    // The pointers start null, which is a host without devices, graph or routing; a test fills in
    // just what it needs. The calls to show and quit are counted, so that a test can also prove
    // that none came.
    struct FakeHost final : DovrTaskBarComponent::Host
    {
        juce::AudioDeviceManager* getDeviceManager() override { return manager; }
        juce::AudioProcessorGraph* getGraph() override { return graph; }
        TavikHardwareDevice* getRouting() override { return routing; }
        void showApplication() override { ++shows; }
        void quitApplication() override { ++quits; }

        juce::AudioDeviceManager* manager = nullptr;
        juce::AudioProcessorGraph* graph = nullptr;
        TavikHardwareDevice* routing = nullptr;
        int shows = 0, quits = 0;
    };

    struct MenuItem { juce::String text; int number; bool ticked; };

    // Copies the entries in the menu's order, so the list stays valid whatever becomes of the
    // menu, and the first and last entry can be checked by place. Separators are left out and do
    // not count towards the size.
    std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuItem> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                items.push_back ({ it.getItem().text, it.getItem().itemID, it.getItem().isTicked });
        return items;
    }

    // A single left click at the component's corner, made without a pointer or a window, since the
    // icon is not on the desktop in these tests.
    juce::MouseEvent clickOn (juce::Component& component)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                 &component, &component, now, {}, now, 1, false };
    }

    // One run: devices, settings, a click and the choices.
    struct Case
    {
        // Named in the trace of a failed check, as the cases share one loop.
        const char* what;
        // The first type is made current and its first output opened before the click, so that
        // output is the one to be ticked.
        std::vector<std::pair<juce::String, juce::StringArray>> types;   // type name, outputs
        juce::StringArray broken;                                        // listed, cannot be made
        std::map<juce::String, juce::var> settings;                      // before the click
        // With none the icon is still clicked once, for `checkMenu`. 0 stands for a menu closed
        // without a choice.
        std::vector<int> choices;                                        // item numbers, in turn
        // Runs before the settings' keys are attached to the graph and before the icon exists;
        // null leaves the default chain as it was built.
        std::function<void (GraphTest::StereoGraph&)> prepare;           // the modules' states before
        // Sees the menu of the first click only, before any choice has changed a device or a
        // module.
        std::function<void (const std::vector<MenuItem>&, const DovrTaskBarComponent&)> checkMenu;
        // Runs after the last choice, once the message loop has delivered what the choices posted.
        std::function<void (FakeHost&, FakeAppServices&, GraphTest::StereoGraph&)> checkAfter;
    };

    // Gives -1 for an entry that is not in the menu, which is how the cases check that a device is
    // hidden. No device has that number, as they count from 1.
    int numberOf (const std::vector<MenuItem>& items, const juce::String& text)
    {
        for (auto& item : items)
            if (item.text == text)
                return item.number;
        return -1;
    }

    // An entry that is missing reads as not ticked, the same as one that is there without a tick.
    bool tickOf (const std::vector<MenuItem>& items, const juce::String& text)
    {
        for (auto& item : items)
            if (item.text == text)
                return item.ticked;
        return false;
    }

    bool equaliserBypassed (GraphTest::StereoGraph& chain) { return (bool) ModuleAccess::equaliserBypass (chain.graph)->getValue(); }
}

TEST (StatusMenu, DevicesModulesAndTheProgramsPlace)
{
    // The virtual device stands in the middle on purpose: only a hidden device that still uses up
    // its number gives "USB DAC" 3 and not 2.
    const juce::StringArray speakersAndDac { "Speakers", "TavikStream", "USB DAC" };
    constexpr int eq = CommandIds::equaliserOnOff, ac = CommandIds::conditionerOnOff, zyr = CommandIds::roomCorrectionOnOff;

    const Case cases[] = {
        { "the virtual device is hidden but keeps its number; choosing item 3 selects the device after it",
          { { "PulseAudio", speakersAndDac } }, {}, {}, { 3 },
          nullptr,
          [] (auto& items, auto&)
          {
              EXPECT_EQ (numberOf (items, "Speakers"), 1);
              EXPECT_EQ (numberOf (items, "TavikStream"), -1);
              EXPECT_EQ (numberOf (items, "USB DAC"), 3);
              EXPECT_TRUE (tickOf (items, "Speakers")) << "the current output";
          },
          [] (FakeHost& host, auto&, auto&)
          {
              EXPECT_EQ (host.manager->getAudioDeviceSetup().outputDeviceName, "USB DAC");
              EXPECT_EQ (host.shows, 0) << "a chosen device leaves the window where it was";
          } },

        { "a device that cannot be made takes no number, and the number chosen is the device shown",
          { { "PulseAudio", { "Speakers", "Broken", "USB DAC" } } }, { "Broken" }, {}, { 2 },
          nullptr,
          [] (auto& items, auto&)
          {
              // "Broken" is second in the list. Unlike a hidden device it uses up no number, so
              // "USB DAC", third in the list, becomes item 2, and choosing 2 must select it.
              EXPECT_EQ (numberOf (items, "Broken"), -1);
              EXPECT_EQ (numberOf (items, "USB DAC"), 2);
          },
          [] (FakeHost& host, auto&, auto&) { EXPECT_EQ (host.manager->getAudioDeviceSetup().outputDeviceName, "USB DAC"); } },

        { "numbers run on across types; ALSA's default device is hidden but numbered",
          { { "PulseAudio", { "Speakers" } }, { "ALSA", { "default", "USB Audio" } } }, {}, {}, { 3 },
          nullptr,
          [] (auto& items, auto& icon)
          {
              // The count does not start again with the second type: "Speakers" is 1, the hidden
              // "default" 2 and "USB Audio" 3.
              EXPECT_EQ (numberOf (items, "default"), -1);
              EXPECT_EQ (numberOf (items, "USB Audio"), 3);
              // The icon keeps the type along with the number, because choosing 3 has to change
              // the manager's type as well as its device.
              EXPECT_EQ (icon.getMenuDevices().at (3).typeName, "ALSA");
          },
          [] (FakeHost& host, auto&, auto&)
          {
              EXPECT_EQ (host.manager->getCurrentAudioDeviceType(), "ALSA");
              EXPECT_EQ (host.manager->getAudioDeviceSetup().outputDeviceName, "USB Audio");
          } },

        { "ticks follow the modules, whatever the keys said before",
          { { "PulseAudio", { "Speakers" } } }, {}, { { "eqbypass", 1 }, { "nrbypass", 0 }, { "zyrbypass", "1" } }, {},
          [] (GraphTest::StereoGraph& chain)
          {
              *ModuleAccess::equaliserBypass (chain.graph) = 0;
              *ModuleAccess::noiseReductionBypass (chain.graph) = false;
              *ModuleAccess::roomCorrectionBypass (chain.graph) = 0;
          },
          [] (auto& items, auto&)
          {
              // Each key was set to say the opposite of its module: eqbypass 1 and zyrbypass "1"
              // would clear the ticks of EQ and Zyr, and nrbypass 0 would set that of AC. The
              // ticks must come from the modules' own parameters, where 0 means working for EQ and
              // Zyr, and false means not processing for AC.
              EXPECT_TRUE (tickOf (items, "EQ"));
              EXPECT_FALSE (tickOf (items, "AC"));
              EXPECT_TRUE (tickOf (items, "Zyr"));
              EXPECT_EQ (items.back().text, "Quit");
              EXPECT_EQ (items.back().number, DovrTaskBarComponent::quitItem);
              EXPECT_EQ (numberOf (items, "Show"), DovrTaskBarComponent::showItem);
          },
          nullptr },

        { "EQ twice leaves the equaliser and its setting as they were",
          { { "PulseAudio", { "Speakers" } } }, {}, { { "eqbypass", 0 } }, { eq, eq },
          nullptr,
          nullptr,
          [] (auto&, FakeAppServices& services, auto& chain)
          {
              EXPECT_FALSE (equaliserBypassed (chain));
              // The number must come back as an integer, the type it was stored with; a boolean
              // false would equal 0 in the next check but fail this one.
              EXPECT_TRUE (services.getSetting ("eqbypass").isInt());
              EXPECT_EQ ((int) services.getSetting ("eqbypass"), 0);
          } },

        { "EQ once bypasses the equaliser and stores 1",
          { { "PulseAudio", { "Speakers" } } }, {}, {}, { eq },
          nullptr,
          nullptr,
          [] (auto&, FakeAppServices& services, auto& chain)
          {
              // Nothing was prepared or stored, so the chain starts with the equaliser working,
              // and one switch takes both the parameter and the key to 1.
              EXPECT_TRUE (equaliserBypassed (chain));
              EXPECT_EQ ((int) services.getSetting ("eqbypass"), 1);
          } },

        { "AC's value is inverted: processing on stores nrbypass 0",
          { { "PulseAudio", { "Speakers" } } }, {}, { { "nrbypass", 1 } }, { ac },
          [] (GraphTest::StereoGraph& chain) { *ModuleAccess::noiseReductionBypass (chain.graph) = false; },
          nullptr,
          [] (auto&, FakeAppServices& services, auto& chain)
          {
              // The parameter named a bypass is true while the module processes, and the key holds
              // the reverse. The case starts at false with key 1 and must end at true with key 0.
              EXPECT_TRUE ((bool) ModuleAccess::noiseReductionBypass (chain.graph)->getValue()) << "processing";
              EXPECT_EQ ((int) services.getSetting ("nrbypass"), 0);
          } },

        { "Zyr switches the room correction and stores its setting",
          { { "PulseAudio", { "Speakers" } } }, {}, { { "zyrbypass", 0 } }, { zyr },
          [] (GraphTest::StereoGraph& chain) { *ModuleAccess::roomCorrectionBypass (chain.graph) = 0; },
          nullptr,
          [] (auto&, FakeAppServices& services, auto& chain)
          {
              // Here parameter and key run the same way, as with the equaliser: both go from 0 to
              // 1.
              EXPECT_TRUE ((bool) ModuleAccess::roomCorrectionBypass (chain.graph)->getValue());
              EXPECT_EQ ((int) services.getSetting ("zyrbypass"), 1);
          } },

        { "a dismissed menu leaves the window where it was",
          { { "PulseAudio", { "Speakers" } } }, {}, {}, { 0 },
          nullptr,
          nullptr,
          [] (FakeHost& host, auto&, auto&) { EXPECT_EQ (host.shows, 0); } },

        { "Show brings the window back",
          { { "PulseAudio", { "Speakers" } } }, {}, {}, { DovrTaskBarComponent::showItem },
          nullptr,
          nullptr,
          [] (FakeHost& host, auto&, auto&) { EXPECT_EQ (host.shows, 1); } },

        { "a module switch leaves the window where it was",
          { { "PulseAudio", { "Speakers" } } }, {}, {}, { CommandIds::equaliserOnOff },
          nullptr,
          nullptr,
          [] (FakeHost& host, auto&, auto&) { EXPECT_EQ (host.shows, 0); } },

        { "Quit asks the program to quit",
          { { "PulseAudio", { "Speakers" } } }, {}, {}, { DovrTaskBarComponent::quitItem },
          nullptr,
          nullptr,
          [] (FakeHost& host, auto&, auto&) { EXPECT_EQ (host.quits, 1); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Settings, chain, devices and icon are made anew for each case, so no choice carries over
        // to the next. The settings are filled in first, before anything that could read them is
        // built.
        FakeAppServices services;
        for (auto& [key, value] : c.settings)
            services.setSetting (key, value);

        GraphTest::StereoGraph chain;
        ASSERT_TRUE (DefaultChain::build (chain.document, nullptr));
        if (c.prepare)
            c.prepare (chain);

        // Made after the settings and the modules' states are in place, and kept until the checks
        // at the end of the case.
        ModuleStateKeys keys (chain.graph);   // as the main content keeps them

        juce::AudioDeviceManager manager;
        // With types of the test's own added first, JUCE does not create the platform's, so no
        // real sound device is touched.
        for (auto& [typeName, outputs] : c.types)
            manager.addAudioDeviceType (deviceType (typeName, outputs, c.broken));
        // The type is made current before the manager is initialised, as the output named in the
        // setup is looked for in the current type.
        manager.setCurrentAudioDeviceType (c.types.front().first, true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = c.types.front().second[0];
        // No inputs, two outputs, no saved state and no falling back to a default device: if the
        // named output does not open, the case stops here. An empty string means success.
        ASSERT_TRUE (manager.initialise (0, 2, nullptr, false, {}, &setup).isEmpty());

        FakeHost host;
        host.manager = &manager;
        host.graph = &chain.graph;

        // The icon keeps asking the host for its devices and graph, so the host is filled in
        // before it and declared ahead of it, to outlive it.
        DovrTaskBarComponent icon (host);
        EXPECT_FALSE (icon.isOnDesktop()) << "no tray runs on the test display";

        // At least one round, so that a case without choices still gets its click and its menu
        // check.
        for (size_t i = 0; i < std::max<size_t> (1, c.choices.size()); ++i)
        {
            icon.mouseDown (clickOn (icon));

            if (i == 0 && c.checkMenu)
                c.checkMenu (itemsOf (icon.getMenu()), icon);

            // The number goes straight to the callback a closing menu would call, so no menu
            // window has to be shown or clicked.
            if (i < c.choices.size())
                DovrTaskBarComponent::menuResult (c.choices[i], &icon);
        }

        // What the choices posted to the message thread has to arrive before modules and settings
        // are compared.
        ASSERT_TRUE (MessageLoop::flush());

        if (c.checkAfter)
            c.checkAfter (host, services, chain);

        // Closed while the manager's fake types, the graph and the host all still exist.
        manager.closeAudioDevice();
    }
}

// The host answers null for manager, graph and routing. The menu must still be built, and a choice
// that finds nothing to act on must neither crash nor store a setting.
TEST (StatusMenu, WithoutGraphOrDevicesTheMenuStillOffersItsItemsAndChangesNothing)
{
    FakeAppServices services;
    FakeHost host;
    DovrTaskBarComponent icon (host);

    auto items = itemsOf (icon.getMenu());
    // Without devices these remain: EQ, AC, Zyr, Show and Quit.
    ASSERT_EQ (items.size(), 5u);
    EXPECT_EQ (items.front().text, "EQ");

    DovrTaskBarComponent::menuResult (CommandIds::equaliserOnOff, &icon);
    // A device's number, though the menu listed no device.
    DovrTaskBarComponent::menuResult (7, &icon);
    // JUCE hands a menu's callback a null component when the component was deleted while the menu
    // was open.
    DovrTaskBarComponent::menuResult (CommandIds::equaliserOnOff, nullptr);
    EXPECT_FALSE (services.hasSetting ("eqbypass"));
}

// The icon switches at once, whatever the output's rate (the settings page asks first), and
// tells the routing; an output that will not open gives the previous one back.
TEST (StatusMenu, AnOutputChoiceSwitchesAtOnceAndAFailedOpenRollsBack)
{
    FakeAppServices services;
    FakeSoundServer server;
    // HDMI alone runs at 44100 Hz, so that choosing it later changes the rate and would bring up a
    // question if the icon asked one.
    server.addSink ("alsa_output.speakers", "Speakers", 48000.0, true);
    server.addSink ("alsa_output.usb", "USB DAC", 48000.0, true);
    server.addSink ("alsa_output.hdmi", "HDMI", 44100.0, true);

    juce::AudioDeviceManager manager;
    // The manager takes ownership in the next line; the plain pointer is kept to make a device
    // unavailable later, and holds as long as the manager does.
    auto* type = new FakeAudioDeviceType ({ "Speakers", "USB DAC", "HDMI" }, { "TavikStream" }, "PulseAudio");
    manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
    manager.setCurrentAudioDeviceType ("PulseAudio", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Speakers";
    setup.inputDeviceName = "TavikStream";
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");

    TavikHardwareDevice routing (server, &manager);
    // The virtual device has to exist before an output is chosen and listening is turned on.
    // Routing and manager then both start at "Speakers", which is what the failed choice must come
    // back to.
    ASSERT_TRUE (routing.ensureStreamDevice());
    routing.selectOutputDevice ("Speakers");
    routing.setListening (true);

    FakeHost host;
    host.manager = &manager;
    host.routing = &routing;
    DovrTaskBarComponent icon (host);
    const auto items = itemsOf (icon.getMenu());

    // Only now, after the menu was read: a device that cannot be made gets no number, so marked
    // earlier it could not be chosen at all. This way it fails at the moment it is opened.
    type->unavailable.add ("USB DAC");
    DovrTaskBarComponent::menuResult (numberOf (items, "USB DAC"), &icon);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    // The old device has to be open again and not just named in the setup, and the routing must
    // not be left at the output that failed.
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isOpen());
    EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "Speakers") << "the previous output plays again";
    EXPECT_EQ (routing.getOutputDeviceName(), "Speakers");

    // The number comes from the list read before the failure, so this also shows that a rolled
    // back choice leaves the next one working.
    DovrTaskBarComponent::menuResult (numberOf (items, "HDMI"), &icon);
    EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "HDMI");
    EXPECT_EQ (routing.getOutputDeviceName(), "HDMI") << "the routing is told";
    // Listening was turned on before the first choice and must outlast both the failed switch and
    // the one that worked.
    EXPECT_TRUE (routing.isListening());
    EXPECT_TRUE (services.fakeDialogs.confirmations.empty()) << "nothing asked at another rate";
    // The failed open counts here too: the icon goes back to the old output without a message.
    EXPECT_TRUE (services.fakeDialogs.alerts.empty());

    manager.closeAudioDevice();
}
