/*
 * Keeps an ordered list of parameter values in step with an owner and with a one-line XML text. A
 * change arrives in valueChanged, is traced to a value by its source, and goes on to the owner
 * under that value's Id; this needs listenToValues to have run after the values were added. Single
 * elements are left to CParamValue and ParamValueElement, and reading decodes all of them before
 * it assigns anything.
 */
#include "CParamSet.h"

#include "CTavikProcessor.h"
#include "ParamText.h"
#include "ParamValueElement.h"

#include <vector>

CParamSet::~CParamSet()
{
    // Cleared first, so that valueChanged has nobody to call while the values are taken apart.
    owner = nullptr;

    for (auto* value : values)
        value->removeListener (this);

    values.clear (true);   // deletes from the last to the first
}

CTavikError CParamSet::listenToValues()
{
    for (auto* value : values)
        value->addListener (this);

    return {};
}

void CParamSet::valueChanged (juce::Value& changed)
{
    for (auto* value : values)
    {
        // The Value passed in may be another object sharing the source, so sources are compared,
        // not addresses. Only the first match is reported, even when two values share one source.
        if (value->refersToSameSourceAs (changed))
        {
            if (owner != nullptr)
                owner->parameterChanged (value->id, changed);

            return;
        }
    }
}

void CParamSet::copyFrom (const CParamSet* source)
{
    if (source == nullptr)
        return;

    // A source of 5 values leaves a set of 3 with its own values, yet the three names below are
    // still copied.
    if (source->values.size() <= values.size())
        for (int k = 0; k < source->values.size(); ++k)
            values.getUnchecked (k)->copyFrom (*source->values.getUnchecked (k));

    name = source->name;
    processorName = source->processorName;
    category = source->category;
}

CTavikError CParamSet::writeXml (juce::String& text) const
{
    juce::MemoryOutputStream out;
    out << "<ParamSet>"
         << "<Category>" << ParamText::escape (category) << "</Category>"
         << "<Name>" << ParamText::escape (name) << "</Name>"
         << "<ProcessorName>" << ParamText::escape (processorName) << "</ProcessorName>";

    for (auto* value : values)
        value->writeXml (out);

    out << "</ParamSet>";
    text += out.toUTF8();
    return {};
}

CTavikError CParamSet::readXml (const juce::String& text)
{
    const CTavikError refused (CTavikError::notAParameterSet);
    auto root = ParamText::parseXml (text);

    if (root == nullptr)
        return refused;

    // Holds the decoded elements apart from the set, so that a bad third element cannot leave the
    // first two already applied.
    std::vector<ParamValueElement> elements;

    for (auto* child : root->getChildIterator())
    {
        if (child->isTextElement() || ! child->getTagName().equalsIgnoreCase ("ParamValue"))
            continue;

        auto element = ParamValueElement::read (*child);

        if (! element)
            return refused;

        elements.push_back (std::move (*element));
    }

    // Values are matched by position, so a text for another number of values does not
    // describe this set.
    if (! values.isEmpty() && (int) elements.size() != values.size())
        return refused;

    const auto* processorElement = ParamText::findChild (*root, "ProcessorName");

    if (processorName.isNotEmpty() && processorElement != nullptr
         && processorName == "ParamSet" && ParamText::textOf (*processorElement) == "EQ Presets")
        return refused;

    if (const auto* e = ParamText::findChild (*root, "Name"))
        name = ParamText::textOf (*e);

    if (const auto* e = ParamText::findChild (*root, "Category"))
        category = ParamText::textOf (*e);

    if (processorName.isEmpty() || processorElement == nullptr)
        processorName = root->getTagName();

    if (values.isEmpty())
    {
        // A new value read from an element without Value starts as its Type's zero rather
        // than void, which could not be written as a readable text again.
        for (const auto& element : elements)
        {
            // The text carries no range or default, so these stay 0. applyTo then replaces the
            // zero only if the element has a Value.
            auto* value = values.add (new CParamValue (0, 0.0, 0.0, 0.0, {}, {}));
            value->setValue (element.zeroOfType);
            element.applyTo (*value);
        }
    }
    else
    {
        for (int k = 0; k < values.size(); ++k)
            elements[(size_t) k].applyTo (*values.getUnchecked (k));
    }

    return {};
}
