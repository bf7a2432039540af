#pragma once

#include "EstimateFileFormats.h"

#include <juce_gui_extra/juce_gui_extra.h>

class BBDNParamSet;

// The noise estimate the cores subtract: 35 points of level over frequency, the same
// levels as a plain list, and the noise spectrum last learnt (in dB). Lives on the
// message thread; the cores only ever get copies of its levels.
class BBDN3EstimateParamSet : public juce::FileBasedDocument
{
public:
    BBDN3EstimateParamSet();
    ~BBDN3EstimateParamSet() override;

    // Points at the table frequencies with default curve 0, the same levels in
    // pointLevels, and a spectrum of 1025 values of -0.2 dB.
    void resetToDefaults();

    // Copies default curve `curve` (0 to 5) into levels; false and levels unchanged for
    // any other number.
    static bool setDefaultEstimate (int curve, EstimateLevels& levels);

    EstimateLevels getPointLevelsAsFloats() const;

    std::unique_ptr<juce::XmlElement> createXml() const;

    juce::String getDocumentTitle() override;
    juce::Result loadDocument (const juce::File& file) override;
    juce::Result saveDocument (const juce::File& file) override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File& file) override;

    std::array<double, estimatePointCount> pointLevels {};
    std::vector<float> spectrum;
    std::array<EstimatePoint, estimatePointCount> points {};
    BBDNParamSet* owner = nullptr;

private:
    juce::Result loadXml (const juce::String& text);
    juce::Result loadLegacy (const juce::String& text);
    void rememberFile (const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BBDN3EstimateParamSet)
};
