#pragma once

#include "MainWindowHost.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class CDeviceManager;
class Dialogs;
class DovrTaskBarComponent;
class GraphDocumentComponent;
class KeshMainComponent;
class SoftwareUpdate;
class SoundServer;
class TavikHardwareDevice;

// Set at start when the marker file "Extras" exists beside the settings file.
extern bool extrasEnabled;

// The application's one window: the menu bar, the first command target, a key listener for
// the volume keys and the target of dropped ".filtergraph" files. It is made hidden; its
// start routine opens the audio device around "TavikStream", builds the content (the
// engine), points the system's default output at "TavikStream" and shows the window. Its
// destructor stores the window position, the shown panel and the device state, and puts the
// default output back. Message thread only.
class MainHostWindow final : public juce::DocumentWindow,
                             public juce::MenuBarModel,
                             public juce::ApplicationCommandTarget,
                             public juce::ChangeListener,
                             public juce::KeyListener,
                             public juce::FileDragAndDropTarget,
                             public MainWindowHost
{
public:
    // What the window works with; all of it is the application's and outlives the window.
    struct Environment
    {
        AppSettings& settings;
        juce::ApplicationCommandManager& commandManager;
        SoundServer& soundServer;
        CDeviceManager& deviceList;
        Dialogs& dialogs;
        juce::AudioDeviceManager& deviceManager;
        // Told of the graph document as soon as it exists, and of null before it goes.
        std::function<void (GraphDocumentComponent*)> graphDocumentChanged;
        // Where the routing is recorded, so a run that ends without undoing it is repaired.
        juce::File routingStateFile;
    };

    explicit MainHostWindow (Environment environment);
    ~MainHostWindow() override;

    // Runs once: opens the device, builds the content, routes the system's audio through
    // "TavikStream" and shows the window.
    void startApplication();

    // Creates the room-correction engine for the graph's room-correction node, once per run.
    bool createZyrProcessor();

    // Replaces the graph by a file named at start, once the start routine has built the
    // chain. The file is read and checked first: a missing or unreadable one is reported and
    // the graph stays as it is. False when nothing was loaded.
    bool openGraphFile (const juce::File& file);

    // Sets the window's width for the panel the compact view shows.
    void fitWidthToPanel();

    // Deletes the content (which stores the modules' settings) and saves the settings; the
    // window itself stays until the application deletes it. Always true.
    bool closeAndSave();

    bool isStartFinished() const noexcept { return startFinished; }
    KeshMainComponent* getMainComponent() const noexcept { return mainComponent.get(); }
    TavikHardwareDevice* getHardwareDevice() const noexcept override { return hardwareDevice.get(); }
    GraphDocumentComponent* getGraphDocument() const noexcept { return graphDocument; }
    // The icon in the system tray; null before the start routine's end, and when no tray runs.
    DovrTaskBarComponent* getStatusIcon() const noexcept;

    // juce::DocumentWindow
    void closeButtonPressed() override;

    // Minimised (or otherwise unmapped, or hidden) the window's content is hidden too, so the
    // panels' timers stop and nothing repaints; it shows again with the window. Answers the
    // state now applied.
    bool isContentHidden() const noexcept { return contentHidden; }
    // Whether the window looks at its map state twice a second: while it is mapped, not
    // while it is minimised (a map tells it when it is shown again).
    bool isWatchingItsState() const noexcept { return minimiseWatch.isTimerRunning(); }
    void followShownState();

    // juce::ChangeListener
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // juce::KeyListener: F11/F12 and Ctrl+Down/Up lower and raise the volume.
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override {}
    void fileDragMove (const juce::StringArray&, int, int) override {}
    void fileDragExit (const juce::StringArray&) override {}
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // juce::MenuBarModel: "Window" and "Help ".
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int, int) override {}

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    // MainWindowHost: sizes are those of the content area (below the menu bar).
    int getMainWindowWidth() const override;
    void setMainWindowSize (int width, int height) override;
    void setGraphDocument (GraphDocumentComponent* document) override;

private:
    // What the start asks of the audio device: the set-up it builds up step by step, the
    // buffer size stored at the last quit (1024 when none is), applied once the routing stands,
    // and whether the output follows the system's ("devicefollowsystem").
    struct DeviceRequest
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        int storedBufferSize = 0;
        bool followSystem = true;
    };

    // The start routine's steps, in the order it runs them.
    void beginLaunch();
    void scanDeviceTypes();
    DeviceRequest readStoredDeviceRequest();
    void createHardwareDevice();
    void chooseOutput (DeviceRequest& request);
    void openAudioDevice (DeviceRequest& request);
    void buildContent();
    void routeThroughStream (DeviceRequest& request);
    void placeWindow();
    void endLaunch();
    void fitWindowToContent();
    void applySizeLimits (int contentHeight);
    void followFrameSize();
    juce::BorderSize<int> currentFrame() const;

    bool settleOutput (DeviceRequest& request);
    void applyDeviceSetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    bool isOpenAs (const juce::AudioDeviceManager::AudioDeviceSetup& setup) const;
    void useBuiltInSpeakers (juce::AudioDeviceManager::AudioDeviceSetup& setup);
    juce::File settingsFolder() const;

    void loadDroppedGraph (const juce::File& file);
    void reportGraphNotLoaded (const juce::File& file, const juce::String& reason);
    void storeDeviceState();
    void storeShownPanel();
    juce::String deviceNameOf (const juce::String& sinkName);

    // Asks the update server, when one is configured ("updateurl") and the user lets it
    // ("checkupdate"), whether a newer build exists; the rest happens in dialogs later.
    void checkForUpdate();

    void createStatusIcon();
    void showAboutBox();

    class StatusIconHost;

    void broughtToFront() override;
    void visibilityChanged() override;

    // X11 tells JUCE of no minimising: the window's map state is looked at twice a second,
    // and at once when the window comes back to the front; so is the window manager's frame.
    struct MinimiseWatch final : juce::Timer
    {
        std::function<void()> check;
        void timerCallback() override { check(); }
    };

    Environment env;
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;
    std::unique_ptr<KeshMainComponent> mainComponent;
    std::unique_ptr<TavikHardwareDevice> hardwareDevice;
    std::unique_ptr<SoftwareUpdate> softwareUpdate;
    GraphDocumentComponent* graphDocument = nullptr;
    bool startFinished = false;
    bool zyrEngineReady = false;
    bool firstRun = true;
    std::optional<juce::TooltipWindow> tooltipWindow;   // while the window shows
    bool contentHidden = false;
    MinimiseWatch minimiseWatch;
    int limitedContentHeight = 0;               // the content height the size limits hold
    juce::BorderSize<int> limitedFrame;         // the window manager's frame they allow for
    std::unique_ptr<StatusIconHost> statusIconHost;
    std::unique_ptr<DovrTaskBarComponent> statusIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainHostWindow)
};
