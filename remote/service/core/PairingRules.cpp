/*
 * Rebuilds a name one UTF-8 sequence at a time within a byte limit and, separately, counts recent
 * admissions to decide whether another is allowed. Each admit first forgets what has aged out,
 * then tests the address's own count, the total and the reserve, and records the admission only
 * when it passes. Nothing here locks, and the queues rely on times that do not go backwards.
 */
#include "PairingRules.h"

namespace velmor::remote
{
namespace
{
// The length of the well-formed UTF-8 sequence at text[i], or 0 when it is malformed
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t sequenceLength (const std::string& text, size_t i, char32_t& codePoint)
{
    const auto byte = [&] (size_t k) { return static_cast<unsigned char> (text[k]); };
    const unsigned char lead = byte (i);
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }

    size_t length;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0)
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    else
        return 0;

    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
    {
        if ((byte (i + k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte (i + k) & 0x3F);
    }
    // A value below the minimum had a shorter encoding: C0 80 decodes to 0, under 0x80, and is
    // refused.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isControl (char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}
} // namespace

std::string sanitiseName (const std::string& name, size_t maxBytes)
{
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    for (size_t i = 0; i < name.size();)
    {
        char32_t codePoint = 0;
        const auto length = sequenceLength (name, i, codePoint);
        std::string piece;
        if (length == 0)
            piece = replacement;
        else if (! isControl (codePoint))
            piece = name.substr (i, length);
        i += length == 0 ? 1 : length;

        // The first piece that does not fit ends the name, even if a later one would fit: with
        // maxBytes 4, "ab" and a bad byte give "ab", as 2 + 3 exceeds 4.
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
    }
    return out;
}

void PairingRateLimit::forgetBefore (Clock::time_point now)
{
    const auto second = now - std::chrono::seconds (1);
    while (! admitted.empty() && admitted.front().first <= second)
    {
        // byAddress holds how many entries an address has in admitted, so the two must shrink
        // together.
        auto found = byAddress.find (admitted.front().second);
        if (found != byAddress.end() && --found->second == 0)
            byAddress.erase (found);
        admitted.pop_front();
    }
    while (! reserved.empty() && reserved.front() <= second)
        reserved.pop_front();
    for (auto entry = lastAdmitted.begin(); entry != lastAdmitted.end();)
        entry = entry->second <= now - quietTime ? lastAdmitted.erase (entry) : std::next (entry);
}

bool PairingRateLimit::admit (const std::string& address, Clock::time_point now)
{
    forgetBefore (now);
    auto found = byAddress.find (address);
    if (found != byAddress.end() && found->second >= perAddress)
        return false;
    if (admitted.size() >= total)
    {
        // With total 2, two ordinary admissions and two from the reserve can fall within one
        // second, which puts four entries in admitted.
        if (lastAdmitted.count (address) != 0 || reserved.size() >= total)
            return false;
        reserved.push_back (now);
    }
    admitted.emplace_back (now, address);
    ++byAddress[address];
    lastAdmitted[address] = now;
    return true;
}
} // namespace velmor::remote
