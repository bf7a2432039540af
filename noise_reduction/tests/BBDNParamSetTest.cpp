/*
 * Checks BBDNParamSet first on its own, constructed with nullptr, as a table of presets by mode
 * and level, then inside a prepared processor, where a changed value has to reach both the
 * processor's parameters and the current table entry. Calls such as setPresetMode act on the model
 * at once, but a value assigned to one of its juce::Value members is passed on by the message
 * loop, so the tests run the loop before they look at the processor.
 */
#include "ProcessorTestSupport.h"

#include "MessageLoop.h"

namespace
{
    // Counts the change callbacks for each parameter index. An index not seen before starts at 0,
    // because the map creates its entry on first use.
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++counts[index]; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, int> counts;
    };
}

TEST (NoiseSettingsModel, FactoryTableByModeAndLevel)
{
    BBDNParamSet model (nullptr);
    model.buildFactoryPresets();

    struct Row { int mode, level; double threshold, attenuation, sharpness, bandwidth, lfCutoff, dkThreshold, dkOrder; const char* name; int curve; };
    // A sample of the 24 entries. The last column indexes defaultEstimateCurves, which
    // neighbouring levels may share: levels 2 and 3 both use curve 1. The high cutoff is the same
    // in all these rows and is therefore checked as a constant.
    const Row rows[] = {
        { 0, 1, 12, -6, 1.2, 1.65, 800, 98, 98, "Estimate 1", 0 },
        { 0, 2, 15, -8, 1.342, 0.93, 650, 98, 98, "Estimate 2", 1 },
        { 0, 7, 25, -18, 1.7, 2.0, 80, 90, 100, "Estimate 7", 4 },
        { 1, 2, 8, -12, 1.6, 1.81, 1050, 98, 98, "Estimate 2", 1 },
        { 1, 6, 11, -352, 1.3, 1.3, 125, 90, 100, "Estimate 6", 3 },
        { 2, 3, 3, -29, 1.7, 1.8, 50, 99, 99, "Estimate 3", 1 },
        { 2, 5, 9, -33, 1.7, 1.8, 50, 90, 100, "Estimate 5", 2 },
        { 2, 7, 12, -45, 1.7, 2.1, 50, 90, 100, "Estimate 7", 4 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.mode) + "/" + juce::String (r.level));
        const auto& e = model.presets[r.mode][r.level];
        EXPECT_EQ (e.threshold, r.threshold);
        EXPECT_EQ (e.attenuation, r.attenuation);
        EXPECT_EQ (e.sharpness, r.sharpness);
        EXPECT_EQ (e.bandwidth, r.bandwidth);
        EXPECT_EQ (e.hfCutoff, 22050.0);
        EXPECT_EQ (e.lfCutoff, r.lfCutoff);
        EXPECT_EQ (e.dkThreshold, r.dkThreshold);
        EXPECT_EQ (e.dkOrder, r.dkOrder);
        EXPECT_EQ (e.estimateName, r.name);
        EXPECT_EQ (e.estimate, defaultEstimateCurves[(size_t) r.curve]);
        EXPECT_TRUE (e.spectrum.empty());
    }
}

TEST (NoiseSettingsModel, SelectingALevelKeepsTheShownEstimateAndShowsTheModeCurve)
{
    BBDNParamSet model (nullptr);
    model.buildFactoryPresets();
    MessageLoop::runFor (30);

    EstimateLevels shown {};
    // A flat curve plays the part of what is on screen, so that the same levels can be looked for
    // in the table afterwards.
    shown.fill (-33.0f);

    for (size_t i = 0; i < shown.size(); ++i)
        model.estimateDocument->points[i].level = shown[i];

    model.estimateDocument->spectrum = { -1.0f, -2.0f };
    const int counter = model.estimateValue.getValue();

    // The shown estimate moves along with the selection: entry 5 takes over the flat curve and the
    // two spectrum values, while the document goes back to the mode's own curve with no spectrum.
    model.setPresetMode (5, false);
    EXPECT_EQ (model.currentLevel, 5);
    EXPECT_EQ (model.presets[0][5].estimate, shown);
    EXPECT_EQ (model.presets[0][5].spectrum, (std::vector<float> { -1.0f, -2.0f }));
    EXPECT_EQ (model.presets[0][5].spectrumSize, 2);
    EXPECT_TRUE (model.estimateDocument->spectrum.empty());
    EXPECT_EQ (model.estimateDocument->getPointLevelsAsFloats(), defaultEstimateCurves[0]);
    // One selection raises the counter by exactly one, which is how listeners learn of a new
    // estimate.
    EXPECT_EQ ((int) model.estimateValue.getValue(), counter + 1);
    EXPECT_EQ ((double) model.thresholdValue.getValue(), 23.0);
    EXPECT_EQ (model.estimateNameValue.toString(), "Estimate 5");

    // The same level unforced, or a level outside the table, changes nothing.
    model.setPresetMode (5, false);
    model.setPresetMode (8, true);
    model.setPresetMode (-1, true);
    EXPECT_EQ (model.currentLevel, 5);
    EXPECT_EQ ((int) model.estimateValue.getValue(), counter + 1);

    // The result tells whether the mode changed: false for 3, which is outside the table, and for
    // 0, which is already selected.
    EXPECT_FALSE (model.selectMode (3));
    EXPECT_FALSE (model.selectMode (0));
    EXPECT_TRUE (model.selectMode (2));
    EXPECT_EQ (model.estimateDocument->getPointLevelsAsFloats(), defaultEstimateCurves[4]);
    // The level survives a change of mode: -33 dB is the attenuation of mode 2, level 5.
    EXPECT_EQ ((double) model.attenuationValue.getValue(), -33.0);

    model.modified = true;
    // Rebuilding restores the entries and clears the modified mark but keeps the selection.
    model.buildFactoryPresets();
    EXPECT_EQ (model.currentMode, 2);
    EXPECT_EQ (model.currentLevel, 5);
    EXPECT_FALSE (model.modified);
    // Level 0 has no name of its own; it shares "Estimate 1" with level 1.
    EXPECT_EQ (model.presets[0][0].estimateName, "Estimate 1");
}

TEST (NoiseSettingsModel, EachValueReachesWhereItBelongs)
{
    PreparedProcessor p;
    auto& processor = p.processor;
    auto& model = *processor.getParamSet();
    Recorder recorder;
    processor.addListener (&recorder);

    model.modified = false;
    // Nothing has reached the processor yet at this point; the callback comes while the loop runs.
    model.thresholdValue = 7.0;
    MessageLoop::runFor (30);
    EXPECT_EQ (processor.getParameter (0), 7.0f);
    EXPECT_EQ (model.currentEntry().threshold, 7.0);
    EXPECT_TRUE (model.modified);

    // A number equal to the entry's reaches the processor without marking a change.
    model.modified = false;
    model.currentEntry().sharpness = 2.25;
    model.sharpnessValue = 2.25;
    MessageLoop::runFor (30);
    EXPECT_EQ (processor.getParameter (2), 2.25f);
    EXPECT_FALSE (model.modified);

    model.noiseValue = true;
    MessageLoop::runFor (30);
    EXPECT_EQ (processor.getParameter (7), 1.0f);
    EXPECT_TRUE (model.modified);

    // Despite its name, true means that the module processes, so false arrives as 0.
    model.bypassValue = false;
    MessageLoop::runFor (30);
    EXPECT_EQ (processor.getParameter (6), 0.0f);

    // DK values reach neither the processor nor the table.
    const auto dkBefore = processor.getParameter (11);
    model.dkThresholdValue = 55.0;
    model.dkNoiseValue = true;
    MessageLoop::runFor (30);
    EXPECT_EQ (processor.getParameter (11), dkBefore);
    EXPECT_EQ (processor.getParameter (14), 0.0f);
    EXPECT_NE (model.currentEntry().dkThreshold, 55.0);

    model.estimateNameValue = "hum.est";
    MessageLoop::runFor (30);
    EXPECT_EQ (model.currentEntry().estimateName, "hum.est");

    // Every new counter value pushes the estimate, the failure value too.
    recorder.counts.clear();
    model.estimateValue = -100;
    MessageLoop::runFor (30);
    // Index 9 stands for the whole curve, so the push shows in the number of callbacks rather than
    // in a parameter value.
    EXPECT_EQ (recorder.counts[9], 1);

    // The -352 dB attenuation of mode 1, level 6 is out of range for the cores.
    model.selectMode (1);
    // Level 1 comes first to give the processor an attenuation it accepts. The -352 dB that
    // follows is dropped, not clamped, so the parameter still holds the -15 dB from before while
    // the model shows -352.
    model.setPresetMode (1, false);
    MessageLoop::runFor (30);
    model.setPresetMode (6, false);
    MessageLoop::runFor (30);
    EXPECT_EQ ((double) model.attenuationValue.getValue(), -352.0);
    EXPECT_EQ (processor.getParameter (1), -15.0f);

    // The recorder is destroyed before the processor, which would otherwise keep a pointer to it.
    processor.removeListener (&recorder);
}
