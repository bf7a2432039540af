/*
 * Turns one parameter into a ParamValue element and back. Reading has two steps:
 * ParamValueElement::read checks an element and decodes it into a detached result, and applyTo
 * then assigns the parts that were present, so a refused element changes no parameter.
 * CParamValue::readXml runs both steps on one text, while a caller with many elements can read
 * them all before applying the first. Type is required, since it decides how Value is decoded.
 */
#include "CParamValue.h"

#include "ParamText.h"
#include "ParamValueElement.h"

#include <cfloat>
#include <cmath>

CParamValue::CParamValue (int newId, double newMinimum, double newMaximum, double newDefault,
                          const juce::String& newNameLong, const juce::String& newNameShort)
    : id (newId), nameLong (newNameLong), nameShort (newNameShort),
      minimum (newMinimum), maximum (newMaximum), defaultValue (newDefault)
{
}

CParamValue::~CParamValue() = default;

void CParamValue::copyFrom (const CParamValue& other)
{
    id = other.id;
    nameLong = other.nameLong;
    nameShort = other.nameShort;
    // The var brings its type along: copying a double 2.0 over an int 2 makes this value a double,
    // which writeXml then records.
    setValue (other.getValue());
    minimum = other.minimum;
    maximum = other.maximum;
    defaultValue = other.defaultValue;
}

CTavikError CParamValue::readXml (const juce::String& elementText)
{
    auto root = ParamText::parseXml (elementText);

    if (root == nullptr)
        return CTavikError (CTavikError::notAParameterSet);

    auto element = ParamValueElement::read (*root);

    if (! element)
        return CTavikError (CTavikError::notAParameterSet);

    element->applyTo (*this);
    return {};
}

void CParamValue::writeXml (juce::OutputStream& out) const
{
    // Read once, so that Value and Type describe the same var.
    const auto current = getValue();

    out << "<ParamValue><Id>" << id << "</Id>"
         << "<NameLong>" << ParamText::escape (nameLong) << "</NameLong>"
         << "<NameShort>" << ParamText::escape (nameShort) << "</NameShort>"
         << "<Value>" << ParamText::escape (ParamText::valueText (current)) << "</Value>"
         << "<Type>" << ParamText::typeName (current) << "</Type></ParamValue>";
}

std::optional<ParamValueElement> ParamValueElement::read (const juce::XmlElement& element)
{
    bool hasChildElement = false;

    for (auto* child : element.getChildIterator())
        hasChildElement = hasChildElement || ! child->isTextElement();

    if (! hasChildElement)
        return std::nullopt;

    const auto* typeElement = ParamText::findChild (element, "Type");

    if (typeElement == nullptr)
        return std::nullopt;

    const auto type = ParamText::textOf (*typeElement);

    // Type names are matched exactly, unlike tags, so Int is refused.
    if (type != "int" && type != "int64" && type != "bool" && type != "double" && type != "string")
        return std::nullopt;

    ParamValueElement result;
    result.zeroOfType = type == "int"    ? juce::var (0)
                      : type == "int64"  ? juce::var ((juce::int64) 0)
                      : type == "bool"   ? juce::var (false)
                      : type == "double" ? juce::var (0.0)
                                         : juce::var (juce::String());

    // No Id element leaves the target's Id alone, an empty one gives -1, and a text without a
    // leading number, such as abc, gives 0.
    if (const auto* idElement = ParamText::findChild (element, "Id"))
        result.id = idElement->getNumChildElements() == 0 ? -1 : ParamText::leadingInt (ParamText::textOf (*idElement));

    if (const auto* e = ParamText::findChild (element, "NameLong"))
        result.nameLong = ParamText::textOf (*e);

    if (const auto* e = ParamText::findChild (element, "NameShort"))
        result.nameShort = ParamText::textOf (*e);

    if (const auto* valueElement = ParamText::findChild (element, "Value"))
    {
        const auto text = ParamText::textOf (*valueElement);

        if (type == "int")
        {
            result.value = ParamText::leadingInt (text);
        }
        else if (type == "int64")
        {
            result.value = ParamText::leadingInt64 (text);
        }
        else if (type == "bool")
        {
            // Any other text, such as yes or 2, reads as false rather than being refused.
            result.value = text.equalsIgnoreCase ("true") || text == "1";
        }
        else if (type == "double")
        {
            // Values travel at single precision: the text 0.707107 reads as 0.7071070075035095.
            const auto number = ParamText::leadingDouble (text);

            // A number beyond float range, such as 1e39, must be refused before the cast to float
            // below. The negated test would also refuse a NaN.
            if (! (std::abs (number) <= (double) FLT_MAX))
                return std::nullopt;

            result.value = (double) (float) number;
        }
        else
        {
            result.value = text;
        }
    }

    return result;
}

void ParamValueElement::applyTo (CParamValue& target) const
{
    // Each test asks whether the part was present, not whether it is zero, so an Id of 0 or a
    // false value is still assigned. Range and default stay as they were.
    if (id)        target.id = *id;
    if (nameLong)  target.nameLong = *nameLong;
    if (nameShort) target.nameShort = *nameShort;
    if (value)     target.setValue (*value);
}
