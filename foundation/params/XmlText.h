#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The one XML parser for every text that comes from a file, a setting or a saved state.
// JUCE's own parser recurses once per nesting level, keeps going after errors, loops for
// ever on a processing instruction after text and reads past the end of a text that stops
// inside a character reference, so untrusted text never reaches it.
namespace XmlText
{
    // No document of ours comes near these: a ParamSet of 24 values has about 300
    // elements and a depth of 3. JUCE's XmlElement destructor recurses once per level,
    // so the depth bound also keeps freeing a tree cheap.
    constexpr int maxDepth = 64;
    constexpr int maxElements = 20000;
    constexpr int maxAttributes = 100000;
    // juce::XmlElement looks through its whole list on every attribute it is given, so the
    // cost of one element grows with the square of its attributes. The widest of ours, a
    // noise-reduction spectrum, has 2,049 numbered values and a dozen named ones.
    constexpr int maxAttributesPerElement = 4096;

    // Parses well-formed XML into its root element, strictly and without recursion, or
    // returns null and says why in error. A leading byte-order mark is skipped. Refuses
    // declarations (DTDs), unknown entities, mismatched or missing closing tags, more than
    // maxElements elements or maxAttributes attributes (maxAttributesPerElement on one
    // element), nesting deeper than maxDepth (the root is level 1) and
    // anything but comments, processing instructions and white space after the root.
    //
    // Character data becomes text nodes with references decoded, CDATA sections and text
    // on either side of a comment or instruction joined, and line ends read as "\n". A
    // run made only of white space written as such (no reference, no CDATA) is dropped,
    // so layout between elements leaves no nodes; "&#32;" keeps a blank text.
    //
    // Tag and attribute names follow XML's rules (a first character that is a letter, '_'
    // or ':'; then also digits, '-' and '.'), since juce::XmlElement takes no others. The
    // noise-reduction settings files also have attributes named by numbers ("0", "1", ...):
    // with Names::numberedAttributes those are read too and reach the element as
    // numberedAttributeName, and withNumberedAttributes writes them back as they were.
    enum class Names { xml, numberedAttributes };
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error, Names names = Names::xml);

    // "_" and the number.
    juce::String numberedAttributeName (int number);
    // The text juce::XmlElement wrote with each numberedAttributeName as the number alone.
    juce::String withNumberedAttributes (const juce::String& written);
}
