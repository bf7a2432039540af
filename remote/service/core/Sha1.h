#pragma once

// SHA-1 (FIPS 180-4) of a byte block, for the digests that name cached artwork.
namespace sha1
{
// Writes the 20-byte digest of the byteCount bytes at source into digest.
void calc (const void* source, int byteCount, unsigned char* digest);

// Writes the digest as 40 lower-case hexadecimal characters and a terminating zero (41 bytes).
void toHexString (const unsigned char* digest, char* text);
} // namespace sha1
