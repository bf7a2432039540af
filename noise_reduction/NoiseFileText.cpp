#include "NoiseFileText.h"

#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <fcntl.h>
#include <unistd.h>

namespace NoiseFileText
{
namespace
{
    locale_t cLocale()
    {
        static const locale_t locale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
        return locale;
    }

    bool isUtf8 (const unsigned char* s, size_t size)
    {
        size_t i = 0;

        while (i < size)
        {
            const unsigned char c = s[i];

            if (c == 0)
                return false;

            if (c < 0x80) { ++i; continue; }

            size_t extra = 0;
            unsigned int codePoint = 0;

            if ((c & 0xe0) == 0xc0)      { extra = 1; codePoint = c & 0x1fu; }
            else if ((c & 0xf0) == 0xe0) { extra = 2; codePoint = c & 0x0fu; }
            else if ((c & 0xf8) == 0xf0) { extra = 3; codePoint = c & 0x07u; }
            else return false;

            if (i + extra >= size)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                const unsigned char next = s[i + k];

                if ((next & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            const unsigned int smallest[] = { 0, 0x80, 0x800, 0x10000 };

            if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }

    // A strict reader for the small XML documents of the noise reduction. JUCE's own
    // parser recurses once per nesting level, keeps going after errors and can loop for
    // ever on a processing instruction after text, so hostile files never reach it.
    // Text content is dropped: none of our formats has any.
    class StrictXmlReader
    {
    public:
        static constexpr int maxDepth = 32;
        static constexpr int maxElements = 20000;
        static constexpr int maxAttributes = 100000;

        StrictXmlReader (const char* data, size_t length) : text (data), size (length) {}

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
            if (! skipMisc())
                return {};

            if (! at ("<") || at ("<!") || at ("</"))
                return fail ("no root element");

            std::unique_ptr<juce::XmlElement> root;
            std::vector<juce::XmlElement*> open;

            for (;;)
            {
                if (at ("</"))
                {
                    if (open.empty())
                        return fail ("unexpected closing tag");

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
                else if (at ("<!--") || at ("<?") || at ("<![CDATA["))
                {
                    if (! skipSection())
                        return {};
                }
                else if (at ("<!"))
                {
                    return fail ("declarations are not allowed");
                }
                else if (at ("<"))
                {
                    ++pos;
                    bool empty = false;
                    auto element = readStartTag (empty);

                    if (element == nullptr)
                        return {};

                    auto* raw = element.get();

                    if (open.empty())
                        root = std::move (element);
                    else
                        open.back()->addChildElement (element.release());

                    if (! empty)
                    {
                        if ((int) open.size() >= maxDepth)
                            return fail ("elements nested too deeply");

                        open.push_back (raw);
                    }
                    else if (open.empty())
                    {
                        break;
                    }
                }
                else if (pos >= size)
                {
                    return fail ("unterminated element \"" + open.back()->getTagName() + "\"");
                }
                else
                {
                    // Text content: checked for valid references, then dropped.
                    if (text[pos] == '&')
                    {
                        juce::String ignored;

                        if (! readReference (ignored))
                            return {};
                    }
                    else
                    {
                        ++pos;
                    }
                }
            }

            if (! skipMisc() || pos < size)
                return fail ("content after the root element");

            return root;
        }

        std::unique_ptr<juce::XmlElement> readStartTag (bool& empty)
        {
            const auto name = readName();

            if (name.isEmpty())
                return fail ("tag name missing");

            if (++elements > maxElements)
                return fail ("too many elements");

            auto element = std::make_unique<juce::XmlElement> (name);

            for (;;)
            {
                const bool spaced = skipSpace();

                if (consume ("/>"))
                {
                    empty = true;
                    return element;
                }

                if (consume (">"))
                    return element;

                const auto attribute = readName();

                if (attribute.isEmpty() || ! spaced)
                    return fail ("malformed tag \"" + name + "\"");

                skipSpace();

                if (! consume ("="))
                    return fail ("expected '=' after attribute \"" + attribute + "\"");

                skipSpace();
                juce::String value;

                if (! readQuoted (value))
                    return {};

                if (element->hasAttribute (attribute))
                    return fail ("attribute \"" + attribute + "\" given twice");

                if (++attributes > maxAttributes)
                    return fail ("too many attributes");

                element->setAttribute (attribute, value);
            }
        }

        bool readQuoted (juce::String& value)
        {
            if (pos >= size || (text[pos] != '"' && text[pos] != '\''))
                return failed ("attribute value without quotes");

            const char quote = text[pos++];
            size_t plain = pos;

            while (pos < size && text[pos] != quote)
            {
                if (text[pos] == '<')
                    return failed ("'<' in an attribute value");

                if (text[pos] == '&')
                {
                    value += juce::String::fromUTF8 (text + plain, (int) (pos - plain));

                    if (! readReference (value))
                        return false;

                    plain = pos;
                    continue;
                }

                ++pos;
            }

            if (pos >= size)
                return failed ("unterminated attribute value");

            value += juce::String::fromUTF8 (text + plain, (int) (pos - plain));
            ++pos;
            return true;
        }

        bool readReference (juce::String& out)
        {
            static const std::pair<const char*, char> named[] = {
                { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
            };

            for (const auto& [name, character] : named)
            {
                if (at (name))
                {
                    pos += std::strlen (name);
                    out += juce::String::charToString (character);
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

                if (digit < 0 || ++digits > 7)
                    return failed ("malformed character reference");

                code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
            }

            if (pos >= size || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return failed ("malformed character reference");

            ++pos;
            out += juce::String::charToString ((juce::juce_wchar) code);
            return true;
        }

        juce::String readName()
        {
            const size_t start = pos;

            while (pos < size && isNameChar (text[pos]))
                ++pos;

            return juce::String (text + start, pos - start);
        }

        static bool isNameChar (char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';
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

        bool skipSection()
        {
            const char* terminator = at ("<!--") ? "-->" : at ("<?") ? "?>" : "]]>";
            const char* end = nullptr;

            for (size_t i = pos + 2; i + std::strlen (terminator) <= size; ++i)
            {
                if (std::memcmp (text + i, terminator, std::strlen (terminator)) == 0)
                {
                    end = text + i;
                    break;
                }
            }

            if (end == nullptr)
                return failed ("unterminated comment or section");

            pos = (size_t) (end - text) + std::strlen (terminator);
            return true;
        }

        bool skipSpace()
        {
            const size_t start = pos;

            while (pos < size && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
                ++pos;

            return pos > start;
        }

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
        size_t pos = 0;
        int elements = 0;
        int attributes = 0;
        juce::String problem;
    };
}

juce::String formatNumber (double value)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 20);
    return juce::String (buffer, static_cast<size_t> (result.ptr - buffer));
}

double parseCDouble (const juce::String& text)
{
    return strtod_l (text.toRawUTF8(), nullptr, cLocale());
}

int parseCInt (const juce::String& text)
{
    const long value = strtol_l (text.toRawUTF8(), nullptr, 10, cLocale());
    return static_cast<int> (juce::jlimit<long> (INT_MIN, INT_MAX, value));
}

juce::Result bytesToText (const void* data, size_t size, juce::String& text)
{
    auto* bytes = static_cast<const unsigned char*> (data);

    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }

    if (size > maxFileBytes)
        return juce::Result::fail ("The file is too large");

    if (! isUtf8 (bytes, size))
        return juce::Result::fail ("The file is not UTF-8 text");

    text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), static_cast<int> (size));
    return juce::Result::ok();
}

juce::Result readTextFile (const juce::File& file, juce::String& text)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return juce::Result::fail ("Could not open " + file.getFullPathName());

    const auto total = in.getTotalLength();

    if (total < 0 || static_cast<juce::uint64> (total) > maxFileBytes + 3)
        return juce::Result::fail ("The file is too large");

    juce::MemoryBlock data;

    if (total > 0 && in.readIntoMemoryBlock (data, total) != static_cast<size_t> (total))
        return juce::Result::fail ("Could not read " + file.getFullPathName());

    return bytesToText (data.getData(), data.getSize(), text);
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String& error)
{
    const char* utf8 = text.toRawUTF8();
    return StrictXmlReader (utf8, std::strlen (utf8)).read (error);
}

bool tagIs (const juce::XmlElement& element, const char* tag)
{
    return element.getTagName().equalsIgnoreCase (tag);
}

juce::String documentText (const juce::XmlElement& root)
{
    return root.toString (juce::XmlElement::TextFormat());
}

juce::Result writeTextAtomically (const juce::File& target, const juce::String& text)
{
    if (target.isDirectory())
        return juce::Result::fail (target.getFullPathName() + " is a folder");

    const auto folder = target.getParentDirectory();

    if (! folder.createDirectory())
        return juce::Result::fail ("Could not create the folder " + folder.getFullPathName());

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto temporaryPath = temporary.getFile().getFullPathName();

    const int fd = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (fd < 0)
        return juce::Result::fail ("Could not write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    const char* bytes = text.toRawUTF8();
    size_t remaining = std::strlen (bytes);
    bool ok = true;

    while (ok && remaining > 0)
    {
        const auto written = ::write (fd, bytes, remaining);

        if (written < 0 && errno == EINTR)
            continue;

        ok = written > 0;

        if (ok)
        {
            bytes += written;
            remaining -= static_cast<size_t> (written);
        }
    }

    ok = ok && ::fsync (fd) == 0;
    ok = (::close (fd) == 0) && ok;

    if (! ok || std::rename (temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail ("Could not write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    return juce::Result::ok();
}
}
