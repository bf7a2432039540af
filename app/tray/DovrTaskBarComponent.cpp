#include "DovrTaskBarComponent.h"

#include "AppServices.h"
#include "CommandIds.h"
#include "DeviceChoices.h"
#include "Log.h"
#include "ModuleAccess.h"
#include "OutputSwitch.h"
#include "ProductInfo.h"
#include "SettingsKeys.h"
#include "StatusIconArtwork.h"
#include "SystemTray.h"
#include "XConnection.h"

namespace
{
    // The icon's story in the test build (docked, shown, a press, the menu shown, its result),
    // so that a click a test saw go unanswered says which step went missing and when; the
    // time is the system's monotonic clock in milliseconds, as the tests' own.
    void trace ([[maybe_unused]] const juce::String& what)
    {
       #if JUCE_DEBUG
        velmor::logLine ("Velmor Lumo+ status icon: %s (at %u ms)", what.toRawUTF8(), juce::Time::getMillisecondCounter());
       #endif
    }

    // A module is ticked while its bypass setting is off (read as bool, off when absent).
    bool moduleIsOn (const char* bypassKey)
    {
        auto* services = AppServices::get();
        return services == nullptr || ! (bool) services->getSetting (bypassKey, false);
    }
}

DovrTaskBarComponent::DovrTaskBarComponent (Host& iconHost)
    : host (iconHost), menu (std::make_unique<juce::PopupMenu>()), tray (std::make_unique<SystemTray>())
{
    setName (juce::String (ProductInfo::applicationName) + " status icon");
    XConnection::installErrorHandler();

    trayFd = tray->connectionFd();
    if (trayFd >= 0)
        juce::LinuxEventLoop::registerFdCallback (trayFd, [this] (int) { followNewTray(); });

    if (tray->isRunning())
        dock();

    // JUCE's base puts a window on the desktop at once; without a tray it has no use. It
    // docks once a tray says it has started.
    if (! docked)
    {
        removeFromDesktop();
        trace ("not docked, waiting for a tray");
    }

    buildMenu();
}

DovrTaskBarComponent::~DovrTaskBarComponent()
{
    if (trayFd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (trayFd);
    trayWatch.stopTimer();
    stopTimer();
    menu = nullptr;
}

// The icon docks itself rather than through setIconImage: JUCE's docking leaves a bare window
// on the screen when no tray runs, and docks before the window has the size hints that trays
// size icons by (JUCE rewrites them at the window's first paint, which is done here first).
void DovrTaskBarComponent::dock()
{
    setSize (iconSize, iconSize);
    // A window with an alpha channel where the tray takes one; else an opaque one, which
    // fills its own background.
    setOpaque (tray->wantsOpaqueIcons());
    addToDesktop (0);
    iconImage = StatusIconArtwork::image();

    if (auto* peer = getPeer())
    {
        peer->repaint (getLocalBounds());
        peer->performAnyPendingRepaintsNow();
    }

    if (! tray->dock (getWindowHandle(), iconSize))
    {
        iconImage = {};
        return;
    }

    // Shown once the tray holds the window, and kept unmapped by the tray till then: mapped
    // before that, it would stand for a moment as a window of its own in the corner of the
    // screen.
    trace ("docking");
    docked = true;
    shown = false;
    looksBeforeShown = 0;
    trayWatch.check = [this] { checkTray(); };
    trayWatch.startTimer (50);
}

// A tray that starts, or starts again, takes the screen's tray selection and says so: the icon
// leaves the tray it was in (gone, or going) and docks in the new one.
void DovrTaskBarComponent::followNewTray()
{
    if (! tray->trayAnnounced())
        return;

    if (docked)
        undock();

    redocks = 0;
    sizeAsked = false;
    if (tray->isRunning())
        dock();
}

void DovrTaskBarComponent::undock()
{
    docked = false;
    trayWatch.stopTimer();
    iconImage = {};
    setVisible (false);
    removeFromDesktop();
}

// A tray that goes away hands its icons back to the screen; the icon leaves rather than
// stand there as a window.
void DovrTaskBarComponent::checkTray()
{
    if (! docked)
        return;

    // An announcement the connection read along with another answer is not seen by the
    // descriptor's watch.
    followNewTray();
    if (! docked)
        return;

    if (tray->isRunning())
    {
        if (! shown)
        {
            if (! tray->holds (getWindowHandle()))
            {
                // A slow tray is looked at less often after a few seconds.
                if (++looksBeforeShown == 60)
                    trayWatch.startTimer (500);
                return;
            }

            // The tray keeps the window unmapped until now (see SystemTray::dock), and the
            // icon takes clicks from the moment it shows: a window the tray had shown while
            // the component was still hidden dropped the clicks it got (JUCE hands a press
            // only to a visible component), and on a busy machine this look can come late.
            shown = true;
            tray->showDocked (getWindowHandle());
            setVisible (true);
            trace ("shown in the tray");
            repaint();   // the tray's first expose may have come while the icon was hidden
            trayWatch.startTimer (500);
            return;
        }

        // Should the tray show the icon as a sliver (its size hints without the minimum size),
        // the size goes back into the hints; a window the tray still keeps narrow at the next
        // look docks anew, a few times at most.
        const auto width = tray->widthOf (getWindowHandle());

        if (width >= iconSize / 2)
        {
            sizeAsked = false;
            return;
        }

        if (! sizeAsked)
        {
            sizeAsked = true;
            tray->askForSize (getWindowHandle(), iconSize);
            return;
        }

        if (redocks < 3)
        {
            sizeAsked = false;
            ++redocks;
            docked = false;
            trayWatch.stopTimer();
            setVisible (false);
            removeFromDesktop();
            dock();
        }

        return;
    }

    undock();
}

void DovrTaskBarComponent::paint (juce::Graphics& g)
{
    if (isOpaque())
        g.fillAll (juce::Colour (opaqueBackground));

    if (iconImage.isValid())
        g.drawImage (iconImage, getLocalBounds().reduced (2).toFloat(), juce::RectanglePlacement::centred);
}

void DovrTaskBarComponent::buildMenu()
{
    menu->clear();
    menuDevices.clear();

    if (auto* manager = host.getDeviceManager())
    {
        // A hidden device keeps its number, so the numbers stay those of the list.
        for (auto& output : DeviceChoices::outputsOfAllTypes (*manager))
        {
            menuDevices[output.number] = { output.typeName, output.name };

            if (output.selectable)
                menu->addItem (output.number, output.name, true, output.inUse);
        }
    }

    menu->addSeparator();
    menu->addItem (CommandIds::equaliserOnOff, "EQ", true, moduleIsOn (SettingsKeys::eqbypass));
    menu->addItem (CommandIds::conditionerOnOff, "AC", true, moduleIsOn (SettingsKeys::nrbypass));
    menu->addItem (CommandIds::roomCorrectionOnOff, "Zyr", true, moduleIsOn (SettingsKeys::zyrbypass));
    menu->addSeparator();
    menu->addItem (showItem, "Show");
    menu->addItem (quitItem, "Quit");
}

void DovrTaskBarComponent::mouseDown (const juce::MouseEvent& event)
{
    trace ("press at " + event.getPosition().toString());

    // JUCE gives the icon's window the keyboard focus at the press, which is what the menu
    // needs to stay open; the main window is left alone (see the class comment).
    buildMenu();
    startTimer (15);
}

void DovrTaskBarComponent::mouseUp (const juce::MouseEvent&)
{
    setHighlighted (false);
}

void DovrTaskBarComponent::timerCallback()
{
    stopTimer();

    // The menu opens beside the icon, not under the pointer: a release that reaches the
    // program late (a busy machine) then finds the pointer off the menu, where JUCE takes it
    // for neither a choice nor a dismissal.
    auto options = juce::PopupMenu::Options();
    const auto area = tray->screenAreaOf (getWindowHandle());
    if (area.width > 0 && area.height > 0)
        options = options.withTargetScreenArea (juce::Desktop::getInstance().getDisplays().physicalToLogical (
                                                    juce::Rectangle<int> (area.x, area.y, area.width, area.height)));
    menu->showMenuAsync (options, juce::ModalCallbackFunction::forComponent (menuResult, this));
    trace ("menu shown beside " + juce::Rectangle<int> (area.x, area.y, area.width, area.height).toString());
}

// The icon switches at once, whatever the output's rate; a refused output gives the
// previous one back, and the menu shows that at the next click.
void DovrTaskBarComponent::selectOutputDevice (const Device& device)
{
    if (auto* manager = host.getDeviceManager())
        OutputSwitch (*manager, host.getRouting()).apply ({ device.name, device.typeName }, OutputSwitch::RatePolicy::switchAtOnce);
}

void DovrTaskBarComponent::menuResult (int result, DovrTaskBarComponent* icon)
{
    trace ("menu closed with " + juce::String (result));

    if (icon == nullptr)
        return;

    auto& host = icon->host;

    switch (result)
    {
        case showItem:
            host.showApplication();
            break;

        case CommandIds::equaliserOnOff:
        case CommandIds::conditionerOnOff:
        case CommandIds::roomCorrectionOnOff:
            if (auto* graph = host.getGraph())
                ModuleSwitches::toggle (*graph, result);
            break;

        case quitItem:
            host.quitApplication();
            return;

        default:
            if (auto found = icon->menuDevices.find (result); found != icon->menuDevices.end())
            {
                const auto device = found->second;
                icon->selectOutputDevice (device);
                return;
            }
            break;
    }

    icon->setHighlighted (false);
}
