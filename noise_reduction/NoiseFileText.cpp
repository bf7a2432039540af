/*
 * Moves numbers and text between files and memory without depending on the user's locale. Reading
 * goes from readTextFile to bytesToText, which drops a byte order mark, checks size and encoding
 * and only then builds the string, so a refused file leaves the caller's text untouched. Writing
 * goes to a temporary file that is renamed over the target, so a reader finds the old content or
 * the new, not a half-written mix.
 */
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
    // Made once, on first use, and kept until the process ends. Under a locale with a decimal
    // comma, plain strtod would read "0.5" as 0.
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

            // A zero byte would end the string early, so it is refused although it is valid UTF-8.
            if (c == 0)
                return false;

            if (c < 0x80) { ++i; continue; }

            size_t extra = 0;
            unsigned int codePoint = 0;

            // The lead byte tells how many bytes follow and holds the top bits. For e2 82 ac the
            // code point grows from 0x2 to 0x82 to 0x20ac.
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

            // Indexed by the number of following bytes: the lowest code point that needs that
            // many. This refuses overlong forms such as c0 80 for 0; surrogate halves and values
            // above 0x10ffff are refused too.
            const unsigned int smallest[] = { 0, 0x80, 0x800, 0x10000 };

            if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }
}

juce::String formatNumber (double value)
{
    char buffer[64];
    // A double needs 17 significant digits to read back unchanged, so 20 are enough, and the
    // longest result fits the buffer with room to spare. to_chars writes no terminator, hence the
    // explicit length.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 20);
    return juce::String (buffer, static_cast<size_t> (result.ptr - buffer));
}

double parseCDouble (const juce::String& text)
{
    // Leading blanks are skipped, anything after the number is ignored, and text without a number
    // gives 0.
    return strtod_l (text.toRawUTF8(), nullptr, cLocale());
}

int parseCInt (const juce::String& text)
{
    const long value = strtol_l (text.toRawUTF8(), nullptr, 10, cLocale());
    // Clamped instead of wrapped: 3000000000 becomes 2147483647.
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

    // The 3 extra bytes leave room for a byte order mark, which bytesToText removes before it
    // applies the exact limit.
    if (total < 0 || static_cast<juce::uint64> (total) > maxFileBytes + 3)
        return juce::Result::fail ("The file is too large");

    juce::MemoryBlock data;

    // An empty file skips the read and gives empty text. A short read is a failure, so truncated
    // content is not passed on.
    if (total > 0 && in.readIntoMemoryBlock (data, total) != static_cast<size_t> (total))
        return juce::Result::fail ("Could not read " + file.getFullPathName());

    return bytesToText (data.getData(), data.getSize(), text);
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

    // The temporary file sits in the target's folder because rename cannot cross file systems. Its
    // destructor deletes what is left of it on the failure paths.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto temporaryPath = temporary.getFile().getFullPathName();

    const int fd = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (fd < 0)
        return juce::Result::fail ("Could not write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    const char* bytes = text.toRawUTF8();
    size_t remaining = std::strlen (bytes);
    bool ok = true;

    // One write may take only part of the bytes, so the loop carries on from where it stopped. An
    // interrupted call is repeated; a result of 0 counts as failure, which keeps the loop from
    // running forever.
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

    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    ok = ok && ::fsync (fd) == 0;
    // The close stands first in the expression so that it runs even after a failed write.
    ok = (::close (fd) == 0) && ok;

    if (! ok || std::rename (temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail ("Could not write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    return juce::Result::ok();
}
}
