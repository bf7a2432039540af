#pragma once

#include "BBDN3EstimateParamSet.h"
#include "NoisePreset.h"
#include "NoiseSettingsXml.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

class Bbdn3AudioProcessor;
class Bbdn3AudioProcessorEditor;

// The noise reduction's settings model and the single source of truth for its settings:
// fourteen Values that panels, the command list and the remote bridge write, the preset
// table of three modes by eight levels, the selected entry, and the estimate document.
// It listens to its own Values and forwards each change to the processor. Message
// thread only; other threads assign the Values through the message-thread helper.
class BBDNParamSet : public juce::Value::Listener,
                     public juce::FileBasedDocument
{
public:
    // The modes, as "nrmode" stores them and the preset table is indexed.
    struct Mode
    {
        static constexpr int music = 0;
        static constexpr int video = 1;
        static constexpr int voice = 2;
    };
    static constexpr int modeCount = 3;
    static constexpr int levelCount = 8;

    explicit BBDNParamSet (Bbdn3AudioProcessor* processor);
    ~BBDNParamSet() override;

    // Refills the preset table with the factory values and applies the current entry.
    void buildFactoryPresets();

    // Selects `level` (0 to 7) within the current mode and applies that entry: its
    // numbers go to the Values, the estimate shown so far is kept in the entry, and the
    // document takes the mode's default curve. An unchanged level is ignored unless
    // forced; a level outside the table changes nothing.
    void setPresetMode (int level, bool force);

    // Makes `mode` current and applies its entry at the current level. Only 0 to 2 and
    // only a change count; returns whether the mode changed.
    bool selectMode (int mode);

    NoisePreset& currentEntry() { return presets[currentMode][currentLevel]; }

    // Hands the document's levels to the cores and announces the new estimate.
    void pushEstimateToCores();

    // After the estimate document has loaded `file`: the entry in force takes its levels
    // and the file's name, the cores get them and the estimate Value counts the change.
    void useLoadedEstimate (const juce::File& file);

    juce::Value& getBypassValue() { return bypassValue; }

    void valueChanged (juce::Value& value) override;

    // The settings XML, root "BBDN3": the module's state and slots A to D.
    std::unique_ptr<juce::XmlElement> createXml() const;

    // Applies a settings XML. A document that is not one, or that fails a check, is
    // refused with an error and changes nothing.
    juce::Result readXml (const juce::XmlElement& root);

    juce::String getDocumentTitle() override;
    juce::Result loadDocument (const juce::File& file) override;
    juce::Result saveDocument (const juce::File& file) override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File& file) override;

    Bbdn3AudioProcessorEditor* editor = nullptr;
    Bbdn3AudioProcessor* const processor;

    juce::Value thresholdValue, attenuationValue, sharpnessValue, bandwidthValue, hfCutoffValue, lfCutoffValue;
    juce::Value bypassValue;        // 1 = the module processes
    juce::Value noiseValue;         // 1 = the output is the noise being removed
    juce::Value estimateValue;      // estimate change counter; -100 = learning heard no audio
    juce::Value estimateNameValue;
    juce::Value dkThresholdValue, dkOrderValue, dkBypassValue, dkNoiseValue;

    NoisePreset presets[modeCount][levelCount];
    int currentMode = 0;
    int currentLevel = 0;
    std::unique_ptr<BBDN3EstimateParamSet> estimateDocument;
    juce::String estimateName;
    bool modified = false;
    bool estimateModified = false;

private:
    void applyEntryValues (const NoisePreset& entry);
    void increaseEstimateValue();
    juce::Result loadLegacyParams (const juce::File& file, const juce::String& text);
    juce::Result writeSettings (const juce::File& file);

    JUCE_DECLARE_WEAK_REFERENCEABLE (BBDNParamSet)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BBDNParamSet)
};
