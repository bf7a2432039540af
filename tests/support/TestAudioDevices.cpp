/*
 * Runs audio callbacks without sound hardware, in step with the test. openTestDevice() registers
 * the device type and has the manager create, open and start a device through it;
 * renderThroughDevice() then finds that device and pushes a signal through the manager's callback
 * on the calling thread, block by block. The channel masks and block size set in open() decide
 * what render() passes, so opening comes before rendering.
 */
#include "TestAudioDevices.h"

#include <utility>

namespace
{
    class TestAudioDevice : public juce::AudioIODevice
    {
    public:
        TestAudioDevice (const juce::String& output, const juce::String& input)
            : juce::AudioIODevice (output, "Test"), inputName (input)
        {
        }

        ~TestAudioDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override { return names ("Out", TestAudioDeviceType::channelsOf (getName())); }
        juce::StringArray getInputChannelNames() override  { return names ("In", TestAudioDeviceType::channelsOf (inputName)); }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override    { return { 256, 512, 1024 }; }
        int getDefaultBufferSize() override                    { return 512; }

        juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                           double rate, int size) override
        {
            activeInputs = inputChannels;
            // Drops the channels the named device lacks: a request for outputs 0 and 1 on "Mono
            // Speaker" keeps only bit 0, so the callback gets one output. With an empty input name
            // the count is 0 and no input stays active.
            activeInputs.setRange (getInputChannelNames().size(), 64, false);
            activeOutputs = outputChannels;
            activeOutputs.setRange (getOutputChannelNames().size(), 64, false);
            sampleRate = rate > 0 ? rate : 48000.0;
            bufferSize = size > 0 ? size : 512;
            opened = true;
            return {};
        }

        void close() override
        {
            stop();
            opened = false;
        }

        bool isOpen() override { return opened; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            // The callback is told of the start before it is stored, and a further start() is
            // ignored until stop() has cleared the first callback.
            if (newCallback != nullptr && callback == nullptr)
            {
                newCallback->audioDeviceAboutToStart (this);
                callback = newCallback;
            }
        }

        void stop() override
        {
            // The pointer is cleared before the callback hears of the stop, so stopping again, as
            // the destructor does through close(), does not notify it twice.
            if (auto* previous = std::exchange (callback, nullptr))
                previous->audioDeviceStopped();
        }

        bool isPlaying() override { return callback != nullptr; }

        // One device cycle after another, as the audio thread would run them.
        juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input)
        {
            const int ins = activeInputs.countNumberOfSetBits();
            const int outs = activeOutputs.countNumberOfSetBits();
            juce::AudioBuffer<float> output (outs, input.getNumSamples());
            output.clear();

            if (callback == nullptr)
                return output;

            // Each block has at least one channel even when its side has none, while the callback
            // still gets the true counts.
            juce::AudioBuffer<float> inBlock (juce::jmax (1, ins), bufferSize), outBlock (juce::jmax (1, outs), bufferSize);

            // Only whole blocks are played: with 1200 samples and a block of 512, two blocks fill
            // 1024 and the last 176 stay silent from the clear above.
            for (int start = 0; start + bufferSize <= input.getNumSamples(); start += bufferSize)
            {
                // The signal's channels are reused in turn, so a mono signal feeds both microphone
                // channels; with active inputs it needs at least one channel.
                for (int ch = 0; ch < ins; ++ch)
                    inBlock.copyFrom (ch, 0, input, ch % input.getNumChannels(), start, bufferSize);

                callback->audioDeviceIOCallbackWithContext (inBlock.getArrayOfReadPointers(), ins,
                                                            outBlock.getArrayOfWritePointers(), outs,
                                                            bufferSize, {});

                for (int ch = 0; ch < outs; ++ch)
                    output.copyFrom (ch, start, outBlock, ch, 0, bufferSize);
            }

            return output;
        }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return bufferSize; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override  { return activeInputs; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        static juce::StringArray names (const char* prefix, int count)
        {
            juce::StringArray list;
            for (int i = 1; i <= count; ++i)
                list.add (juce::String (prefix) + " " + juce::String (i));
            return list;
        }

        juce::String inputName;
        juce::BigInteger activeInputs, activeOutputs;
        double sampleRate = 48000.0;
        int bufferSize = 512;
        bool opened = false;
        juce::AudioIODeviceCallback* callback = nullptr;
    };
}

TestAudioDeviceType::TestAudioDeviceType (bool withTavikStream)
    : juce::AudioIODeviceType ("Test")
{
    outputs = { "Speakers", "Mono Speaker" };
    inputs = { "Microphone" };

    if (withTavikStream)
        inputs.add ("TavikStream");
}

juce::StringArray TestAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputs : outputs;
}

int TestAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr)
        return -1;

    return asInput ? -1 : outputs.indexOf (device->getName());
}

// An empty name leaves that side without channels; a name that is not in the lists gives nullptr.
// The caller owns the device.
juce::AudioIODevice* TestAudioDeviceType::createDevice (const juce::String& outputName, const juce::String& inputName)
{
    if ((outputName.isNotEmpty() && ! outputs.contains (outputName))
        || (inputName.isNotEmpty() && ! inputs.contains (inputName)))
        return nullptr;

    return new TestAudioDevice (outputName, inputName);
}

int TestAudioDeviceType::channelsOf (const juce::String& deviceName)
{
    if (deviceName.isEmpty())
        return 0;

    // Any other name counts as stereo, whether or not it is in the lists.
    return deviceName == "Mono Speaker" ? 1 : 2;
}

void openTestDevice (juce::AudioDeviceManager& manager, bool withTavikStream, const juce::String& output)
{
    // The type has to be registered before the next call can choose it by name.
    manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (withTavikStream));
    manager.setCurrentAudioDeviceType ("Test", true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = output;
    setup.inputDeviceName = "Microphone";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 512;
    // No saved state is given, and false keeps the manager from falling back to a default device
    // when this setup fails.
    manager.initialise (2, 2, nullptr, false, output, &setup);
}

juce::AudioBuffer<float> renderThroughDevice (juce::AudioDeviceManager& manager, const juce::AudioBuffer<float>& input)
{
    // The cast gives null both when no device is open and when the current one is of another type.
    if (auto* device = dynamic_cast<TestAudioDevice*> (manager.getCurrentAudioDevice()))
        return device->render (input);

    return {};
}
