/*
 * Answers parameter calls by number from the processor's one CParamSet and builds that set from a
 * descriptor table. JUCE's index-based calls pass straight on to the virtual calls here, so an
 * override of those serves both. Assignments do not reach the processing directly: they change a
 * value, and the set later calls parameterChanged. followParameterSet skips that wait and calls it
 * at once.
 */
#include "CTavikProcessor.h"

#include "MessageThread.h"
#include "ParamText.h"

namespace
{
    double toDouble (const juce::var& v)
    {
        // A void var gives 0.0, which is how getParameterById answers an unknown Id.
        return v.isString() ? ParamText::leadingDouble (v.toString()) : (double) v;
    }
}

CTavikProcessor::CTavikProcessor() = default;

CTavikProcessor::CTavikProcessor (const BusesProperties& ioLayouts)
    : juce::AudioProcessor (ioLayouts)
{
}

CTavikProcessor::~CTavikProcessor()
{
    // Destroyed here, where the derived part is already gone and could no longer take a
    // parameterChanged; the set's destructor clears its owner first.
    parameterSet.reset();
}

int CTavikProcessor::getParameterCount()
{
    return parameterSet != nullptr ? parameterSet->values.size() : 0;
}

juce::String CTavikProcessor::getParameterNameAt (int position)
{
    if (parameterSet != nullptr)
        if (auto* value = parameterSet->values[position])
            return value->nameLong;

    return {};
}

float CTavikProcessor::getParameterById (int id)
{
    juce::var found;

    if (parameterSet != nullptr)
        for (auto* value : parameterSet->values)
            if (value->id == id)
                found = value->getValue();

    return (float) toDouble (found);
}

juce::String CTavikProcessor::getParameterTextById (int id)
{
    juce::var found;

    if (parameterSet != nullptr)
        for (auto* value : parameterSet->values)
            if (value->id == id)
                found = value->getValue();

    return ParamText::valueText (found);
}

void CTavikProcessor::setParameterById (int id, float value)
{
    if (parameterSet == nullptr)
        return;

    // The var assigned is a double, so an int value set to 3 becomes the double 3.0 and is written
    // with Type double.
    for (auto* v : parameterSet->values)
        if (v->id == id)
            assignOnMessageThread (*v, (double) value);
}

void CTavikProcessor::followParameterSet()
{
    if (parameterSet == nullptr)
        return;

    // Notices already pending still arrive later, so parameterChanged may get the same value a
    // second time.
    for (auto* value : parameterSet->values)
        parameterChanged (value->id, *value);
}

int CTavikProcessor::getNumParameters()                          { return getParameterCount(); }
const juce::String CTavikProcessor::getParameterName (int index) { return getParameterNameAt (index); }
float CTavikProcessor::getParameter (int index)                  { return getParameterById (index); }
const juce::String CTavikProcessor::getParameterText (int index) { return getParameterTextById (index); }
void CTavikProcessor::setParameter (int index, float value)      { setParameterById (index, value); }

CTavikError CTavikProcessor::createParameterSetFromTable (const ParameterDescriptor* rows, size_t count)
{
    parameterSet = std::make_unique<CParamSet>();
    parameterSet->owner = this;
    parameterSet->processorName = getName();

    for (size_t k = 0; k < count; ++k)
    {
        const auto& row = rows[k];
        auto* value = parameterSet->values.add (new CParamValue (row.index, toDouble (row.minimum),
                                                                 toDouble (row.maximum), toDouble (row.defaultValue),
                                                                 row.name, row.label));
        // Assigned before listenToValues, so the defaults cause no parameterChanged. The value
        // keeps the default's own var type, while the limits are converted to double.
        value->setValue (row.defaultValue);
    }

    parameterSet->listenToValues();
    return {};
}
