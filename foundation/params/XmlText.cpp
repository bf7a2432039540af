/*
 * Reads a strict subset of XML into a juce::XmlElement tree, and converts attribute names made of
 * digits to and from a form XML allows. The parse function runs a one-use reader that walks the
 * bytes once from front to back. Character data gathers in a buffer and becomes a text node when a
 * tag ends the run, while a stack of open elements decides which parent receives it. The first
 * problem found stops the reading and becomes the error text, and no partial tree is returned. The
 * digit-name functions at the end must agree with the prefix the reader adds.
 */
#include "XmlText.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace XmlText
{
namespace
{
    // Reads the UTF-8 bytes of a text with one explicit stack of open elements, so neither
    // deep nesting nor any error path recurses, and every read is checked against the end.
    class StrictReader
    {
    public:
        // Keeps the pointer without copying the bytes, so the data must outlive the reader.
        StrictReader (const char* data, size_t length, Names nameRule) : text (data), size (length), names (nameRule) {}

        // Call once per reader, since the position and counters are not reset. The error text is
        // written on failure and left untouched on success.
        std::unique_ptr<juce::XmlElement> read (juce::String& error)
        {
            auto root = readDocument();

            if (root == nullptr)
                error = problem.isNotEmpty() ? problem : juce::String ("no root element");

            return root;
        }

    private:
        std::unique_ptr<juce::XmlElement> readDocument()
        {
            // Skips a UTF-8 byte order mark, which would otherwise stand before the first "<" and
            // fail the root check.
            consume ("\xef\xbb\xbf");

            if (! skipMisc())
                return {};

            // Comments and processing instructions are already gone here, so a remaining "<!"
            // opens a declaration such as DOCTYPE. Empty text fails here too.
            if (! at ("<") || at ("<!") || at ("</"))
                return fail ("no root element");

            // The root owns the whole tree, while the stack holds borrowed pointers into it. An
            // early return therefore frees everything read so far.
            std::unique_ptr<juce::XmlElement> root;
            std::vector<juce::XmlElement*> open;

            // The first pass always takes the start tag branch, and the loop ends as soon as the
            // stack empties. Every later pass thus has an open element, which is what makes
            // open.back() valid below. The longer prefixes are tested before "<!" and "<", which
            // would match them as well.
            for (;;)
            {
                if (at ("</"))
                {
                    if (open.empty())
                        return fail ("unexpected closing tag");

                    // Must run before the pop, because the pending text belongs to the element
                    // being closed.
                    flushText (*open.back());
                    pos += 2;
                    const auto name = readName();

                    if (name != open.back()->getTagName())
                        return fail ("closing tag does not match \"" + open.back()->getTagName() + "\"");

                    skipSpace();

                    if (! consume (">"))
                        return fail ("malformed closing tag");

                    open.pop_back();

                    if (open.empty())
                        break;
                }
                else if (at ("<![CDATA["))
                {
                    if (! readCData())
                        return {};
                }
                else if (at ("<!--") || at ("<?"))
                {
                    // Pending text is not flushed here, so "a<!--x-->b" gives one text node "ab"
                    // and not two.
                    if (! skipSection())
                        return {};
                }
                else if (at ("<!"))
                {
                    return fail ("declarations are not allowed");
                }
                else if (at ("<"))
                {
                    // The stack holds the ancestors of the new element, so with maxDepth - 1 of
                    // them open one more level still fits. Empty elements count as a level too.
                    if ((int) open.size() >= maxDepth)
                        return fail ("elements nested too deeply");

                    // Text before a child is added first, which keeps the children in document
                    // order.
                    if (! open.empty())
                        flushText (*open.back());

                    ++pos;
                    bool empty = false;
                    auto element = readStartTag (empty);

                    if (element == nullptr)
                        return {};

                    // Taken before ownership moves to the root or the parent, since the unique_ptr
                    // is empty afterwards.
                    auto* raw = element.get();

                    if (open.empty())
                        root = std::move (element);
                    else
                        open.back()->addChildElement (element.release());

                    if (! empty)
                        open.push_back (raw);
                    else if (open.empty())
                        break;
                }
                else if (pos >= size)
                {
                    return fail ("unterminated element \"" + open.back()->getTagName() + "\"");
                }
                else if (text[pos] == '&')
                {
                    juce::juce_wchar character = 0;

                    if (! readReference (character))
                        return {};

                    appendCharacter (pendingText, character);
                    // A reference counts as content even when it stands for white space, so
                    // "&#32;" alone survives where a plain space would be dropped.
                    pendingTextCounts = true;
                }
                else
                {
                    const char c = text[pos++];

                    // Line ends become '\n': both "\r\n" and a lone '\r' give one. A '\r' written
                    // as "&#13;" takes the reference branch and is kept.
                    if (c == '\r')
                    {
                        pendingText += '\n';

                        if (pos < size && text[pos] == '\n')
                            ++pos;
                    }
                    else
                    {
                        pendingText += c;
                        pendingTextCounts = pendingTextCounts || ! isSpace (c);
                    }
                }
            }

            // An unterminated comment after the root keeps its own message, because the first
            // problem recorded wins over this one.
            if (! skipMisc() || pos < size)
                return fail ("content after the root element");

            return root;
        }

        // Expects the position just after "<". Sets empty for "/>" and otherwise leaves it alone,
        // so the caller passes false.
        std::unique_ptr<juce::XmlElement> readStartTag (bool& empty)
        {
            const auto name = readName();

            if (name.isEmpty())
                return fail ("tag name missing");

            if (! isXmlName (name))
                return fail ("\"" + name + "\" is not a tag name");

            if (++elements > maxElements)
                return fail ("too many elements");

            auto element = std::make_unique<juce::XmlElement> (name);
            seenAttributes.clear();

            for (;;)
            {
                // Remembered because an attribute needs white space before it while the end of the
                // tag does not: a="1"b="2" is refused, a="1"> is fine.
                const bool spaced = skipSpace();

                if (consume ("/>"))
                {
                    empty = true;
                    return element;
                }

                if (consume (">"))
                    return element;

                auto attribute = readName();

                if (attribute.isEmpty() || ! spaced)
                    return fail ("malformed tag \"" + name + "\"");

                if (! isXmlName (attribute))
                {
                    if (names != Names::numberedAttributes || ! attribute.containsOnly ("0123456789"))
                        return fail ("\"" + attribute + "\" is not an attribute name");

                    // With numbered attributes, 12 becomes "_12", the name numberedAttributeName
                    // (12) returns. The prefix goes on before the duplicate check, so 12 and _12
                    // on one element count as the same name.
                    attribute = "_" + attribute;
                }

                skipSpace();

                if (! consume ("="))
                    return fail ("expected '=' after attribute \"" + attribute + "\"");

                skipSpace();
                juce::String value;

                if (! readQuoted (value))
                    return {};

                // A set, not the element's own list: one lookup each, whatever the count.
                if (! seenAttributes.insert (attribute.toStdString()).second)
                    return fail ("attribute \"" + attribute + "\" given twice");

                if (++attributes > maxAttributes)
                    return fail ("too many attributes");

                if ((int) seenAttributes.size() > maxAttributesPerElement)
                    return fail ("too many attributes on element \"" + element->getTagName() + "\"");

                element->setAttribute (attribute, value);
            }
        }

        // Takes either quote character, and the other one may appear inside. The value is assigned
        // on success alone.
        bool readQuoted (juce::String& value)
        {
            if (pos >= size || (text[pos] != '"' && text[pos] != '\''))
                return failed ("attribute value without quotes");

            const char quote = text[pos++];
            std::string bytes;

            while (pos < size && text[pos] != quote)
            {
                if (text[pos] == '<')
                    return failed ("'<' in an attribute value");

                if (text[pos] == '&')
                {
                    juce::juce_wchar character = 0;

                    if (! readReference (character))
                        return false;

                    appendCharacter (bytes, character);
                    // The reference has already moved the position. Its character skips the quote
                    // test, so "&quot;" puts a quote in the value without ending it.
                    continue;
                }

                bytes += text[pos++];
            }

            if (pos >= size)
                return failed ("unterminated attribute value");

            ++pos;
            // Bytes are collected first and decoded together, so a character of several bytes is
            // never split.
            value = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            return true;
        }

        // Starts at '&' and on success leaves the position after ';'. Accepts the five predefined
        // names and numeric references, nothing else.
        bool readReference (juce::juce_wchar& character)
        {
            static const std::pair<const char*, char> named[] = {
                { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
            };

            for (const auto& [name, c] : named)
            {
                if (at (name))
                {
                    pos += std::strlen (name);
                    character = (juce::juce_wchar) c;
                    return true;
                }
            }

            if (! at ("&#"))
                return failed ("unknown entity");

            pos += 2;
            const bool hex = pos < size && (text[pos] == 'x' || text[pos] == 'X');
            pos += hex ? 1 : 0;

            juce::uint32 code = 0;
            int digits = 0;

            for (; pos < size && text[pos] != ';'; ++pos)
            {
                const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[pos])
                                      : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);

                // Seven digits at most, leading zeros included. The largest hexadecimal result is
                // then 0xfffffff, so the 32-bit code cannot overflow before the range check.
                if (digit < 0 || ++digits > 7)
                    return failed ("malformed character reference");

                code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
            }

            // Refuses zero, surrogate halves and values above the last Unicode code point. "&#65;"
            // builds 6, then 65, and passes as 'A'.
            if (pos >= size || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return failed ("malformed character reference");

            ++pos;
            character = (juce::juce_wchar) code;
            return true;
        }

        bool readCData()
        {
            // Nine is the length of "<![CDATA[". The content is copied as it stands, so '&' and
            // '<' have no meaning inside.
            const size_t start = pos + 9;
            const char* end = find (start, "]]>");

            if (end == nullptr)
                return failed ("unterminated CDATA section");

            pendingText.append (text + start, (size_t) (end - text) - start);
            // Set even for an empty section, which therefore still yields a text node.
            pendingTextCounts = true;
            pos = (size_t) (end - text) + 3;
            return true;
        }

        // A text node joins the element once its run of character data has ended.
        void flushText (juce::XmlElement& parent)
        {
            // A run counts as a whole: "  a " keeps its spaces, while the indentation between two
            // tags is dropped.
            if (pendingTextCounts)
                parent.addChildElement (juce::XmlElement::createTextElement (juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size())));

            // Cleared for a dropped run too, or its white space would lead the next one.
            pendingText.clear();
            pendingTextCounts = false;
        }

        // Encodes one code point as UTF-8, at most four bytes; U+20AC becomes three.
        static void appendCharacter (std::string& bytes, juce::juce_wchar character)
        {
            char buffer[8] = {};
            const auto length = juce::CharPointer_UTF8 (buffer).getBytesRequiredFor (character);
            juce::CharPointer_UTF8 (buffer).write (character);
            bytes.append (buffer, length);
        }

        // Returns an empty string when no name character comes first, which callers treat as an
        // error. Bytes outside ASCII end a name.
        juce::String readName()
        {
            const size_t start = pos;

            while (pos < size && isNameChar (text[pos]))
                ++pos;

            return juce::String (text + start, pos - start);
        }

        // XML's rule, for the characters read here: a name starts with a letter, '_' or ':'.
        static bool isXmlName (const juce::String& name)
        {
            // An empty name gives a null character here and so fails.
            const auto first = name[0];
            return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' || first == ':';
        }

        static bool isNameChar (char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';
        }

        static bool isSpace (char c)
        {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n';
        }

        // White space, comments and processing instructions around the root element.
        bool skipMisc()
        {
            for (;;)
            {
                skipSpace();

                if (at ("<?") || at ("<!--"))
                {
                    if (! skipSection())
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        // A comment or processing instruction, skipped whole.
        bool skipSection()
        {
            const bool comment = at ("<!--");
            const char* terminator = comment ? "-->" : "?>";
            // The search starts after the opener, so the dashes of "<!-->" cannot also close it.
            const char* end = find (pos + (comment ? 4 : 2), terminator);

            if (end == nullptr)
                return failed (comment ? "unterminated comment" : "unterminated processing instruction");

            pos = (size_t) (end - text) + std::strlen (terminator);
            return true;
        }

        const char* find (size_t from, const char* terminator) const
        {
            const size_t length = std::strlen (terminator);

            // Written as a sum because size - length would wrap around for a text shorter than the
            // terminator.
            for (size_t i = from; i + length <= size; ++i)
                if (std::memcmp (text + i, terminator, length) == 0)
                    return text + i;

            return nullptr;
        }

        bool skipSpace()
        {
            const size_t start = pos;

            while (pos < size && isSpace (text[pos]))
                ++pos;

            return pos > start;
        }

        // Gives false when fewer bytes remain than the prefix has, so callers may test near the
        // end without a check of their own.
        bool at (const char* prefix) const
        {
            const size_t length = std::strlen (prefix);
            return pos + length <= size && std::memcmp (text + pos, prefix, length) == 0;
        }

        bool consume (const char* prefix)
        {
            if (! at (prefix))
                return false;

            pos += std::strlen (prefix);
            return true;
        }

        // Keeps the first message, and returns false so that callers can report and leave in one
        // statement.
        bool failed (const juce::String& message)
        {
            if (problem.isEmpty())
                problem = message;

            return false;
        }

        std::unique_ptr<juce::XmlElement> fail (const juce::String& message)
        {
            failed (message);
            return {};
        }

        const char* const text;
        const size_t size;
        const Names names;
        // Index of the next unread byte, never above size.
        size_t pos = 0;
        int elements = 0;
        int attributes = 0;
        std::string pendingText;
        bool pendingTextCounts = false;
        std::unordered_set<std::string> seenAttributes;   // of the start tag being read
        juce::String problem;
    };
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error, Names names)
{
    // The pointer belongs to text, which outlives the temporary reader. Reading ends at the first
    // null byte.
    const char* utf8 = text.toRawUTF8();
    return StrictReader (utf8, std::strlen (utf8), names).read (error);
}

juce::String numberedAttributeName (int number)
{
    return "_" + juce::String (number);
}

// Turns the names the reader prefixed back into bare digits: _12="x" after a space becomes 12="x".
juce::String withNumberedAttributes (const juce::String& written)
{
    // In text that juce::XmlElement wrote, a '"' inside a value is always "&quot;", so
    // ` _<digits>="` only ever starts an attribute.
    const std::string in = written.toStdString();
    std::string out;
    out.reserve (in.size());
    const auto digit = [] (char c) { return c >= '0' && c <= '9'; };

    for (size_t i = 0; i < in.size(); ++i)
    {
        if (in[i] == ' ' && i + 2 < in.size() && in[i + 1] == '_' && digit (in[i + 2]))
        {
            size_t end = i + 2;

            while (end < in.size() && digit (in[end]))
                ++end;

            // Without =" right after the digits, as in _12a="x", the text is copied unchanged.
            if (end + 1 < in.size() && in[end] == '=' && in[end + 1] == '"')
            {
                out += ' ';
                out.append (in, i + 2, end - (i + 2));
                // The loop's own increment then lands on '=', which is copied as usual.
                i = end - 1;
                continue;
            }
        }

        out += in[i];
    }

    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
}
