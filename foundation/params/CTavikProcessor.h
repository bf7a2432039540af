#pragma once

#include "CParamSet.h"
#include "ParameterDescriptor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// Base of the processors that keep their settings in one CParamSet (equaliser, room
// correction, output stage). It answers the index-based parameter calls from the set and
// hears every change of the set's values through parameterChanged, on the message thread.
//
// The index-based calls look values up two ways: the name by position, everything else by
// Id. Both agree for every set built from a descriptor table (Id = position).
class CTavikProcessor : public juce::AudioProcessor,
                        public juce::ChangeBroadcaster
{
public:
    CTavikProcessor();
    explicit CTavikProcessor (const BusesProperties& ioLayouts);
    ~CTavikProcessor() override;

    // Called by the processor's own set after one of its values changed, on the message
    // thread, with the value's Id and the juce::Value that changed.
    virtual void parameterChanged (int id, juce::Value& value) = 0;

    // Has the processing follow every value of the set now, as parameterChanged does value
    // by value when the values' change notices arrive, a turn of the message loop later.
    // For a set read as a whole while the audio device may be running, as the stored
    // settings are at the start: what plays from then on has them, however late the
    // message loop gets to the notices. Message thread only.
    void followParameterSet();

    // Builds the processor's set (usually with createParameterSetFromTable); called once,
    // from the derived constructor.
    virtual CTavikError createParameterSet() = 0;

    // The number of values in the set; 0 without a set.
    virtual int getParameterCount();
    // NameLong of the value at a position; "" out of range or without a set.
    virtual juce::String getParameterNameAt (int position);
    // The last value whose Id is id, as float; 0 when none.
    virtual float getParameterById (int id);
    // The last value whose Id is id as text (numbers as in ParamSet text); "" when none.
    virtual juce::String getParameterTextById (int id);
    // Assigns the double of value to every value whose Id is id. Any thread may call it:
    // off the message thread the assignment is posted there. parameterChanged follows
    // later, on the message thread.
    virtual void setParameterById (int id, float value);

    // JUCE's deprecated index-based calls, answered by the calls above. Derived processors
    // override the calls above, never these.
    int getNumParameters() final;
    const juce::String getParameterName (int index) final;
    float getParameter (int index) final;
    const juce::String getParameterText (int index) final;
    void setParameter (int index, float value) final;

    // The processor's set: its panels, the application and the remote bind to its values.
    // Null only before createParameterSet. Owned by the processor.
    CParamSet* getParameterSet() const noexcept { return parameterSet.get(); }

protected:
    std::unique_ptr<CParamSet> parameterSet;

    // Builds the set from a descriptor table: owner this, ProcessorName getName(), one
    // value per row (Id, names, limits and default as doubles, the default var itself as
    // the value), then listens to its values. Always succeeds.
    CTavikError createParameterSetFromTable (const ParameterDescriptor* rows, size_t count);

    template <size_t N>
    CTavikError createParameterSetFromTable (const std::array<ParameterDescriptor, N>& table)
    {
        return createParameterSetFromTable (table.data(), N);
    }

private:
    friend struct CTavikProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CTavikProcessor)
};
