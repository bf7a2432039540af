#pragma once

#include "InternalFormatBase.h"
#include "TavikAudioGraphProcessor.h"
#include "ZyrEngine.h"

#include <array>

// Makes the six TavikAudioGraphProcessor types from their descriptions, each with its inner
// processor made and initialised.
class TavikInternalPluginFormat : public InternalFormatBase
{
public:
    // engine: the room-correction engine interface the room-correction processors use.
    explicit TavikInternalPluginFormat (juce::AudioDeviceManager* deviceManager,
                                        const ZyrEngineApi& engine = dapEngineApi());

    // The description of a processor type (TavikAudioGraphProcessor::ProcessorType); an empty
    // one for any other value.
    const juce::PluginDescription& descriptionFor (int processorType) const;

protected:
    std::unique_ptr<juce::AudioPluginInstance> createNode (const juce::PluginDescription&) override;

private:
    // In member order: File Player, Noise Reduction, Tavik EQ, Meters, Compressor, Zyr.
    static constexpr std::array<int, 6> typeOrder {
        TavikAudioGraphProcessor::filePlayerType, TavikAudioGraphProcessor::noiseReductionType,
        TavikAudioGraphProcessor::equaliserType, TavikAudioGraphProcessor::meterType,
        TavikAudioGraphProcessor::compressorType, TavikAudioGraphProcessor::roomCorrectionType
    };

    std::array<juce::PluginDescription, 6> descriptions;
    const ZyrEngineApi& engine;
};
