#include "MainHostWindow.h"

#include "AppServices.h"
#include "AppSettings.h"
#include "CAboutBox.h"
#include "CDeviceManager.h"
#include "CommandIds.h"
#include "DeviceTypes.h"
#include "DovrTaskBarComponent.h"
#include "GraphDocumentComponent.h"
#include "HelpPages.h"
#include "InternalPluginFormat.h"
#include "KeshMainComponent.h"
#include "LinkLauncher.h"
#include "Log.h"
#include "Lumo2MainComponent.h"
#include "ProductInfo.h"
#include "MainCommands.h"
#include "Paths.h"
#include "SettingsKeys.h"
#include "SharedLookAndFeel.h"
#include "SoftwareUpdate.h"
#include "SoundServer.h"
#include "ModuleAccess.h"
#include "TavikHardwareDevice.h"
#include "TavikInternalPluginFormat.h"
#include "TavikZyrAudioProcessor.h"
#include "TransportCommands.h"
#include "WindowGeometry.h"
#include "XConnection.h"
#include "ZyrEngine.h"

#include <cstdio>

bool extrasEnabled = false;
std::unique_ptr<TavikLookAndFeel> sharedLookAndFeel;

namespace
{
    constexpr const char* noDeviceName = "None";   // a stored output that names no device
    constexpr int defaultBufferSize = 1024;

    void logLine (const juce::String& line)
    {
        velmor::logLine ("Velmor Lumo+: %s", line.toRawUTF8());
    }

    // The buffer sizes the first open asks for: 512 and 2048 as stored, 512 for none, else 1024.
    int firstOpenBufferSize (int stored)
    {
        if (stored == 0)
            return 512;

        return (stored == 512 || stored == 2048) ? stored : 1024;
    }
}

MainHostWindow::MainHostWindow (Environment environment)
    : juce::DocumentWindow (ProductInfo::applicationName, juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      env (std::move (environment))
{
    minimiseWatch.check = [this] { followShownState(); followFrameSize(); };

    firstRun = env.settings.isFirstRun();

    setResizable (true, true);
    setResizeLimits (WindowGeometry::collapsedWidth, WindowGeometry::contentHeight, WindowGeometry::fullWidth, WindowGeometry::contentHeight);

    auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                    ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea
                    : juce::Rectangle<int> (0, 0, WindowGeometry::firstStartWidth, WindowGeometry::firstStartHeight);
    setBounds (area.getCentreX() - WindowGeometry::firstStartWidth / 2, area.getCentreY() - WindowGeometry::firstStartHeight / 2,
               WindowGeometry::firstStartWidth, WindowGeometry::firstStartHeight);
}

MainHostWindow::~MainHostWindow()
{
    minimiseWatch.stopTimer();
    tooltipWindow.reset();
    statusIcon = nullptr;
    statusIconHost = nullptr;
    storeShownPanel();
    env.settings.getUserSettings()->setValue (SettingsKeys::mainWindowPos, getWindowStateAsString());

    softwareUpdate = nullptr;
    setMenuBar (nullptr);
    clearContentComponent();
    mainComponent = nullptr;
    knownPluginList.removeChangeListener (this);

    if (startFinished && hardwareDevice != nullptr)
    {
        hardwareDevice->setListening (false);
        hardwareDevice->restoreSystemOutput();
        hardwareDevice = nullptr;
    }

    storeDeviceState();
    env.deviceManager.closeAudioDevice();
}

juce::String MainHostWindow::deviceNameOf (const juce::String& sinkName)
{
    return hardwareDevice != nullptr ? hardwareDevice->getDeviceName (sinkName) : juce::String();
}

// The steps run in this order: each one relies on what the ones before it opened or chose.
void MainHostWindow::startApplication()
{
    if (startFinished)
        return;

    startFinished = true;

    beginLaunch();
    scanDeviceTypes();

    auto request = readStoredDeviceRequest();
    createHardwareDevice();
    chooseOutput (request);
    openAudioDevice (request);
    // The blocks the device runs while the content is built show that it carries audio, so
    // the hand-over in routeThroughStream need not wait for blocks of its own.
    hardwareDevice->countDeviceBlocks();
    buildContent();
    routeThroughStream (request);

    placeWindow();
    endLaunch();
    fitWindowToContent();
    setVisible (true);

    checkForUpdate();
    createStatusIcon();
}

// "launchStatus" stays set while the start runs: a start that never ended leaves it behind.
void MainHostWindow::beginLaunch()
{
    env.settings.setLaunchStatus (true);
    env.settings.saveIfNeeded();

    if (settingsFolder().getChildFile ("Extras").exists())
    {
        extrasEnabled = true;
        std::printf ("Velmor: Enable Debugging\n");
    }
}

void MainHostWindow::endLaunch()
{
    env.settings.setLaunchStatus (false);
    env.settings.saveIfNeeded();
}

juce::File MainHostWindow::settingsFolder() const
{
    return env.settings.getUserSettings()->getFile().getParentDirectory();
}

// Scans the supported device types until one lists "TavikStream".
void MainHostWindow::scanDeviceTypes()
{
    for (auto* type : env.deviceManager.getAvailableDeviceTypes())
    {
        if (! DeviceTypes::isSupported (type->getTypeName()))
            continue;

        type->scanForDevices();

        if (type->getDeviceNames (false).joinIntoString ("\n").contains (SoundServer::streamSinkName))
            break;
    }

    if (settingsFolder().getChildFile ("BufferFlag").exists())
        std::printf ("Velmor Lumo: Enable CPU Debugging\n");
}

// The devices and buffer size stored at the last quit; a stored state also ends the first run.
MainHostWindow::DeviceRequest MainHostWindow::readStoredDeviceRequest()
{
    DeviceRequest request;
    request.setup.bufferSize = request.storedBufferSize = defaultBufferSize;
    request.setup.useDefaultInputChannels = request.setup.useDefaultOutputChannels = true;
    request.followSystem = env.settings.getUserSettings()->getBoolValue (SettingsKeys::devicefollowsystem, true);

    if (auto state = env.settings.getAudioDeviceState())
    {
        firstRun = false;

        if (state->getTagName().equalsIgnoreCase ("DEVICESETUP"))
        {
            request.setup.inputDeviceName = state->getStringAttribute ("audioInputDeviceName");
            request.setup.outputDeviceName = state->getStringAttribute ("audioOutputDeviceName");
            request.storedBufferSize = state->getStringAttribute ("audioDeviceBufferSize").getIntValue();
            request.setup.bufferSize = firstOpenBufferSize (request.storedBufferSize);
        }
    }

    return request;
}

void MainHostWindow::createHardwareDevice()
{
    hardwareDevice = std::make_unique<TavikHardwareDevice> (env.soundServer, &env.deviceManager, env.routingStateFile);
    hardwareDevice->ensureStreamDevice();
}

void MainHostWindow::chooseOutput (DeviceRequest& request)
{
    auto& setup = request.setup;

    // The system's real output: its default, unless that is "TavikStream" itself (left by a
    // run that ended without restoring it), which names no output; the watcher then knows
    // the real one.
    const auto defaultSink = env.soundServer.getDefaultSink();
    const bool defaultIsReal = defaultSink != SoundServer::streamSinkName && deviceNameOf (defaultSink).isNotEmpty();
    const auto defaultName = defaultSink == SoundServer::streamSinkName ? hardwareDevice->getOutputDeviceName() : deviceNameOf (defaultSink);

    if (setup.outputDeviceName.isEmpty())
        setup.outputDeviceName = defaultName;

    if (setup.outputDeviceName == SoundServer::streamSinkName)
        useBuiltInSpeakers (setup);

    // The output used last may be gone (an HDMI or USB device unplugged since).
    const auto stored = setup.outputDeviceName;
    const bool storedIsGone = stored.isNotEmpty() && stored != noDeviceName && stored != SoundServer::streamSinkName
                              && hardwareDevice->findDeviceByName (stored, DeviceNaming::Numbered::nthInListOrder).isEmpty();

    // Following the system, the start plays where the desktop plays now (the user may have
    // picked another output while the program was not running); otherwise on the output
    // used last, or, when that is gone, on the system's real default output or the first
    // real one.
    juce::String replacement;

    if (request.followSystem && defaultIsReal)
        replacement = defaultSink;
    else if (storedIsGone)
        replacement = hardwareDevice->chooseRealOutput();

    if (replacement.isNotEmpty())
        setup.outputDeviceName = deviceNameOf (replacement);
    else if (storedIsGone)
        setup.outputDeviceName = {};
    else if (stored.isNotEmpty() && stored != noDeviceName && stored != SoundServer::streamSinkName)
        setup.outputDeviceName = deviceNameOf (hardwareDevice->findDeviceByName (stored, DeviceNaming::Numbered::nthInListOrder));   // a name stored by an earlier version, as now shown

    if (storedIsGone && replacement.isNotEmpty())
        env.dialogs.showAlert (TRANS ("The output used last is not available."),
                               (replacement == hardwareDevice->getOutputDeviceId()
                                    ? TRANS ("\"MISSING\" was not found. Velmor Lumo+ plays on \"OUTPUT\", the system's output, until you pick another.")
                                    : TRANS ("\"MISSING\" was not found. Velmor Lumo+ plays on \"OUTPUT\", the first output found, until you pick another."))
                                   .replace ("MISSING", stored)
                                   .replace ("OUTPUT", setup.outputDeviceName));
}

// Opens "TavikStream" as input with the chosen output; when that fails, the output alone,
// then the default device. Marks the opened output in the device list.
void MainHostWindow::openAudioDevice (DeviceRequest& request)
{
    auto& setup = request.setup;
    auto& manager = env.deviceManager;

    setup.inputDeviceName = SoundServer::streamSinkName;
    setup.sampleRate = hardwareDevice->getSampleRate();

    // Opened with the set-up a stored state would give (both channel pairs of each device)
    // and kept as the chosen device, so that the start's later steps, which ask for the same
    // set-up, find it open and leave it running: the device opens once at the start. Not
    // through a stored state: JUCE then lists the MIDI devices too, which nothing here uses,
    // and ALSA prints an error where the machine has no sequencer. Without an output name the
    // manager picks the type's default device.
    juce::String error;

    if (setup.outputDeviceName.isNotEmpty())
    {
        auto chosen = setup;
        chosen.inputChannels.clear();
        chosen.inputChannels.setRange (0, 2, true);
        chosen.outputChannels.clear();
        chosen.outputChannels.setRange (0, 2, true);
        chosen.useDefaultInputChannels = chosen.useDefaultOutputChannels = true;
        error = manager.initialise (2, 2, nullptr, false, setup.outputDeviceName, &chosen);

        // The manager keeps a set-up as the chosen one whenever its MIDI inputs change; an
        // input without a name opens nothing and lists nothing.
        if (error.isEmpty())
            manager.setMidiInputDeviceEnabled ({}, true);
    }
    else
    {
        error = manager.initialise (2, 2, nullptr, true, setup.outputDeviceName, &setup);
    }
    hardwareDevice->selectOutputDevice (setup.outputDeviceName);

    if (error.isNotEmpty())
    {
        logLine ("the audio device did not open (" + error + "); trying the output alone");
        useBuiltInSpeakers (setup);
        error = manager.initialise (0, 2, nullptr, true, setup.outputDeviceName, &setup);

        if (error.isNotEmpty())
        {
            logLine ("the output device did not open either (" + error + "); trying the default device");
            error = manager.initialise (0, 2, nullptr, true, {}, nullptr);

            if (error.isNotEmpty())
                logLine ("no audio device could be opened: " + error);
        }
    }

    if (setup.outputDeviceName.isEmpty())
        useBuiltInSpeakers (setup);

    if (setup.outputDeviceName.isNotEmpty())
        for (size_t i = 0; i < env.deviceList.devices.size(); ++i)
            if (DeviceTypes::isSupported (env.deviceList.devices[i]->typeName)
                && env.deviceList.devices[i]->name == setup.outputDeviceName)
            {
                env.deviceList.current = (int) i;
                break;
            }
}

// The plug-in formats, the menu bar and the content, which builds the engine.
void MainHostWindow::buildContent()
{
    formatManager.addFormat (new InternalPluginFormat (&env.deviceManager));
    formatManager.addFormat (new TavikInternalPluginFormat (&env.deviceManager));

    setMenuBar (this);

    mainComponent = std::make_unique<KeshMainComponent> (*this, formatManager, env.deviceManager);
    setContentNonOwned (mainComponent.get(), false);
    mainComponent->addKeyListener (this);

    // A stored room-correction slot filters from the start, not from the first time its panel opens.
    if (auto* zyr = graphDocument != nullptr ? ModuleAccess::roomCorrection (graphDocument->graph.graph) : nullptr)
        if (zyr->storedFilterSlot() >= 0)
            createZyrProcessor();
}

// Settles the output ("devicefollowsystem", none chosen), makes "TavikStream" the system's
// default output, applies the stored buffer size and starts watching the sound server.
void MainHostWindow::routeThroughStream (DeviceRequest& request)
{
    auto& setup = request.setup;
    const bool followSystem = request.followSystem;
    const bool outputReplaced = settleOutput (request);

    if (auto state = env.deviceManager.createStateXml())
    {
        env.settings.getCommonSettings (true)->setValue (SettingsKeys::lastUserAudioDeviceState, state.get());
        env.settings.saveIfNeeded();
    }

    const bool streamExists = hardwareDevice->findTavikStreamDevice().isNotEmpty();

    if ((outputReplaced || setup.outputDeviceName.isEmpty() || setup.outputDeviceName == SoundServer::streamSinkName) && streamExists)
        env.dialogs.showAlert (TRANS ("Set Input to TavikStream."), TRANS ("Set Output to your desired output."));

    if (! streamExists)
    {
        env.dialogs.showAlert (TRANS ("Could not set TavikStream Device."), TRANS ("Check Installation and Reboot after installation."));
        useBuiltInSpeakers (setup);
    }

    if (followSystem && hardwareDevice->getOutputDeviceName() != SoundServer::streamSinkName)
        setup.outputDeviceName = hardwareDevice->getOutputDeviceName();

    setup.bufferSize = request.storedBufferSize;
    applyDeviceSetup (setup);

    // Not following the system, the output chosen on the settings page is the one the
    // routing keeps (and replaces only when it disappears).
    hardwareDevice->setFollowingSystemOutput (followSystem);

    if (! followSystem)
        hardwareDevice->selectOutputDevice (env.deviceManager.getAudioDeviceSetup().outputDeviceName);

    // The applications' sound moves into "TavikStream" only once the device carries the
    // processed sound, so what already plays goes on. The routing asks for the default until
    // the server shows it (PipeWire's session manager makes it a moment later, or misses it
    // while it is stalled or starting) and says so here, or after a while that it does not.
    if (streamExists)
        hardwareDevice->makeStreamDefaultWhenFlowing ([this] (bool streamIsDefault)
        {
            if (streamIsDefault)
                return;

            env.dialogs.showAlert (TRANS ("Could not set TavikStream Device."), TRANS ("Check Installation and Reboot after installation."));
            auto fallback = env.deviceManager.getAudioDeviceSetup();
            useBuiltInSpeakers (fallback);
            applyDeviceSetup (fallback);
        });

    hardwareDevice->handlePropertyChange (TavikHardwareDevice::Change::sampleRate);

    if (! hardwareDevice->isListening())
        hardwareDevice->setListening (true);
}

// Plays on the system's output when the user lets the device follow it, or when no output
// was chosen. True when an unchosen output was replaced so.
bool MainHostWindow::settleOutput (DeviceRequest& request)
{
    auto& setup = request.setup;
    const bool followSystem = request.followSystem;
    const auto systemOutput = [this] { return hardwareDevice->getOutputDeviceName(); };

    if (followSystem && systemOutput() != SoundServer::streamSinkName)
    {
        setup.outputDeviceName = systemOutput();
        setup.bufferSize = request.storedBufferSize;
        applyDeviceSetup (setup);
    }

    if ((setup.outputDeviceName == noDeviceName || setup.outputDeviceName.isEmpty()) && systemOutput() != SoundServer::streamSinkName)
    {
        setup.outputDeviceName = systemOutput();
        setup.bufferSize = request.storedBufferSize;
        applyDeviceSetup (setup);
        return true;
    }

    return false;
}

// True when the device is open with these devices, rate, buffer size and channels, and is the
// manager's chosen one (its stored state names these devices).
bool MainHostWindow::isOpenAs (const juce::AudioDeviceManager::AudioDeviceSetup& setup) const
{
    auto& manager = env.deviceManager;
    auto* device = manager.getCurrentAudioDevice();

    if (device == nullptr || ! device->isOpen())
        return false;

    const auto current = manager.getAudioDeviceSetup();
    const auto sameChannels = [] (bool wantDefault, const juce::BigInteger& wanted, bool isDefault, const juce::BigInteger& now)
    {
        return wantDefault ? isDefault : (! isDefault && wanted == now);
    };

    if (setup.outputDeviceName != current.outputDeviceName || setup.inputDeviceName != current.inputDeviceName
        || setup.sampleRate != current.sampleRate || setup.bufferSize != current.bufferSize
        || ! sameChannels (setup.useDefaultInputChannels, setup.inputChannels, current.useDefaultInputChannels, current.inputChannels)
        || ! sameChannels (setup.useDefaultOutputChannels, setup.outputChannels, current.useDefaultOutputChannels, current.outputChannels))
        return false;

    const auto state = manager.createStateXml();
    return state != nullptr && state->getStringAttribute ("audioOutputDeviceName") == current.outputDeviceName
        && state->getStringAttribute ("audioInputDeviceName") == current.inputDeviceName;
}

// A device already open as asked is left running: opening it again would only interrupt the
// sound and cost a round of requests to the sound server.
void MainHostWindow::applyDeviceSetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    if (isOpenAs (setup))
        return;

    if (auto error = env.deviceManager.setAudioDeviceSetup (setup, true); error.isNotEmpty())
        logLine ("the audio device set-up was refused: " + error);
}

void MainHostWindow::useBuiltInSpeakers (juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    if (auto speakers = hardwareDevice->findBuiltInSpeakerDevice(); speakers.isNotEmpty())
        setup.outputDeviceName = deviceNameOf (speakers);
}

// The stored position, or on the first run near the display's top left; then the keys.
void MainHostWindow::placeWindow()
{
    restoreWindowStateFromString (env.settings.getUserSettings()->getValue (SettingsKeys::mainWindowPos));

    if (firstRun)
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            setTopLeftPosition (display->userArea.getX() + WindowGeometry::firstRunLeft,
                                display->userArea.getY() + WindowGeometry::firstRunTop);

    addKeyListener (env.commandManager.getKeyMappings());
    env.commandManager.setFirstCommandTarget (this);
}

// The window is as tall as its content, whatever a stored state from another layout says;
// the user drags only its width.
void MainHostWindow::fitWindowToContent()
{
    if (mainComponent == nullptr)
        return;

    setMainWindowSize (juce::jlimit (WindowGeometry::collapsedWidth, WindowGeometry::fullWidth, getMainWindowWidth()),
                       mainComponent->getPanelHeight());
}

// JUCE's size limits are outer sizes: it hands the window manager the limits less the frame
// the window manager reports, while the window's own size is that of its client area. The
// frame is added here, so the client area is allowed exactly the content's height (without
// it, a 25 px title bar came off the content). The frame is known only once the window
// manager has framed the window, so the limits are made again when it changes.
void MainHostWindow::applySizeLimits (int contentHeight)
{
    const auto border = getContentComponentBorder();
    const auto frame = currentFrame();
    limitedContentHeight = contentHeight;
    limitedFrame = frame;

    const auto height = contentHeight + border.getTopAndBottom() + frame.getTopAndBottom();
    setResizeLimits (WindowGeometry::collapsedWidth + border.getLeftAndRight() + frame.getLeftAndRight(), height,
                     WindowGeometry::fullWidth + border.getLeftAndRight() + frame.getLeftAndRight(), height);
}

juce::BorderSize<int> MainHostWindow::currentFrame() const
{
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;

    return {};
}

void MainHostWindow::followFrameSize()
{
    if (limitedContentHeight <= 0 || getPeer() == nullptr || currentFrame() == limitedFrame)
        return;

    setMainWindowSize (getMainWindowWidth(), limitedContentHeight);
}

// The status icon acts on the window: its device manager and graph, the device watcher, and
// the window itself for showing and hiding the program.
class MainHostWindow::StatusIconHost final : public DovrTaskBarComponent::Host
{
public:
    explicit StatusIconHost (MainHostWindow& w) : window (w) {}

    juce::AudioDeviceManager* getDeviceManager() override { return &window.env.deviceManager; }

    juce::AudioProcessorGraph* getGraph() override
    {
        return window.graphDocument != nullptr ? &window.graphDocument->graph.graph : nullptr;
    }

    TavikHardwareDevice* getRouting() override { return window.hardwareDevice.get(); }

    // Mapping an iconic window asks the window manager to restore it (JUCE's un-minimising
    // does only that); activating it raises and focuses it.
    void showApplication() override
    {
        window.setMinimised (false);
        window.setVisible (true);
        window.toFront (true);
    }

    void quitApplication() override
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

private:
    MainHostWindow& window;
};

DovrTaskBarComponent* MainHostWindow::getStatusIcon() const noexcept
{
    return statusIcon.get();
}

void MainHostWindow::createStatusIcon()
{
    if (statusIcon != nullptr)
        return;

    statusIconHost = std::make_unique<StatusIconHost> (*this);
    statusIcon = std::make_unique<DovrTaskBarComponent> (*statusIconHost);
}

void MainHostWindow::showAboutBox()
{
    CAboutBox::showModal (this);
}

void MainHostWindow::storeDeviceState()
{
    if (auto state = env.deviceManager.createStateXml())
    {
        if (state->getIntAttribute ("audioDeviceBufferSize", 0) == 0)
            state->setAttribute ("audioDeviceBufferSize", 512);

        env.settings.getUserSettings()->setValue (SettingsKeys::audioDeviceState, state.get());
    }

    env.settings.saveIfNeeded();
}

bool MainHostWindow::createZyrProcessor()
{
    if (zyrEngineReady)
        return true;

    auto* processor = graphDocument != nullptr ? ModuleAccess::roomCorrection (graphDocument->graph.graph) : nullptr;

    if (processor == nullptr)
        return false;

    zyrEngineReady = createZyrEngine (processor);
    return zyrEngineReady;
}

void MainHostWindow::fitWidthToPanel()
{
    if (mainComponent != nullptr)
        mainComponent->fitWidthToPanel();
}

// Every quit deletes the content before the window goes, so the panel is stored while the
// content exists; a window that never had content stores the equaliser.
void MainHostWindow::storeShownPanel()
{
    auto* compact = mainComponent != nullptr ? mainComponent->getCompactView() : nullptr;

    if (compact != nullptr)
        env.settings.getUserSettings()->setValue (SettingsKeys::panelid, compact->getState());
    else if (! env.settings.getUserSettings()->containsKey (SettingsKeys::panelid))
        env.settings.getUserSettings()->setValue (SettingsKeys::panelid, CompactPanel::equaliser);
}

bool MainHostWindow::closeAndSave()
{
    // The default output goes back first: other programs play on the real output at once,
    // whatever the rest of the quit takes.
    if (startFinished && hardwareDevice != nullptr)
    {
        hardwareDevice->setListening (false);
        hardwareDevice->restoreSystemOutput();
    }

    // A download in progress ends now, whatever the server does, and leaves no file.
    if (softwareUpdate != nullptr)
        softwareUpdate->stop();

    storeShownPanel();
    clearContentComponent();
    mainComponent = nullptr;
    env.settings.saveIfNeeded();
    return true;
}

void MainHostWindow::broughtToFront()
{
    juce::DocumentWindow::broughtToFront();
    followShownState();
}

void MainHostWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    followShownState();
}

void MainHostWindow::followShownState()
{
    // The map state rather than JUCE's minimised state: JUCE reads that from an atom that
    // exists only where a window manager ran before the program started.
    auto* peer = getPeer();
    const bool onDesktop = isVisible() && peer != nullptr;
    const auto state = onDesktop ? XConnection::mapStateOf (peer->getNativeHandle()) : XConnection::MapState::unmapped;
    const bool hidden = state != XConnection::MapState::viewable;

    // The watch runs while the window is mapped (shown, or in a frame the window manager has
    // yet to show): it notices the window manager unmapping it to minimise it. An unmapped
    // window, minimised, needs no looking at: it is shown again only by being mapped, which
    // the window hears of (broughtToFront), and that starts the watch again.
    if (onDesktop && state != XConnection::MapState::unmapped)
    {
        if (! minimiseWatch.isTimerRunning())
            minimiseWatch.startTimer (500);
    }
    else
    {
        minimiseWatch.stopTimer();
    }

    if (hidden)
        tooltipWindow.reset();
    else if (! tooltipWindow.has_value())
    {
        tooltipWindow.emplace (nullptr, 700);
        if (sharedLookAndFeel != nullptr)
            tooltipWindow->setLookAndFeel (sharedLookAndFeel.get());
    }

    if (hidden == contentHidden)
        return;

    contentHidden = hidden;

    if (auto* content = getContentComponent())
        content->setVisible (! hidden);
}

void MainHostWindow::closeButtonPressed()
{
    closeAndSave();
    juce::JUCEApplicationBase::quit();
}

void MainHostWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    menuItemsChanged();
}

int MainHostWindow::getMainWindowWidth() const
{
    return getWidth() - const_cast<MainHostWindow*> (this)->getContentComponentBorder().getLeftAndRight();
}

void MainHostWindow::setMainWindowSize (int width, int height)
{
    applySizeLimits (height);
    auto border = getContentComponentBorder();
    setSize (width + border.getLeftAndRight(), height + border.getTopAndBottom());
}

void MainHostWindow::setGraphDocument (GraphDocumentComponent* document)
{
    graphDocument = document;

    if (env.graphDocumentChanged)
        env.graphDocumentChanged (document);
}

bool MainHostWindow::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto code = key.getKeyCode();
    const bool command = key.getModifiers().isCommandDown();
    int commandId = 0;

    if (code == juce::KeyPress::F11Key)
        commandId = TransportCommands::volumeDown;
    else if (code == juce::KeyPress::F12Key)
        commandId = TransportCommands::volumeUp;
    else if (code == juce::KeyPress::upKey && command)
        commandId = TransportCommands::volumeUp;
    else if (code == juce::KeyPress::downKey && command)
        commandId = TransportCommands::volumeDown;

    if (commandId == 0)
        return false;

    TransportCommands::perform (graphDocument, commandId);
    return true;
}

bool MainHostWindow::keyStateChanged (bool, juce::Component*)
{
    return false;
}

bool MainHostWindow::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void MainHostWindow::filesDropped (const juce::StringArray& files, int, int)
{
    if (mainComponent == nullptr || graphDocument == nullptr)
        return;

    if (files.size() == 1 && juce::File (files[0]).hasFileExtension (".filtergraph"))
    {
        loadDroppedGraph (juce::File (files[0]));
        return;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    knownPluginList.scanAndAddDragAndDroppedFiles (formatManager, files, found);
}

// The graph in use is replaced only when the user agrees to lose its changes; a file that
// cannot be read leaves it as it was and says why.
void MainHostWindow::loadDroppedGraph (const juce::File& file)
{
    auto load = [safeThis = juce::Component::SafePointer<MainHostWindow> (this), file]
    {
        if (safeThis == nullptr || safeThis->graphDocument == nullptr)
            return;

        auto result = safeThis->graphDocument->graph.loadFrom (file, false);

        if (result.failed())
            safeThis->reportGraphNotLoaded (file, result.getErrorMessage());
    };

    auto& document = graphDocument->graph;

    if (! document.hasChangedSinceSaved())
    {
        load();
        return;
    }

    // As JUCE's FileBasedDocument asks before closing: save first, discard, or keep it.
    auto saveThenLoad = [safeThis = juce::Component::SafePointer<MainHostWindow> (this), load] (const juce::File& target)
    {
        if (safeThis == nullptr || safeThis->graphDocument == nullptr || target == juce::File())
            return;
        if (auto saved = safeThis->graphDocument->graph.saveDocument (target); saved.failed())
            safeThis->env.dialogs.showAlert (juce::translate ("Error writing to file..."), saved.getErrorMessage());
        else
            load();
    };

    env.dialogs.askToSaveChanges (juce::translate ("Closing document..."),
                                  juce::translate ("Do you want to save the changes to \"DCNM\"?").replace ("DCNM", document.getDocumentTitle()),
                                  [this, safeThis = juce::Component::SafePointer<MainHostWindow> (this), load, saveThenLoad] (Dialogs::SaveChoice choice)
    {
        if (safeThis == nullptr || safeThis->graphDocument == nullptr || choice == Dialogs::SaveChoice::cancel)
            return;
        if (choice == Dialogs::SaveChoice::discard)
            return load();
        if (auto current = graphDocument->graph.getFile(); current != juce::File())
            return saveThenLoad (current);
        env.dialogs.chooseFileToSave (juce::translate ("Save a filter graph"), {}, "*.filtergraph",
                                      [saveThenLoad] (const juce::File& chosen)
                                      {
                                          if (chosen != juce::File())   // else cancelled: the graph stays
                                              saveThenLoad (chosen.withFileExtension (".filtergraph"));
                                      });
    });
}

void MainHostWindow::reportGraphNotLoaded (const juce::File& file, const juce::String& reason)
{
    env.dialogs.showAlert (juce::translate ("Failed to open file..."),
                           juce::translate ("There was an error while trying to load the file: FLNM")
                                   .replace ("FLNM", "\n" + file.getFullPathName())
                               + "\n\n" + reason);
}

bool MainHostWindow::openGraphFile (const juce::File& file)
{
    if (graphDocument == nullptr)
        return false;

    if (! file.existsAsFile())
    {
        reportGraphNotLoaded (file, juce::translate ("The file does not exist."));
        return false;
    }

    // The document reads and checks the whole file before it touches the graph.
    auto result = graphDocument->graph.loadFrom (file, false);

    if (result.failed())
    {
        reportGraphNotLoaded (file, result.getErrorMessage());
        return false;
    }

    return true;
}

juce::StringArray MainHostWindow::getMenuBarNames()
{
    return { "Window", "Help " };
}

juce::PopupMenu MainHostWindow::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    auto* commands = &env.commandManager;

    if (topLevelMenuIndex == 0)
    {
        for (auto id : { CommandIds::showSettings, CommandIds::showEqualiser, CommandIds::showRoomCorrection, CommandIds::showConditioner })
            menu.addCommandItem (commands, id);

        // A Linux desktop has no application menu to hold About and Quit.
        menu.addSeparator();
        menu.addCommandItem (commands, juce::StandardApplicationCommandIDs::quit);
    }
    else if (topLevelMenuIndex == 1)
    {
        for (auto id : { MainCommands::userManual, MainCommands::faq, MainCommands::website })
            menu.addCommandItem (commands, id);

        menu.addSeparator();
        menu.addCommandItem (commands, MainCommands::about);
    }

    return menu;
}

juce::ApplicationCommandTarget* MainHostWindow::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void MainHostWindow::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    for (auto& command : MainCommands::table())
        commands.add (command.id);
}

void MainHostWindow::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    MainCommands::fillInfo (commandID, result);
}

void MainHostWindow::checkForUpdate()
{
    auto* user = env.settings.getUserSettings();
    const auto address = user->getValue (SettingsKeys::updateurl).trim();

    if (address.isEmpty() || ! user->getBoolValue (SettingsKeys::checkupdate, true))
        return;

    SoftwareUpdate::Environment update;
    update.dialogs = &env.dialogs;
    update.baseAddress = address;
    update.ownVersion = ProductInfo::applicationVersion;
    update.downloadsFolder = Paths::downloadsFolder();
    update.open = [] (const juce::String& target) { LinkLauncher::get().open (target); };
    update.installerOpened = [this] { closeAndSave(); };
    update.progressWindowKeys = env.commandManager.getKeyMappings();
    softwareUpdate = std::make_unique<SoftwareUpdate> (std::move (update));
    softwareUpdate->checkForUpdate();
}

bool MainHostWindow::perform (const InvocationInfo& info)
{
    auto* main = mainComponent.get();

    switch (info.commandID)
    {
        case CommandIds::showSettings:          if (main != nullptr) main->showSettingsPanel (false); return true;
        case MainCommands::about:               showAboutBox(); return true;
        case CommandIds::showEqualiser:         if (main != nullptr) main->showEqualizerPanel (true); return true;
        case CommandIds::collapseEqualiser:     if (main != nullptr) main->showEqualizerPanel (false); return true;
        case CommandIds::showConditioner:       if (main != nullptr) main->showConditionerPanel (true); return true;
        case CommandIds::toggleConditionerWidth: if (main != nullptr) main->showConditionerPanel (false); return true;
        case CommandIds::showRoomCorrection:    if (main != nullptr) main->showZyrPanel (true); return true;
        case MainCommands::userManual:          HelpPages::open (HelpPages::Page::userManual, LinkLauncher::get()); return true;
        case MainCommands::faq:                 HelpPages::open (HelpPages::Page::faq, LinkLauncher::get()); return true;
        case MainCommands::website:             HelpPages::open (HelpPages::Page::website, LinkLauncher::get()); return true;
        case MainCommands::doNothing:           return true;
        case CommandIds::inputFromTavikStream:  if (main != nullptr) main->setInputMode (KeshMainComponent::InputMode::tavikStream); return true;
        case CommandIds::rewireChain:           if (main != nullptr) main->setInputMode (KeshMainComponent::InputMode::rewired); return true;

        case TransportCommands::play:
        case TransportCommands::stop:
        case TransportCommands::nextTrack:
        case TransportCommands::previousTrack:
        case TransportCommands::volumeUp:
        case TransportCommands::volumeDown:
            TransportCommands::perform (graphDocument, info.commandID);
            return true;

        default:
            return false;
    }
}
