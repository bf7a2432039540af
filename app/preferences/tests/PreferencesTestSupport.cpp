/*
 * Builds a working preferences setup for tests out of fake devices, fake sinks, a device watcher
 * and the main component. Construction goes from the devices up to the component and destruction
 * goes back down, because the later objects are given references or pointers to the earlier ones.
 * Tests then open the settings page, drive its combo boxes with the free helpers, or change the
 * device setup directly.
 */
#include "PreferencesTestSupport.h"

#include "KeshMainComponent.h"
#include "Lumo2MainComponent.h"
#include "MessageLoop.h"

PreferencesRig::PreferencesRig()
{
    type = new FakeAudioDeviceType ("PulseAudio");
    type->add ("Speakers", { { "Left", "Right" }, {}, { 44100.0, 48000.0, 96000.0 }, { 256, 512, 1024, 2048 } });
    type->add ("USB DAC", { { "Front Left", "Front Right" }, {}, { 44100.0, 48000.0 }, { 256, 512, 1024, 2048 } });
    type->add ("TavikStream", { { "Left", "Right" }, { "Left", "Right" } }, true, true);
    type->add ("Monitor of TavikStream", { {}, { "Left", "Right" } }, false, true);
    type->add ("Microphone", { {}, { "Mic" } }, false, true);
    // The manager takes ownership here; the plain pointer stays usable by tests for as long as the
    // manager keeps the type.
    deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
    deviceManager.setCurrentAudioDeviceType ("PulseAudio", true);

    server.addSink ("alsa_output.speakers", "Speakers", 48000.0, true);
    server.addSink ("alsa_output.usb", "USB DAC", 48000.0, true);
    server.addSink ("TavikStream", "TavikStream", 48000.0, false);

    watcher = std::make_unique<TavikHardwareDevice> (server, &deviceManager);
    watcher->ensureStreamDevice();
    watcher->setDefaultOutputDevice ("TavikStream");
    watcher->selectOutputDevice ("Speakers");
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Speakers";
    setup.inputDeviceName = "TavikStream";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 512;
    // With null passed for the saved XML, the setup given last decides the devices, rate and
    // buffer size.
    deviceManager.initialise (2, 2, nullptr, true, setup.outputDeviceName, &setup);
    watcher->setListening (true);
    window.hardwareDevice = watcher.get();
    MessageLoop::runFor (40);

    main = std::make_unique<KeshMainComponent> (window, formats.manager, deviceManager);
    MessageLoop::runFor (40);
}

PreferencesRig::~PreferencesRig()
{
    main = nullptr;
    MessageLoop::runFor (40);
    // The window holds a plain pointer to the watcher, so it is cleared before the watcher is
    // destroyed.
    window.hardwareDevice = nullptr;
    watcher = nullptr;
    deviceManager.closeAudioDevice();
}

juce::String PreferencesRig::applySetup (const juce::String& output, const juce::String& input, double rate, int bufferSize)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = output;
    setup.inputDeviceName = input;
    setup.sampleRate = rate;
    setup.bufferSize = bufferSize;
    // Returns JUCE's error text, which is empty on success.
    return deviceManager.setAudioDeviceSetup (setup, true);
}

CPreferencesComponent& PreferencesRig::showSettings()
{
    main->showSettingsPanel (true);
    // Relies on the compact view now showing the page, since page() can return null.
    return *page();
}

CPreferencesComponent* PreferencesRig::page() const
{
    if (auto* view = main->getCompactView())
        return dynamic_cast<CPreferencesComponent*> (view->getPanelViewport().getViewedComponent());
    return nullptr;
}

void PreferencesRig::closeSettings()
{
    main->showEqualizerPanel (true);
}

void choose (juce::ComboBox& box, int position)
{
    // Positions count from 0 and are not item IDs, so 0 picks the first entry.
    box.setSelectedItemIndex (position, juce::sendNotificationSync);
}

juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}
