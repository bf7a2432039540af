#include "KeshHostApplication.h"

#include "AppSettings.h"
#include "ApplicationServices.h"
#include "CommandLineDocument.h"
#include "DeviceTypes.h"
#include "InstanceLock.h"
#include "Log.h"
#include "MainHostWindow.h"
#include "PairingAttention.h"
#include "PanelFonts.h"
#include "ProductInfo.h"
#include "PulseSoundServer.h"
#include "QuitSignalWatcher.h"
#include "SettingsKeys.h"
#include "SharedLookAndFeel.h"
#include "TavikHardwareDevice.h"
#include "TransportCommands.h"
#include "Translations.h"
#include "XConnection.h"

#include "GraphDocumentComponent.h"
#include "KeshMainComponent.h"

#include "VelmorRemoteManager.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

KeshHostApplication::KeshHostApplication() = default;

// JUCE deletes the object even when initialise asked to quit and shutdown never ran, so
// the members go in the same order here.
KeshHostApplication::~KeshHostApplication()
{
    shutdown();
}

KeshHostApplication& KeshHostApplication::getApp()
{
    auto* app = dynamic_cast<KeshHostApplication*> (juce::JUCEApplication::getInstance());
    jassert (app != nullptr);
    return *app;
}

const juce::String KeshHostApplication::getApplicationName()
{
    return ProductInfo::applicationName;
}

const juce::String KeshHostApplication::getApplicationVersion()
{
    return ProductInfo::applicationVersion;
}

void KeshHostApplication::loadTranslations()
{
    if (settings == nullptr)
        return;

    Translations::load (*settings, Translations::folder(), [this]
    {
        if (mainWindow != nullptr)
            if (auto* content = mainWindow->getMainComponent())
                content->refreshTranslatedLabels (content->getCompactView());
    });
}

// The window, its dialogs and the status icon need an X display. Empty when one answers, else
// why not. DISPLAY must name it: without one JUCE would try ":0.0", a display the user of a
// text console or an ssh session may not own.
juce::String KeshHostApplication::displayProblem()
{
    const char* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == 0)
        return "DISPLAY is not set";

    if (! XConnection::Use())
        return "the display \"" + juce::String::fromUTF8 (name) + "\" does not answer";

    return {};
}

void KeshHostApplication::fail (const juce::String& title, const juce::String& message)
{
    // The program ends once the user has read why.
    dialogs->showAlert (title, message, [] { juce::JUCEApplicationBase::quit(); });
}

void KeshHostApplication::initialise (const juce::String&)
{
    // Checked before anything touches the sound server: a start that cannot show its window
    // leaves the system's default output as it found it.
    if (const auto problem = displayProblem(); problem.isNotEmpty())
    {
        velmor::logLine ("Velmor Lumo+ needs a graphical display (X11 or XWayland) and cannot start: %s.",
                         problem.toRawUTF8());
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // Set for the whole connection: a Return held from before a phone's pairing code is
    // offered must stay held to the pairing page, not look pressed anew at each repeat.
    XConnection::reportHeldKeysAsHeld();

    // Before any text is measured, and before the program starts threads of its own (the
    // list is made with the environment set for it).
    PanelFonts::listOnlyTypefacesInUse();

    dialogs = std::make_unique<ScreenDialogs>();

    instanceLock = std::make_unique<InstanceLock>();

    if (! instanceLock->isHeld())
    {
        instanceLock = nullptr;
        fail ("Velmor Lumo+ is already running.", "Only one instance is allowed.");
        return;
    }

    // From here on a quit signal takes the same road as Ctrl+Q.
    quitSignals = std::make_unique<QuitSignalWatcher> ([this] (int) { systemRequestedQuit(); });

    settings = std::make_unique<AppSettings>();
    settings->writeStartupValues();

    services = std::make_unique<ApplicationServices> (*settings, *dialogs, ApplicationServices::Hooks {
        [this] { return mainWindow != nullptr && mainWindow->createZyrProcessor(); },
        [this] { loadTranslations(); },
        [this] { systemRequestedQuit(); } });
    AppServices::install (services.get());

    sharedLookAndFeel = std::make_unique<TavikLookAndFeel>();

    if (! checkSoundServer())
    {
        std::printf ("TavikStream Driver missing.\n");
        std::fflush (stdout);
        fail ("TavikStream Driver missing.", "No PulseAudio or PipeWire sound server answers.");
        return;
    }

    loadTranslations();
    rebuildDeviceList();

    mainWindow = std::make_unique<MainHostWindow> (MainHostWindow::Environment {
        *settings, commandManager, *soundServer, deviceList, *dialogs, *sharedAudioDeviceManager,
        [this] (GraphDocumentComponent* document) { graphDocument = document; },
        TavikHardwareDevice::defaultStateFile() });
    mainWindow->setUsingNativeTitleBar (true);
    mainWindow->setLookAndFeel (sharedLookAndFeel.get());

    commandManager.registerAllCommandsForTarget (this);
    commandManager.registerAllCommandsForTarget (mainWindow.get());
    mainWindow->menuItemsChanged();

    // Loaded once the start routine has built the chain it replaces.
    graphFileToOpen = CommandLineDocument::graphFile (getCommandLineParameterArray(), juce::File::getCurrentWorkingDirectory());

    triggerAsyncUpdate();
}

// The sound server answers and "TavikStream" exists, or is made here (and unloaded at quit
// by the routing, which takes over what this program loaded).
bool KeshHostApplication::checkSoundServer()
{
    auto server = std::make_unique<PulseSoundServer>();

    if (! server->isConnected())
        return false;

    // Made at the rate of the real output (the default, else the first other sink), so
    // nothing is resampled on the way through the program.
    auto realOutputRate = [&server]
    {
        auto sinks = server->getSinks();
        auto defaultSink = server->getDefaultSink();

        for (auto& sink : sinks)
            if (sink.name == defaultSink && sink.name != SoundServer::streamSinkName)
                return (int) sink.sampleRate;

        for (auto& sink : sinks)
            if (sink.name != SoundServer::streamSinkName)
                return (int) sink.sampleRate;

        return 0;
    };

    const bool present = server->findSink (SoundServer::streamSinkName).has_value()
                      || server->loadNullSink (SoundServer::streamSinkName, SoundServer::streamSinkName,
                                               realOutputRate()).has_value();

    soundServer = std::move (server);
    return present;
}

void KeshHostApplication::rebuildDeviceList()
{
    deviceList.current = 0;

    while (! deviceList.devices.empty())
        deviceList.devices.pop_back();

    if (sharedAudioDeviceManager != nullptr)
    {
        sharedAudioDeviceManager->closeAudioDevice();
    }
    else
    {
        sharedAudioDeviceManager = std::make_unique<juce::AudioDeviceManager>();
        const auto state = settings->getAudioDeviceState();
        DeviceTypes::addSupportedTypes (*sharedAudioDeviceManager, state != nullptr ? state->getStringAttribute ("deviceType") : juce::String());
        sharedAudioDeviceManager->setCurrentAudioDeviceType (DeviceTypes::supportedTypeNames()[0], true);
    }

    for (auto* type : sharedAudioDeviceManager->getAvailableDeviceTypes())
    {
        if (! DeviceTypes::isSupported (type->getTypeName()))
            continue;

        type->scanForDevices();

        for (auto& name : type->getDeviceNames (false))
        {
            std::unique_ptr<juce::AudioIODevice> device (type->createDevice (name, name));

            if (device == nullptr)
                continue;

            auto channels = device->getOutputChannelNames();

            if (channels.isEmpty())
                continue;

            auto entry = std::make_unique<CDevice> (&deviceList);
            entry->bufferSize = 512;
            entry->sampleRate = 48000;
            entry->name = name;
            entry->typeName = type->getTypeName();

            for (int i = 0; i < channels.size(); i += 2)
                entry->channelPairNames.add (channels[i] + " & " + channels[i + 1]);

            for (auto rate : device->getAvailableSampleRates())
                entry->sampleRates.push_back ((int) rate);

            for (auto size : device->getAvailableBufferSizes())
                entry->bufferSizes.push_back (size);

            entry->defaultBufferSize = device->getDefaultBufferSize();
            deviceList.devices.push_back (std::move (entry));
        }
    }
}

void KeshHostApplication::handleAsyncUpdate()
{
    if (mainWindow == nullptr)
        return;

    mainWindow->startApplication();
    tellOfUnreadableSettings();

    if (mainWindow != nullptr && graphFileToOpen != juce::File())
        mainWindow->openGraphFile (std::exchange (graphFileToOpen, juce::File()));

    if (mainWindow != nullptr && mainWindow->isStartFinished()
        && settings->getUserSettings()->getIntValue (SettingsKeys::enablepairing, 0) != 0)
        createRemoteManager();
}

// Said once, in the window, as well as on standard error: a user who finds the settings
// back at their defaults learns why and where the old file is.
void KeshHostApplication::tellOfUnreadableSettings()
{
    const auto& problem = settings->getReadProblem();

    if (! problem.happened || mainWindow == nullptr)
        return;

    if (problem.movedTo != juce::File())
        dialogs->showAlert (TRANS ("The settings could not be read."),
                            TRANS ("Velmor Lumo+ starts with its default settings. The unreadable file was kept as \"FILE\".")
                                .replace ("FILE", problem.movedTo.getFullPathName()), {});
    else
        dialogs->showAlert (TRANS ("The settings could not be read."),
                            TRANS ("Velmor Lumo+ starts with its default settings and will not save them: the unreadable file \"FILE\" stays as it is.")
                                .replace ("FILE", settings->getUserSettings()->getFile().getFullPathName()), {});
}

void KeshHostApplication::systemRequestedQuit()
{
    if (quitting)
        return;

    quitting = true;

    if (instanceLock != nullptr)
        instanceLock->markLeaving();

    if (mainWindow != nullptr)
        mainWindow->closeAndSave();

    stopRemoteService();
    quit();
}

// Every member may be missing: JUCE calls this after a start that asked to quit, and the
// close button quits without the quit request's steps. Stops the remote service first (its
// requests reach the window and the settings), then the window (which stores its state into
// the settings and puts the default output back), then the settings. The instance lock goes
// last: what is left to end touches nothing a new start would use, and a start meanwhile waits
// only for this much.
void KeshHostApplication::shutdown()
{
    if (instanceLock != nullptr)
        instanceLock->markLeaving();

    cancelPendingUpdate();
    stopRemoteService();

    if (mainWindow != nullptr)
    {
        mainWindow->setLookAndFeel (nullptr);
        mainWindow = nullptr;
    }

    graphDocument = nullptr;
    quitSignals = nullptr;

    if (AppServices::get() == services.get())
        AppServices::install (nullptr);

    services = nullptr;
    settings = nullptr;
    sharedLookAndFeel = nullptr;
    instanceLock = nullptr;
}

void KeshHostApplication::createRemoteManager()
{
    if (remoteManager != nullptr)
        return;

    VelmorRemoteManager::Environment environment;
    environment.graph = [this]() -> juce::AudioProcessorGraph*
    {
        return graphDocument != nullptr ? &graphDocument->graph.graph : nullptr;
    };
    environment.deviceManager = sharedAudioDeviceManager.get();
    environment.hardwareDevice = [this]() -> TavikHardwareDevice*
    {
        return mainWindow != nullptr ? mainWindow->getHardwareDevice() : nullptr;
    };
    environment.deviceList = &deviceList;
    environment.showPairingPanel = [this]
    {
        if (mainWindow != nullptr)
            if (auto* main = mainWindow->getMainComponent())
                main->showPairingPanel (true);
    };
    environment.transportCommand = [this] (int commandId) { performTransportCommand (commandId); };
    environment.applicationName = getApplicationName();

    remoteManager = std::make_unique<VelmorRemoteManager> (std::move (environment));
    pairingAttention = std::make_unique<PairingAttention> (*remoteManager, [this]() -> juce::Component*
                                                           { return mainWindow.get(); });
}

void KeshHostApplication::stopRemoteService()
{
    pairingAttention = nullptr;
    remoteManager = nullptr;
}

void KeshHostApplication::performTransportCommand (int commandId)
{
    TransportCommands::perform (graphDocument, commandId);
}
