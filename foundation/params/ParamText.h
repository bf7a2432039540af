#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// The text conventions shared by the ParamSet XML, the settings file and the processors'
// parameter texts. Every conversion here is independent of the process locale: a decimal
// comma never reaches a file.
namespace ParamText
{
    // Six significant digits, rounded, trailing zeros dropped, plain notation for decimal
    // exponents from -4 to 5, else exponent notation with at least two exponent digits:
    // 20, 22000, 0.707107, 1.23457e+06, 1e-05.
    juce::String formatNumber (double value);

    // A var as the ParamSet "Value" text: integers in decimal, bools as "1" or "0", doubles
    // by formatNumber, Strings unchanged; any other var gives "".
    juce::String valueText (const juce::var& value);

    // The ParamSet "Type" text of a var: "int", "int64", "bool", "double", "string" or "".
    juce::String typeName (const juce::var& value);

    // The leading decimal integer of a text: leading white space and one sign allowed,
    // reading stops at the first other character, 0 when no digit comes first. Values
    // beyond the type's range saturate.
    juce::int64 leadingInt64 (const juce::String& text);
    int leadingInt (const juce::String& text);

    // The leading decimal number of a text ("  -1.5e3xyz" gives -1500); 0 when there is
    // none. Only decimal notation is read: no "inf", "nan" or hexadecimal.
    double leadingDouble (const juce::String& text);

    // Text made safe as XML character data: "&", "<" and ">" as entities, control
    // characters (line breaks included) as character references, so the text stays on
    // one line and reads back unchanged.
    juce::String escape (const juce::String& text);

    // Parses an XML text into its document element by XmlText::parse, or null: no
    // document type declarations, at most XmlText::maxElements elements and
    // XmlText::maxDepth levels, references decoded, runs of plain white space dropped.
    // With requireComplete, the text must also end with the root element's closing tag
    // (or be one empty element): nothing, not even a comment, may follow it.
    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, bool requireComplete = false);

    // The first child element whose tag equals tag without regard to case, or null.
    const juce::XmlElement* findChild (const juce::XmlElement& parent, juce::StringRef tag);

    // The text of an element's first child node ("" when it has none, or when that child
    // is an element of its own).
    juce::String textOf (const juce::XmlElement& element);
}
