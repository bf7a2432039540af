#pragma once

#include "MainWindowHost.h"
#include "PanelHost.h"
#include "WindowGeometry.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class GraphDocumentComponent;
class Lumo2MainComponent;
class ModuleStateKeys;

// The main window's content. Its constructor builds the audio engine: the graph document
// with the default chain, the modules' settings restored from the settings, the output
// stage's watch on the other modules' on/off values, the compact view with its panels and
// command list, and the device input "TavikStream". Afterwards it chooses the shown panel
// and sizes the window; its destructor stores the modules' settings again.
//
// Message thread only.
class KeshMainComponent : public juce::Component,
                          public juce::Button::Listener,
                          public PanelHost
{
public:
    // formatManager holds the two internal plug-in formats; deviceManager is the one audio
    // device manager of the program, open (or not) as the start routine left it. Neither is
    // owned, and both must outlive this component.
    KeshMainComponent (MainWindowHost& mainWindow, juce::AudioPluginFormatManager& formatManager,
                       juce::AudioDeviceManager& deviceManager);
    ~KeshMainComponent() override;

    // The input modes: tavikStream makes "TavikStream" the device input ("Error setting
    // device." when the device refuses); the others leave the device alone. A change of
    // mode rewires the chain; a number outside them changes nothing.
    struct InputMode
    {
        static constexpr int none = 0;
        static constexpr int tavikStream = 1;
        static constexpr int rewired = 2;
    };

    void setInputMode (int mode);
    int getInputMode() const noexcept { return inputMode; }

    // The panel operations. Each chooses the compact view's panel and the window's width:
    // expanded 1024 (equaliser, pairing), 520 (conditioner, room correction) or 780
    // (settings); collapsed 180.
    void showEqualizerPanel (bool expand) override;
    void showConditionerPanel (bool show) override;
    void showSettingsPanel (bool force) override;
    void showZyrPanel (bool expand) override;
    void showPairingPanel (bool expand) override;

    // Sets the window's width for the panel the compact view shows (see PanelWidthRule).
    void fitWidthToPanel();

    // Re-applies translated texts to the settings view, when the compact view shows it.
    void refreshTranslatedLabels (Lumo2MainComponent* view);

    // Writes the modules' settings, and once more their on/off states and the output gain,
    // into the settings (not to disk). The destructor does it; the application may do it earlier.
    void storeModuleSettings();

    // The height the panel operations give the window.
    int getPanelHeight() const;

    GraphDocumentComponent& getGraphDocument() const noexcept override { return *graphDocument; }
    int getMainWindowWidth() const override { return mainWindow.getMainWindowWidth(); }
    TavikHardwareDevice* getHardwareDevice() const override { return mainWindow.getHardwareDevice(); }
    Lumo2MainComponent* getCompactView() const noexcept { return compactView.get(); }
    MainWindowHost& getMainWindow() const noexcept { return mainWindow; }
    juce::AudioDeviceManager& getDeviceManager() const noexcept { return deviceManager; }
    juce::Viewport& getContentViewport() noexcept { return contentViewport; }

    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    bool isWindowCollapsed() const;
    void showCompactViewInViewport();
    void sizeComponentAndWindow (int width);
    void restoreModuleSettings();
    void showStoredPanel();

    MainWindowHost& mainWindow;
    juce::AudioDeviceManager& deviceManager;
    std::unique_ptr<GraphDocumentComponent> graphDocument;
    std::unique_ptr<Lumo2MainComponent> compactView;
    std::unique_ptr<ModuleStateKeys> moduleStateKeys;
    int inputMode = InputMode::none;

    juce::Viewport contentViewport { "new viewport" };
    // Two switches left of the visible area, kept from the full view: they never show.
    juce::TextButton filePlayerButton { "new button" };
    juce::TextButton compactViewButton { "new button" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeshMainComponent)
};
