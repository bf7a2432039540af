#pragma once

#include "OutputSwitch.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class CParamSet;
class GraphDocumentComponent;
class TavikHardwareDevice;
class TavikMeterAudioProcessor;
enum class MeterPosition : int;

// The settings view of the compact view: the output and input devices with their channel
// pair, sample rate and buffer size, the output stage's dither values, the update check,
// remote pairing and the language. The compact view makes one each time it shows the
// settings and deletes it on leaving.
//
// The device boxes show what DeviceChoices reads from the device manager (the outputs
// DeviceTypes offers, of the current device type) and are refilled without change
// notifications (when the device watcher reports a change, and after each choice), so a
// refill never re-applies a device; each choice goes through the OutputSwitch. The dither controls read and write the output stage's parameter set. Some
// controls are built but never shown (TIDAL login, iTunes library, caches, room-correction
// switch, the remote-use switch).
//
// Message thread only; the device watcher's client callback also arrives there.
class CPreferencesComponent : public juce::Component,
                              public juce::TextEditor::Listener,
                              public juce::Button::Listener,
                              public juce::Slider::Listener,
                              public juce::ComboBox::Listener
{
public:
    // What the page is handed by the view that shows it. Both may be called after the page
    // has gone (from a dialog's answer, or from the message loop) and then do nothing once
    // that view has gone too; either may be empty (a page shown alone).
    struct Host
    {
        // The device watcher that keeps the system output on "TavikStream", or null.
        std::function<TavikHardwareDevice*()> routing;
        // Leaves the settings, which deletes this page: called from the message loop, never
        // from inside the page's own handlers.
        std::function<void()> leave;
    };

    CPreferencesComponent (GraphDocumentComponent& graphDocument, Host host);
    ~CPreferencesComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    // Refills the language box and selects the stored language.
    void fillLanguageList();
    // Re-sets the translatable texts after a new translation was installed.
    void refreshTranslatedTexts();

    void saveTidalLogin();

    // The device, rate, buffer and channel boxes, from what DeviceChoices reads.
    void fillDeviceLists();
    void selectDevice (bool isInput);
    void selectChannelPair (bool isInput);
    void selectOutputRate();
    void selectBufferSize();

    // The output stage of the graph, or null.
    TavikMeterAudioProcessor* findMetersProcessor() const;

    // The page's size; the compact view shows its left 600 x 480 pixels, where every shown
    // control lies.
    static constexpr int pageWidth = 775;
    static constexpr int pageHeight = 600;

    // The longest wait for a closed device to report closed, or a re-opened one open.
    static constexpr int devicePollLimitMs = 5000;

    // Every control, reachable by tests and the translation refresh.
    std::unique_ptr<juce::GroupComponent> ditherGroup;
    std::unique_ptr<juce::TextButton> itunesPathButton;
    std::unique_ptr<juce::GroupComponent> inputDeviceGroup;
    std::unique_ptr<juce::GroupComponent> itunesGroup;
    std::unique_ptr<juce::Label> libraryLabel;
    std::unique_ptr<juce::GroupComponent> trackCacheGroup;
    std::unique_ptr<juce::Slider> trackCacheSlider;
    std::unique_ptr<juce::Label> maxTracksLabel;
    std::unique_ptr<juce::GroupComponent> updatesGroup;
    std::unique_ptr<juce::ToggleButton> checkUpdateToggle;
    std::unique_ptr<juce::Label> releaseLabel;
    std::unique_ptr<juce::Label> typeLabel;
    std::unique_ptr<juce::ComboBox> ditherTypeBox;
    std::unique_ptr<juce::GroupComponent> tidalLoginGroup;
    std::unique_ptr<juce::Label> inputDeviceLabel;
    std::unique_ptr<juce::Label> tidalUserLabel;
    std::unique_ptr<juce::GroupComponent> outputDeviceGroup;
    std::unique_ptr<juce::Label> inputChannelsLabel;
    std::unique_ptr<juce::Label> tidalPasswordLabel;
    std::unique_ptr<juce::TextEditor> itunesPathEditor;
    std::unique_ptr<juce::Slider> releaseSlider;
    std::unique_ptr<juce::ComboBox> inputChannelsBox;
    std::unique_ptr<juce::ComboBox> inputDeviceBox;
    std::unique_ptr<juce::TextEditor> tidalPasswordEditor;
    std::unique_ptr<juce::TextEditor> tidalUserEditor;
    std::unique_ptr<juce::ComboBox> qualityBox;
    std::unique_ptr<juce::Label> outputDeviceLabel;
    std::unique_ptr<juce::ComboBox> outputDeviceBox;
    std::unique_ptr<juce::Label> outputChannelsLabel;
    std::unique_ptr<juce::ComboBox> outputChannelsBox;
    std::unique_ptr<juce::Label> ditherFilterLabel;
    std::unique_ptr<juce::ComboBox> ditherFilterBox;
    std::unique_ptr<juce::Label> bitDepthLabel;
    std::unique_ptr<juce::ComboBox> bitDepthBox;
    std::unique_ptr<juce::Label> frequencyLabel;
    std::unique_ptr<juce::Slider> frequencySlider;
    std::unique_ptr<juce::Label> outputRateLabel;
    std::unique_ptr<juce::ComboBox> outputRateBox;
    std::unique_ptr<juce::Label> inputRateLabel;
    std::unique_ptr<juce::ComboBox> inputRateBox;
    std::unique_ptr<juce::GroupComponent> artworkCacheGroup;
    std::unique_ptr<juce::Slider> artworkCacheSlider;
    std::unique_ptr<juce::Label> qualityLabel;
    std::unique_ptr<juce::ImageButton> closeButton;
    std::unique_ptr<juce::ImageButton> tidalLoginButton;
    std::unique_ptr<juce::Label> tidalStatusLabel;
    std::unique_ptr<juce::Label> msLabel;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::ToggleButton> followSystemToggle;
    std::unique_ptr<juce::Label> bufferSizeLabel;
    std::unique_ptr<juce::ComboBox> bufferSizeBox;
    std::unique_ptr<juce::ImageButton> tidalLoginLogoutButton;
    std::unique_ptr<juce::GroupComponent> remoteGroup;
    std::unique_ptr<juce::ToggleButton> enablePairingToggle;
    std::unique_ptr<juce::ImageButton> clearCacheButton;
    std::unique_ptr<juce::GroupComponent> zyrGroup;
    std::unique_ptr<juce::ToggleButton> enableZyrToggle;
    std::unique_ptr<juce::GroupComponent> languageGroup;
    std::unique_ptr<juce::ComboBox> languageBox;
    std::unique_ptr<juce::ToggleButton> useAsRemoteToggle;

private:
    juce::AudioDeviceManager* deviceManager() const;
    TavikHardwareDevice* watcher() const;

    // The output stage's parameter set when it holds every dither value, else null.
    CParamSet* ditherSet() const;
    void writeDitherValue (MeterPosition position, int value);
    void initialiseDitherControls();

    // The device choices go through the output switch; a failure is told in an alert.
    OutputSwitch outputSwitch() const;
    OutputSwitch::Result switchOutput (const OutputSwitch::Request& request, OutputSwitch::RatePolicy policy);
    void switchOutputAndQuit (OutputSwitch::Request request);

    void toggleFollowSystem();
    void toggleSetting (const char* key, bool defaultValue);
    void togglePairing();
    void chooseLanguage();

    GraphDocumentComponent& graphDocument;
    const Host host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CPreferencesComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPreferencesComponent)
};
