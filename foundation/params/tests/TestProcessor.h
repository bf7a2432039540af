/*
 * Gives tests a concrete CTavikProcessor whose parameter set comes from a table of their choice.
 * The constructor stores the building step in build and runs it through createParameterSet, so the
 * set is there as soon as the object is. Reported parameter changes are collected in heard, in the
 * order they arrive. The overrides for audio, editor, programs and state do nothing or return
 * fixed values.
 */
#pragma once

#include "CTavikProcessor.h"

#include <vector>

// A CTavikProcessor that builds its set from any table and records what it hears.
class TestProcessor : public CTavikProcessor
{
public:
    template <size_t N>
    explicit TestProcessor (const std::array<ParameterDescriptor, N>& table, juce::String processorName = "Test")
        : name (std::move (processorName))
    {
        // Must come before the call below, since calling an empty std::function throws. The table
        // is held by reference and has to outlive each later createParameterSet call.
        build = [this, &table] { return createParameterSetFromTable (table); };
        createParameterSet();
    }

    CTavikError createParameterSet() override { return build(); }

    void parameterChanged (int id, juce::Value& value) override
    {
        // Stores the value as it is at the time of the call; a kept juce::Value would follow later
        // changes.
        heard.push_back ({ id, value.getValue() });
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Leaves the processor without a set, as before createParameterSet.
    void dropParameterSet() { parameterSet.reset(); }

    struct Heard { int id; juce::var value; };
    std::vector<Heard> heard;

private:
    juce::String name;
    std::function<CTavikError()> build;
};
