#pragma once

#include "CDeviceManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AppSettings;
class ApplicationServices;
class GraphDocumentComponent;
class InstanceLock;
class MainHostWindow;
class PairingAttention;
class QuitSignalWatcher;
class ScreenDialogs;
class SoundServer;
class VelmorRemoteManager;

// The application object: one running copy per session, the settings with their first-run
// values, the sound-server check, the device list and the main window, started in two
// stages (initialise, then the window's start routine as the first message of the loop),
// and stopped in order whichever way the program is asked to quit: the window's close
// button, Ctrl+Q, or SIGTERM/SIGINT/SIGHUP.
class KeshHostApplication final : public juce::JUCEApplication,
                                  public juce::AsyncUpdater
{
public:
    KeshHostApplication();
    ~KeshHostApplication() override;

    static KeshHostApplication& getApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}

    void handleAsyncUpdate() override;

    // Volume up and down, and the file-player commands that change nothing here.
    void performTransportCommand (int commandId);

    // Installs the translation of the language stored in the settings ("language", "en" when
    // absent), re-translates the shown labels and stores the code back. A code that is not
    // ours, or a missing file, changes nothing.
    void loadTranslations();

    juce::ApplicationCommandManager commandManager;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<MainHostWindow> mainWindow;
    GraphDocumentComponent* graphDocument = nullptr;
    CDeviceManager deviceList;

    // The remote manager while the remote-control service runs, else null.
    VelmorRemoteManager* getRemoteManager() const noexcept { return remoteManager.get(); }

private:
    static juce::String displayProblem();
    bool checkSoundServer();
    void rebuildDeviceList();
    void fail (const juce::String& title, const juce::String& message);
    void tellOfUnreadableSettings();

    // The remote-control service, started after the window when pairing is enabled, and
    // stopped first at quit (deleting the manager shuts the service down).
    void createRemoteManager();
    void stopRemoteService();

    std::unique_ptr<InstanceLock> instanceLock;
    std::unique_ptr<ScreenDialogs> dialogs;
    std::unique_ptr<SoundServer> soundServer;
    std::unique_ptr<ApplicationServices> services;
    std::unique_ptr<QuitSignalWatcher> quitSignals;
    std::unique_ptr<VelmorRemoteManager> remoteManager;
    std::unique_ptr<PairingAttention> pairingAttention;   // the window's urgency while a request waits
    bool quitting = false;
    juce::File graphFileToOpen;
};
