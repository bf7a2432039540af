/*
 * Hashes a memory block in one call and turns a digest into text. calc feeds each full 64-byte
 * block through loadBlock and innerHash, then does the same with a padded copy of what is left,
 * and writes out the five state words. No state outlives a call.
 */
#include "Sha1.h"

#include <cstdint>
#include <cstring>

namespace sha1
{
namespace
{
// bits must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the callers pass 1, 5
// and 30.
inline uint32_t rotateLeft (uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// Compresses one 64-byte block, whose sixteen big-endian words are at the start of w; the
// rest of the eighty-word schedule is derived in place.
void innerHash (uint32_t* state, uint32_t* w)
{
    // Overwrites w[16] to w[79] only, so loadBlock need refill just the first sixteen words for
    // the next block.
    for (int t = 16; t < 80; ++t)
        w[t] = rotateLeft (w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    for (int t = 0; t < 80; ++t)
    {
        uint32_t f, k;
        if (t < 20)
        {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        }
        else if (t < 40)
        {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        }
        else if (t < 60)
        {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        }
        else
        {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }

        const uint32_t temp = rotateLeft (a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotateLeft (b, 30);
        b = a;
        a = temp;
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void loadBlock (uint32_t* w, const unsigned char* bytes)
{
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t (bytes[4 * i]) << 24) | (uint32_t (bytes[4 * i + 1]) << 16)
               | (uint32_t (bytes[4 * i + 2]) << 8) | uint32_t (bytes[4 * i + 3]);
}
} // namespace

void calc (const void* source, int byteCount, unsigned char* digest)
{
    uint32_t state[5] = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0 };
    uint32_t w[80];

    const auto* bytes = static_cast<const unsigned char*> (source);
    // A negative count is hashed as empty input.
    const uint64_t length = byteCount > 0 ? uint64_t (byteCount) : 0;

    uint64_t offset = 0;
    for (; offset + 64 <= length; offset += 64)
    {
        loadBlock (w, bytes + offset);
        innerHash (state, w);
    }

    // The tail, the 0x80 marker and the 64-bit big-endian bit count, over one or two blocks.
    unsigned char tail[128] = {};
    const size_t remaining = size_t (length - offset);
    if (remaining > 0)
        std::memcpy (tail, bytes + offset, remaining);
    tail[remaining] = 0x80;

    // The marker and the count take 9 bytes: 55 remaining bytes fill 64 exactly, while 56 need 65
    // and so a second block.
    const size_t tailLength = remaining < 56 ? 64 : 128;
    const uint64_t bitCount = length * 8;
    // Fills from the last byte backwards: for 3 input bytes the count is 24, so tail[63] is 0x18
    // and tail[56] to tail[62] stay 0.
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 1 - i] = static_cast<unsigned char> (bitCount >> (8 * i));

    for (size_t block = 0; block < tailLength; block += 64)
    {
        loadBlock (w, tail + block);
        innerHash (state, w);
    }

    for (int i = 0; i < 5; ++i)
    {
        digest[4 * i] = static_cast<unsigned char> (state[i] >> 24);
        digest[4 * i + 1] = static_cast<unsigned char> (state[i] >> 16);
        digest[4 * i + 2] = static_cast<unsigned char> (state[i] >> 8);
        digest[4 * i + 3] = static_cast<unsigned char> (state[i]);
    }
}

void toHexString (const unsigned char* digest, char* text)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i)
    {
        // The high half comes first: 0xA9 gives 'a', then '9'.
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    text[40] = 0;
}
} // namespace sha1
