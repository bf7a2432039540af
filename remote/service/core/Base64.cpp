/*
 * Encodes bytes as base64 text, three at a time, then pads a last group of one or two; empty input
 * gives an empty string.
 */
#include "Base64.h"

#include <cstdint>

namespace velmor::remote
{
std::string base64Encode (const void* data, size_t size)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* bytes = static_cast<const uint8_t*> (data);

    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve ((size + 2) / 3 * 4);

    size_t i = 0;
    for (; i + 3 <= size; i += 3)
    {
        const uint32_t triple = (uint32_t (bytes[i]) << 16) | (uint32_t (bytes[i + 1]) << 8) | bytes[i + 2];
        out += alphabet[(triple >> 18) & 63];
        out += alphabet[(triple >> 12) & 63];
        out += alphabet[(triple >> 6) & 63];
        out += alphabet[triple & 63];
    }

    // One byte left gives two characters and two pads ("M" becomes "TQ=="), two give three and one
    // ("Ma" becomes "TWE=").
    if (const size_t rest = size - i; rest > 0)
    {
        uint32_t triple = uint32_t (bytes[i]) << 16;
        if (rest == 2)
            triple |= uint32_t (bytes[i + 1]) << 8;
        out += alphabet[(triple >> 18) & 63];
        out += alphabet[(triple >> 12) & 63];
        out += rest == 2 ? alphabet[(triple >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}
} // namespace velmor::remote
