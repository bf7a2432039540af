#include "PreferencesTestSupport.h"

#include "KeshMainComponent.h"
#include "Lumo2MainComponent.h"

namespace
{
    class DescribedDevice final : public juce::AudioIODevice
    {
    public:
        DescribedDevice (DescribedDeviceType& t, const juce::String& output, const juce::String& input)
            : juce::AudioIODevice (output.isNotEmpty() ? output : input, "PulseAudio"), type (t), outputName (output), inputName (input)
        {
        }

        ~DescribedDevice() override { close(); }

        const DescribedDeviceType::Description* of (const juce::String& name) const
        {
            auto found = type.devices.find (name);
            return found != type.devices.end() ? &found->second : nullptr;
        }

        const DescribedDeviceType::Description& main() const
        {
            static const DescribedDeviceType::Description none;
            auto* d = of (outputName.isNotEmpty() ? outputName : inputName);
            return d != nullptr ? *d : none;
        }

        juce::StringArray getOutputChannelNames() override { auto* d = of (outputName); return d != nullptr ? d->outputChannels : juce::StringArray(); }
        juce::StringArray getInputChannelNames() override  { auto* d = of (inputName); return d != nullptr ? d->inputChannels : juce::StringArray(); }
        juce::Array<double> getAvailableSampleRates() override { return main().rates; }
        juce::Array<int> getAvailableBufferSizes() override    { return main().bufferSizes; }
        int getDefaultBufferSize() override                    { return 512; }

        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
        {
            activeInputs = ins;
            activeInputs.setRange (getInputChannelNames().size(), 256, false);
            activeOutputs = outs;
            activeOutputs.setRange (getOutputChannelNames().size(), 256, false);
            currentRate = rate > 0 ? rate : 48000.0;
            bufferSize = size > 0 ? size : 512;
            opened = true;
            type.opened.push_back ({ outputName, inputName, currentRate, bufferSize, activeOutputs, activeInputs });
            return {};
        }

        void close() override { stop(); opened = false; }
        bool isOpen() override { return opened && main().reportsOpen; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            if (newCallback != nullptr && callback == nullptr)
            {
                newCallback->audioDeviceAboutToStart (this);
                callback = newCallback;
            }
        }

        void stop() override
        {
            if (auto* previous = std::exchange (callback, nullptr))
                previous->audioDeviceStopped();
        }

        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return bufferSize; }
        double getCurrentSampleRate() override { return currentRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        DescribedDeviceType& type;
        juce::String outputName, inputName;

    private:
        juce::BigInteger activeInputs, activeOutputs;
        double currentRate = 48000.0;
        int bufferSize = 512;
        bool opened = false;
        juce::AudioIODeviceCallback* callback = nullptr;
    };
}

void DescribedDeviceType::add (const juce::String& name, Description description, bool asOutput, bool asInput)
{
    devices[name] = std::move (description);

    if (asOutput)
        outputNames.addIfNotAlreadyThere (name);
    if (asInput)
        inputNames.addIfNotAlreadyThere (name);
}

void DescribedDeviceType::remove (const juce::String& name)
{
    outputNames.removeString (name);
    inputNames.removeString (name);
}

int DescribedDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* d = dynamic_cast<DescribedDevice*> (device))
        return (asInput ? inputNames : outputNames).indexOf (asInput ? d->inputName : d->outputName);
    return -1;
}

juce::AudioIODevice* DescribedDeviceType::createDevice (const juce::String& outputName, const juce::String& inputName)
{
    const bool outputKnown = outputNames.contains (outputName);
    const bool inputKnown = inputNames.contains (inputName);

    if (! outputKnown && ! inputKnown)
        return nullptr;

    return new DescribedDevice (*this, outputKnown ? outputName : juce::String(), inputKnown ? inputName : juce::String());
}

PreferencesRig::PreferencesRig()
{
    type = new DescribedDeviceType();
    type->add ("Speakers", { { "Left", "Right" }, {}, { 44100.0, 48000.0, 96000.0 }, { 256, 512, 1024, 2048 } });
    type->add ("USB DAC", { { "Front Left", "Front Right" }, {}, { 44100.0, 48000.0 }, { 256, 512, 1024, 2048 } });
    type->add ("TavikStream", { { "Left", "Right" }, { "Left", "Right" } }, true, true);
    type->add ("Monitor of TavikStream", { {}, { "Left", "Right" } }, false, true);
    type->add ("Microphone", { {}, { "Mic" } }, false, true);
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
    deviceManager.initialise (2, 2, nullptr, true, setup.outputDeviceName, &setup);
    watcher->setListening (true);
    window.hardwareDevice = watcher.get();
    pumpMessages();

    main = std::make_unique<KeshMainComponent> (window, formats.manager, deviceManager);
    pumpMessages();
}

PreferencesRig::~PreferencesRig()
{
    main = nullptr;
    pumpMessages();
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
    return deviceManager.setAudioDeviceSetup (setup, true);
}

CPreferencesComponent& PreferencesRig::showSettings()
{
    main->showSettingsPanel (true);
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
    box.setSelectedItemIndex (position, juce::sendNotificationSync);
}

juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}
