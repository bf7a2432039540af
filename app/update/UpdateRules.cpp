/*
 * String functions without state or input and output, so they can be called from any thread. The
 * build number and the package name both rest on withoutArchiveCharacters and change together with
 * it. sameOrigin and hostOf both rest on parseOrigin; an address it cannot read matches nothing
 * and has no host.
 */
#include "UpdateRules.h"

namespace UpdateRules
{
    juce::String withoutArchiveCharacters (const juce::String& text)
    {
        auto end = text.length();

        // Goes on past the suffix while the characters belong to the set: "a_2301.zip" stops at
        // the 1, but "tip.zip" shrinks to "t". A text made only of these characters becomes empty.
        while (end > 0 && juce::String (".zip").containsChar (text[end - 1]))
            --end;

        return text.substring (0, end);
    }

    int trailingBuildNumber (const juce::String& text, bool stripArchiveCharacters)
    {
        const auto body = stripArchiveCharacters ? withoutArchiveCharacters (text) : text;
        auto start = body.length();

        // Walks back over the digits at the end: in "2.3.2293" it stops at the last dot and leaves
        // 2293.
        while (start > 0 && juce::CharacterFunctions::isDigit (body[start - 1]))
            --start;

        // Nine digits at most, so that an absurd number cannot overflow.
        const auto digits = body.substring (juce::jmax (start, body.length() - 9));

        if (digits.isEmpty())
            return 0;

        // Of "123456789012" the last nine digits count, giving 456789012; the highest possible
        // value, 999999999, fits an int. The minus is looked for before the whole run of digits,
        // not before those nine.
        const auto value = digits.getIntValue();
        return start > 0 && body[start - 1] == '-' ? -value : value;
    }

    namespace
    {
        // Stored in a form that compares directly: scheme and host in lower case, the port always
        // filled in.
        struct Origin
        {
            juce::String scheme, host, port;
        };

        // A false result may leave origin partly filled, so its members count only after true.
        bool parseOrigin (const juce::String& address, Origin& origin)
        {
            const auto schemeEnd = address.indexOf ("://");

            if (schemeEnd <= 0)
                return false;

            origin.scheme = address.substring (0, schemeEnd).toLowerCase();

            if (origin.scheme != "http" && origin.scheme != "https")
                return false;

            auto authority = address.substring (schemeEnd + 3);
            const auto authorityEnd = authority.indexOfAnyOf ("/?#");

            if (authorityEnd >= 0)
                authority = authority.substring (0, authorityEnd);

            if (authority.isEmpty() || authority.containsChar ('@'))
                return false;

            auto hostEnd = authority.length();

            // A bracketed IPv6 host has colons of its own: "[::1]:8080" splits after the bracket
            // into "[::1]" and "8080". A missing bracket makes hostEnd 0, which is refused below.
            if (authority.startsWithChar ('['))
                hostEnd = authority.indexOfChar (']') + 1;
            else if (authority.containsChar (':'))
                hostEnd = authority.lastIndexOfChar (':');

            if (hostEnd <= 0)
                return false;

            origin.host = authority.substring (0, hostEnd).toLowerCase();
            origin.port = authority.substring (hostEnd).trimCharactersAtStart (":");

            if (origin.port.isEmpty())
                origin.port = origin.scheme == "https" ? "443" : "80";

            return origin.host.isNotEmpty() && origin.port.containsOnly ("0123456789");
        }
    }

    juce::String plainArchiveName (const juce::String& archiveAddress)
    {
        auto path = archiveAddress.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        const auto name = path.fromLastOccurrenceOf ("/", false, false);

        // An address ending in "/" gives an empty name. A '%' is refused, not decoded, so "%2f"
        // cannot turn into a separator later.
        if (name.isEmpty() || name.startsWithChar ('.') || name.containsAnyOf ("/\\%")
            || name.getNumBytesAsUTF8() > 255)
            return {};

        for (auto c : name)
            if (c < 0x20 || c == 0x7f)
                return {};

        return name;
    }

    juce::String packageNameFor (const juce::String& archiveName)
    {
        return withoutArchiveCharacters (archiveName) + ".deb";
    }

    bool sameOrigin (const juce::String& address, const juce::String& otherAddress)
    {
        Origin a, b;
        // Both must parse, so two unreadable addresses do not count as equal.
        return parseOrigin (address, a) && parseOrigin (otherAddress, b)
               && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
    }

    juce::String hostOf (const juce::String& address)
    {
        Origin origin;
        return parseOrigin (address, origin) ? origin.host : juce::String();
    }

    bool escapesFolder (const juce::String& entryName)
    {
        // Backslashes count as separators, so "..\\x" is caught like "../x".
        const auto name = entryName.replaceCharacter ('\\', '/');

        if (name.startsWithChar ('/') || name.isEmpty())
            return true;

        // Only a whole part counts: "a..b/c" passes, while "a/../b" is refused although it would
        // stay inside.
        for (auto& part : juce::StringArray::fromTokens (name, "/", {}))
            if (part == "..")
                return true;

        return false;
    }

    juce::String printable (const juce::String& text, int maxCharacters)
    {
        juce::String shown;
        int count = 0;

        for (auto c : text)
        {
            // Counts characters of the text, not of the escapes. With a limit of 3, "abc" is shown
            // whole and "abcd" becomes "abc...".
            if (count++ == maxCharacters)
                return shown + "...";

            // Escaping line ends keeps text from a server on a single log line; a control
            // character such as 0x1b is shown as "\x1b".
            if (c == '\n')
                shown << "\\n";
            else if (c == '\r')
                shown << "\\r";
            else if (c == '\t')
                shown << "\\t";
            else if (c < 0x20 || c == 0x7f)
                shown << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
            else
                shown << juce::String::charToString (c);
        }

        return shown;
    }
}
