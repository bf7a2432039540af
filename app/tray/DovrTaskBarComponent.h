#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <memory>

class SystemTray;
class TavikHardwareDevice;

// The program's icon in the desktop's system tray. A click opens a quick menu: the output
// devices the program may play to, on/off switches for the equaliser, the audio conditioner
// and the room correction, "Show" and "Quit". The main window stays as it is while the menu
// is open, shown, behind others or minimised: bringing it forward then would have the window
// manager map, raise and configure it while the menu opens, and JUCE closes an open menu when
// a framed window of the program is configured. "Show" brings it back and to the front.
// Without a tray there is no icon and no window at all; a tray that goes away takes the icon
// with it, and a tray that starts later, or again, gets it. Message thread only.
class DovrTaskBarComponent final : public juce::SystemTrayIconComponent,
                                   private juce::Timer
{
public:
    // What the icon acts on; the main window provides it, tests a fake.
    class Host
    {
    public:
        virtual ~Host() = default;

        // The device manager the graph plays through; null for none.
        virtual juce::AudioDeviceManager* getDeviceManager() = 0;
        // The running graph; null while there is no graph document.
        virtual juce::AudioProcessorGraph* getGraph() = 0;
        // The device routing, told of a new output; null for none.
        virtual TavikHardwareDevice* getRouting() = 0;

        // The main window back from minimised or from behind others, to the front and focused.
        virtual void showApplication() = 0;
        virtual void quitApplication() = 0;
    };

    // An output device item of the menu: which type lists it under which name.
    struct Device
    {
        juce::String typeName, name;
    };

    static constexpr int showItem = 0x30900;
    static constexpr int quitItem = 0x6FF08;
    static constexpr juce::uint32 opaqueBackground = 0xff202020;   // behind the artwork in a tray without alpha
    static constexpr int iconSize = 24;   // what the icon docks with; the tray may resize it

    explicit DovrTaskBarComponent (Host& host);
    ~DovrTaskBarComponent() override;

    // Whether the icon is in a tray.
    bool isDocked() const noexcept { return docked; }

    // Rebuilds the menu, and with it the devices its numbers stand for.
    void buildMenu();
    const juce::PopupMenu& getMenu() const noexcept { return *menu; }
    const std::map<int, Device>& getMenuDevices() const noexcept { return menuDevices; }

    // Acts on a chosen item number (0: the menu was dismissed); icon is null when the icon
    // went while the menu was open, and then nothing happens. Only "Show" moves the window.
    static void menuResult (int result, DovrTaskBarComponent* icon);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    void selectOutputDevice (const Device& device);
    void dock();
    void undock();
    void checkTray();
    void followNewTray();

    struct TrayWatch final : juce::Timer
    {
        std::function<void()> check;
        void timerCallback() override { check(); }
    };

    Host& host;
    std::unique_ptr<juce::PopupMenu> menu;
    std::map<int, Device> menuDevices;
    std::unique_ptr<SystemTray> tray;
    juce::Image iconImage;
    TrayWatch trayWatch;
    bool docked = false;
    int redocks = 0;
    bool sizeAsked = false;
    bool shown = false;   // the tray has taken the window and it is mapped
    int looksBeforeShown = 0;
    int trayFd = -1;   // watched for a new tray's announcement

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DovrTaskBarComponent)
};
