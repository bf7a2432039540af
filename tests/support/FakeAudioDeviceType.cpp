/*
 * Simulates audio hardware without a thread or a driver: blocks run when a test asks for them, on
 * the test's own thread. The type holds the device lists and descriptions, and createDevice makes
 * a device that keeps a reference to it, looks its properties up there on each query and records
 * its openings there. The helpers at the end build a standard type, open it through a device
 * manager and push a signal through whichever callback the manager has attached. The type must
 * outlive its devices.
 */
#include "FakeAudioDeviceType.h"

#include <utility>

namespace
{
    class FakeAudioDevice final : public juce::AudioIODevice
    {
    public:
        // A missing side arrives as an empty name, so the device is named after the other one.
        FakeAudioDevice (FakeAudioDeviceType& t, const juce::String& output, const juce::String& input)
            : juce::AudioIODevice (output.isNotEmpty() ? output : input, t.getTypeName()), type (t), outputName (output), inputName (input)
        {
        }

        // Closing here means a callback still attached is told that the device has stopped.
        ~FakeAudioDevice() override { close(); }

        // The device's own description: its output's, or its input's when it has no output.
        const FakeAudioDeviceType::Description& main() const { return type.describe (outputName.isNotEmpty() ? outputName : inputName); }

        juce::StringArray getOutputChannelNames() override
        {
            return outputName.isNotEmpty() ? type.describe (outputName).outputChannels : juce::StringArray();
        }

        juce::StringArray getInputChannelNames() override
        {
            return inputName.isNotEmpty() ? type.describe (inputName).inputChannels : juce::StringArray();
        }

        juce::Array<double> getAvailableSampleRates() override { return main().rates; }
        juce::Array<int> getAvailableBufferSizes() override    { return main().bufferSizes; }
        int getDefaultBufferSize() override                    { return 512; }

        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
        {
            // Keeps only requested channels that exist: with two inputs, the bits from 2 upwards
            // are cleared. A rate or size of zero or less becomes 48000 or 512. Opening reports no
            // error, and the rate is not compared with the described ones.
            activeInputs = ins;
            activeInputs.setRange (getInputChannelNames().size(), 256, false);
            activeOutputs = outs;
            activeOutputs.setRange (getOutputChannelNames().size(), 256, false);
            currentRate = rate > 0 ? rate : 48000.0;
            bufferSize = size > 0 ? size : 512;
            opened = true;
            // Records the values in effect after trimming and defaults, not the ones requested.
            // Outputs come before inputs here, the reverse of open's parameters.
            type.opened.push_back ({ outputName, inputName, currentRate, bufferSize, activeOutputs, activeInputs });
            return {};
        }

        void close() override
        {
            // Stops first, so the callback hears of it while the device still counts as open.
            stop();
            opened = false;
        }

        bool isOpen() override { return opened && main().reportsOpen; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            // A null callback, or a second one while another is attached, is ignored. The callback
            // is stored only after audioDeviceAboutToStart returns, so no block can reach it
            // unprepared.
            if (newCallback != nullptr && callback == nullptr)
            {
                newCallback->audioDeviceAboutToStart (this);
                callback = newCallback;
            }
        }

        void stop() override
        {
            // The pointer is cleared before the notification, so isPlaying is already false inside
            // audioDeviceStopped, and stopping again, as close does, notifies nobody twice.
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

        // One device cycle after another, as the audio thread would run them.
        juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input)
        {
            const int ins = activeInputs.countNumberOfSetBits();
            const int outs = activeOutputs.countNumberOfSetBits();
            // As long as the input and silent to begin with, so whatever no block covers stays
            // zero, including the whole result when no callback is attached.
            juce::AudioBuffer<float> output (outs, input.getNumSamples());
            output.clear();

            if (callback == nullptr)
                return output;

            // At least one channel is allocated per side, though the callback is still told the
            // true count, which may be 0.
            juce::AudioBuffer<float> inBlock (juce::jmax (1, ins), bufferSize), outBlock (juce::jmax (1, outs), bufferSize);

            // Whole blocks only: 1100 samples at a block size of 512 make two cycles, and the last
            // 76 samples stay silent.
            for (int start = 0; start + bufferSize <= input.getNumSamples(); start += bufferSize)
            {
                // Repeats the signal's channels over the device's, so a mono signal feeds both
                // inputs of a stereo device. The signal needs at least one channel if any input is
                // active.
                for (int ch = 0; ch < ins; ++ch)
                    inBlock.copyFrom (ch, 0, input, ch % input.getNumChannels(), start, bufferSize);

                callback->audioDeviceIOCallbackWithContext (inBlock.getArrayOfReadPointers(), ins,
                                                            outBlock.getArrayOfWritePointers(), outs,
                                                            bufferSize, {});

                // outBlock is not cleared between cycles, so the callback has to write its outputs
                // in full each time.
                for (int ch = 0; ch < outs; ++ch)
                    output.copyFrom (ch, start, outBlock, ch, 0, bufferSize);
            }

            return output;
        }

        // Public because getIndexOfDevice reads the names from outside the class.
        FakeAudioDeviceType& type;
        juce::String outputName, inputName;

    private:
        juce::BigInteger activeInputs, activeOutputs;
        double currentRate = 48000.0;
        int bufferSize = 512;
        bool opened = false;
        // Not owned; being non-null is what makes the device count as playing.
        juce::AudioIODeviceCallback* callback = nullptr;
    };
}

FakeAudioDeviceType::FakeAudioDeviceType (const juce::String& typeName)
    : juce::AudioIODeviceType (typeName)
{
}

FakeAudioDeviceType::FakeAudioDeviceType (juce::StringArray outputNames, juce::StringArray inputNames, const juce::String& typeName)
    : juce::AudioIODeviceType (typeName), outputs (std::move (outputNames)), inputs (std::move (inputNames))
{
}

void FakeAudioDeviceType::add (const juce::String& name, Description description, bool asOutput, bool asInput)
{
    // A name added again gets the new description but no second list entry, and it stays on a list
    // it was already on.
    descriptions[name] = std::move (description);

    if (asOutput)
        outputs.addIfNotAlreadyThere (name);
    if (asInput)
        inputs.addIfNotAlreadyThere (name);
}

void FakeAudioDeviceType::remove (const juce::String& name)
{
    // The description is kept, so a device already made under this name can still look itself up.
    outputs.removeString (name);
    inputs.removeString (name);
}

const FakeAudioDeviceType::Description& FakeAudioDeviceType::describe (const juce::String& name) const
{
    // Uses find, as the map's index operator would insert an entry for an unknown name. The result
    // is a reference into the type, not a copy.
    auto found = descriptions.find (name);
    return found != descriptions.end() ? found->second : undescribed;
}

int FakeAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // The cast fails for null and for devices of other classes, which give -1.
    if (auto* d = dynamic_cast<FakeAudioDevice*> (device))
        return (asInput ? inputs : outputs).indexOf (asInput ? d->inputName : d->outputName);
    return -1;
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputName, const juce::String& inputName)
{
    // Checked first and for the output alone, so an unavailable output fails even when the input
    // is known.
    if (unavailable.contains (outputName))
        return nullptr;

    const bool outputKnown = outputs.contains (outputName);
    const bool inputKnown = inputs.contains (inputName);

    if (! outputKnown && ! inputKnown)
        return nullptr;

    // An unknown side is blanked: a missing output with "Microphone" as input makes an input-only
    // device. The caller owns the result.
    return new FakeAudioDevice (*this, outputKnown ? outputName : juce::String(), inputKnown ? inputName : juce::String());
}

std::unique_ptr<FakeAudioDeviceType> makeTestDeviceType (bool withTavikStream, const juce::String& typeName)
{
    auto type = std::make_unique<FakeAudioDeviceType> (typeName);
    const juce::Array<double> rates { 44100.0, 48000.0 };
    const juce::Array<int> sizes { 256, 512, 1024 };
    // The braces follow Description's order: output channels, input channels, rates, sizes.
    // reportsOpen keeps its default of true.
    type->add ("Speakers", { { "Out 1", "Out 2" }, {}, rates, sizes });
    type->add ("Mono Speaker", { { "Out 1" }, {}, rates, sizes });
    type->add ("Microphone", { {}, { "In 1", "In 2" }, rates, sizes }, false, true);

    if (withTavikStream)
        type->add ("TavikStream", { {}, { "In 1", "In 2" }, rates, sizes }, false, true);

    return type;
}

void openTestDevice (juce::AudioDeviceManager& manager, bool withTavikStream, const juce::String& output)
{
    // The manager takes ownership of the type, which must be added before it can be selected by
    // name.
    manager.addAudioDeviceType (makeTestDeviceType (withTavikStream));
    manager.setCurrentAudioDeviceType ("Test", true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = output;
    setup.inputDeviceName = "Microphone";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 512;
    // Passes no saved state and turns off the fallback to a default device, so the setup above
    // decides what is opened.
    manager.initialise (2, 2, nullptr, false, output, &setup);
}

juce::AudioBuffer<float> renderThroughDevice (juce::AudioDeviceManager& manager, const juce::AudioBuffer<float>& input)
{
    // Also null when the manager has no device at all, which leads to the same empty buffer.
    if (auto* device = dynamic_cast<FakeAudioDevice*> (manager.getCurrentAudioDevice()))
        return device->render (input);

    return {};
}
