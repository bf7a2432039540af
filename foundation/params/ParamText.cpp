/*
 * Converts between parameter values and the text inside ParamSet XML, independently of the current
 * locale. Numbers go out through to_chars or juce::String and come back through scanners that take
 * the leading number and ignore what follows, so a text without one gives 0 instead of an error.
 * escape prepares text for an element, and parseXml, findChild and textOf get it back out.
 * valueText and typeName must agree on the var types they know, as the reader decodes the one by
 * the other.
 */
#include "ParamText.h"

#include "XmlText.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace ParamText
{
namespace
{
    bool isSpace (juce::juce_wchar c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    // Space, or a character that some locale's iswspace counts as white space.
    bool mayBeWhitespace (juce::juce_wchar c) noexcept
    {
        // Tab, newline and the other characters below 0x20 are absent because escape turns those
        // into references wherever they stand.
        return c == ' ' || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a)
            || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
    }

    locale_t classicLocale()
    {
        // Made once, on the first call, and kept until the process ends.
        static const locale_t c = newlocale (LC_ALL_MASK, "C", nullptr);
        return c;
    }
}

juce::String formatNumber (double value)
{
    // With six significant digits, 0.70710678 becomes 0.707107 and 1234567 becomes 1.23457e+06, so
    // 64 characters are ample.
    char buffer[64];
    auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String valueText (const juce::var& value)
{
    if (value.isInt())    return juce::String ((int) value);
    if (value.isInt64())  return juce::String ((juce::int64) value);
    if (value.isBool())   return (bool) value ? "1" : "0";
    if (value.isDouble()) return formatNumber ((double) value);
    if (value.isString()) return value.toString();
    return {};
}

// A void var, or another type not listed, gives an empty name, which ParamValueElement::read
// refuses.
juce::String typeName (const juce::var& value)
{
    if (value.isInt())    return "int";
    if (value.isInt64())  return "int64";
    if (value.isBool())   return "bool";
    if (value.isDouble()) return "double";
    if (value.isString()) return "string";
    return {};
}

juce::int64 leadingInt64 (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (isSpace (*p))
        ++p;

    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    constexpr auto limit = std::numeric_limits<juce::int64>::max();
    juce::uint64 magnitude = 0;
    bool saturated = false;

    for (; isDigit (*p); ++p)
    {
        const auto digit = (juce::uint64) (*p - '0');

        // Keeps magnitude at or below 2^63, so the unsigned sum cannot wrap. After
        // 922337203685477580 a digit 8 still fits, giving 9223372036854775808, while a 9
        // saturates.
        if (magnitude > ((juce::uint64) limit + 1 - digit) / 10)
            saturated = true;
        else
            magnitude = magnitude * 10 + digit;
    }

    // 2^63 does not fit a juce::int64 before negation, so that magnitude takes the minimum
    // directly, which is its exact negative.
    if (negative)
        return (saturated || magnitude > (juce::uint64) limit) ? std::numeric_limits<juce::int64>::min()
                                                               : -(juce::int64) magnitude;

    return (saturated || magnitude > (juce::uint64) limit) ? limit : (juce::int64) magnitude;
}

int leadingInt (const juce::String& text)
{
    // Clamped rather than wrapped: 3000000000 gives 2147483647.
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(),
                                            std::numeric_limits<int>::max(),
                                            leadingInt64 (text));
}

double leadingDouble (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (isSpace (*p))
        ++p;

    std::string number;

    if (*p == '-' || *p == '+')
        number += (char) p.getAndAdvance();

    bool digits = false;

    for (; isDigit (*p); ++p, digits = true)
        number += (char) *p;

    if (*p == '.')
    {
        number += (char) p.getAndAdvance();

        for (; isDigit (*p); ++p, digits = true)
            number += (char) *p;
    }

    if (! digits)
        return 0.0;

    // The exponent is gathered apart and joined only when it has a digit: 2e5 reads as 200000, but
    // 2e+ or 2em reads as 2.
    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        std::string exponent = "e";

        if (*q == '-' || *q == '+')
            exponent += (char) q.getAndAdvance();

        if (isDigit (*q))
        {
            for (; isDigit (*q); ++q)
                exponent += (char) *q;

            number += exponent;
        }
    }

    return strtod_l (number.c_str(), nullptr, classicLocale());
}

juce::String escape (const juce::String& text)
{
    juce::MemoryOutputStream out ((size_t) text.getNumBytesAsUTF8() + 16);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const bool first = p == text.getCharPointer();
        const auto c = p.getAndAdvance();

        // The XML parser drops a text made only of white space; a reference in front
        // keeps it.
        if (first && mayBeWhitespace (c))
        {
            out << "&#" << (int) c << ';';
            continue;
        }

        switch (c)
        {
            case '&': out << "&amp;"; break;
            case '<': out << "&lt;"; break;
            case '>': out << "&gt;"; break;
            default:
                if (c < 0x20)
                    out << "&#" << (int) c << ';';
                else
                    out.appendUTF8Char (c);
                break;
        }
    }

    return out.toUTF8();
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, bool requireComplete)
{
    juce::String error;
    auto root = XmlText::parse (text, error);

    if (root != nullptr && requireComplete)
    {
        const auto end = text.trimEnd();
        // A root with children must end in its own closing tag: a text cut off after a self-closed
        // child also ends in a slash and bracket, and would otherwise pass. A comment after the
        // root makes the text count as incomplete too.
        const bool complete = end.endsWithIgnoreCase ("</" + root->getTagName() + ">")
                               || (root->getNumChildElements() == 0 && end.endsWith ("/>"));

        if (! complete)
            root.reset();
    }

    return root;
}

const juce::XmlElement* findChild (const juce::XmlElement& parent, juce::StringRef tag)
{
    for (auto* child : parent.getChildIterator())
        if (! child->isTextElement() && child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}

juce::String textOf (const juce::XmlElement& element)
{
    // Only the first child counts, so an empty element, or one that starts with a child element,
    // gives an empty string.
    if (auto* first = element.getFirstChildElement(); first != nullptr && first->isTextElement())
        return first->getText();

    return {};
}
}
