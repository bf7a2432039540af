/*
 * Turns a filter container or a WAV file into impulse responses, and a filter set back into
 * container bytes. Loading reads the whole file into memory, picks the parser by the leading bytes
 * and moves the result to the caller only after structure, limits and samples have passed, so a
 * rejected file leaves the caller's object as it was. Samples lie one channel after another, in
 * memory as in the container; only WAV frames have to be de-interleaved. encodeFilter tests
 * nothing itself, so a set should pass checkFilterSet first if its bytes are to be readable again.
 */
#include "FilterFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dap
{
namespace
{

constexpr char filterMagic[8] = { 'D', 'A', 'P', 'F', 'I', 'L', 'T', 'R' };
constexpr int filterVersion = 1;
// Magic (8 bytes), then version, channels, rate count and a zero field (2 each). After the header
// come one entry per rate (rate and taps, 4 bytes each), the samples and a 4-byte CRC.
constexpr size_t headerBytes = 16;
constexpr size_t entryBytes = 8;

// Little-endian whatever the host's byte order or the pointer's alignment: the bytes 0x80 0xBB
// give 0xBB80, which is 48000.
uint16_t get16 (const uint8_t* p) { return uint16_t (p[0] | (p[1] << 8)); }
uint32_t get32 (const uint8_t* p) { return uint32_t (p[0]) | (uint32_t (p[1]) << 8) | (uint32_t (p[2]) << 16) | (uint32_t (p[3]) << 24); }

float getFloat (const uint8_t* p)
{
    const uint32_t bits = get32 (p);
    float f;
    // Copies the bit pattern; reading it through a cast pointer would break the aliasing rules.
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

void put16 (std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back (uint8_t (v));
    out.push_back (uint8_t (v >> 8));
}

void put32 (std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (uint8_t (v >> (8 * i)));
}

// One NaN or infinity would spread through the FFT into whole blocks of output, so a single bad
// tap rejects the filter.
bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

bool rateInRange (uint32_t rate) { return rate >= DAP_MIN_RATE && rate <= DAP_MAX_RATE; }

// Works in two passes: the first goes through the entry table and adds up the size the file must
// have, the second copies the samples. No sample is decoded until size and checksum agree.
int readContainer (const uint8_t* data, size_t size, FilterSet& out)
{
    if (size < headerBytes)
        return DAP_ERR_TRUNCATED;
    if (get16 (data + 8) != filterVersion || get16 (data + 14) != 0)
        return DAP_ERR_FORMAT;
    const int channels = get16 (data + 10);
    if (channels != 1 && channels != 2)
        return DAP_ERR_CHANNELS;
    const int count = get16 (data + 12);
    if (count < 1 || count > DAP_MAX_RATES)
        return DAP_ERR_RATES;
    // The whole table must be present before the loop below reads its entries; the sample bytes
    // are added up there.
    if (size < headerBytes + entryBytes * size_t (count) + 4)
        return DAP_ERR_TRUNCATED;

    // Two mono rates with 3 and 5 taps: 16 + 16 + 4 bytes, then 12 and 20 for the samples, 68 in
    // all.
    uint64_t expected = headerBytes + entryBytes * uint64_t (count) + 4;
    uint32_t previousRate = 0;
    for (int i = 0; i < count; ++i)
    {
        const uint8_t* entry = data + headerBytes + entryBytes * size_t (i);
        const uint32_t rate = get32 (entry);
        const uint32_t taps = get32 (entry + 4);
        // Strictly rising from 0, which also rules out duplicates: find has at most one match.
        if (! rateInRange (rate) || rate <= previousRate)
            return DAP_ERR_RATES;
        if (taps < 1 || taps > DAP_MAX_TAPS)
            return DAP_ERR_TAPS;
        previousRate = rate;
        expected += uint64_t (taps) * uint64_t (channels) * 4;
    }
    // An exact match, so surplus bytes are rejected too. It is also what lets the copy loop below
    // run without bounds checks.
    if (size != expected)
        return DAP_ERR_TRUNCATED;
    if (crc32 (data, size - 4) != get32 (data + size - 4))
        return DAP_ERR_CHECKSUM;

    FilterSet filter;
    filter.responses.resize (size_t (count));
    const uint8_t* sample = data + headerBytes + entryBytes * size_t (count);
    for (int i = 0; i < count; ++i)
    {
        const uint8_t* entry = data + headerBytes + entryBytes * size_t (i);
        ImpulseResponse& ir = filter.responses[size_t (i)];
        ir.sampleRate = int (get32 (entry));
        ir.taps = int (get32 (entry + 4));
        ir.channels = channels;
        ir.samples.resize (size_t (ir.taps) * size_t (channels));
        for (float& s : ir.samples)
        {
            s = getFloat (sample);
            sample += 4;
        }
        if (! allFinite (ir.samples))
            return DAP_ERR_SAMPLES;
    }
    out = std::move (filter);
    return DAP_OK;
}

// Reads a regular file of at most maxFileBytes. The size is taken once, from the open descriptor:
// a file that shrinks meanwhile ends in DAP_ERR_OPEN, one that grows is read up to the old size.
int readWhole (const char* path, std::vector<uint8_t>& bytes)
{
    if (path == nullptr || *path == 0)
        return DAP_ERR_ARGUMENT;
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return DAP_ERR_OPEN;
    struct stat st {};
    int result = DAP_OK;
    if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
        result = DAP_ERR_OPEN;
    else if (uint64_t (st.st_size) > maxFileBytes)
        result = DAP_ERR_TOO_LARGE;
    else
    {
        bytes.resize (size_t (st.st_size));
        size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::read (fd, bytes.data() + done, bytes.size() - done);
            // A signal came before any data did; nothing is lost by asking again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                result = DAP_ERR_OPEN;
                break;
            }
            done += size_t (n);
        }
    }
    ::close (fd);
    return result;
}

// The GUID tail shared by the standard WAVE_FORMAT_EXTENSIBLE sub-formats.
constexpr uint8_t guidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

} // namespace

// Looks for an exact match, never the nearest rate. The pointer leads into responses, so it holds
// only until that vector is changed.
const ImpulseResponse* FilterSet::find (int sampleRate) const
{
    for (const auto& ir : responses)
        if (ir.sampleRate == sampleRate)
            return &ir;
    return nullptr;
}

// Walks the chunks, remembers where the samples are, skips chunks it does not know and converts
// after the walk. The format must come before the data, and a second chunk of either kind is an
// error.
int readWav (const uint8_t* data, size_t size, ImpulseResponse& out)
{
    if (size < 12 || std::memcmp (data, "RIFF", 4) != 0 || std::memcmp (data + 8, "WAVE", 4) != 0)
        return DAP_ERR_FORMAT;
    // The size field does not count the first 8 bytes: 1036 means the RIFF ends at 1044. Bytes
    // after that are ignored.
    const uint64_t riffEnd = uint64_t (get32 (data + 4)) + 8;
    if (riffEnd > size)
        return DAP_ERR_TRUNCATED;

    enum { none, pcm, ieeeFloat } encoding = none;
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* samples = nullptr;
    uint32_t sampleBytes = 0;
    bool haveFormat = false;

    uint64_t at = 12;
    while (at + 8 <= riffEnd)
    {
        const uint8_t* chunk = data + at;
        const uint32_t chunkSize = get32 (chunk + 4);
        // Summed in 64 bits: a chunk size near 2^32 cannot wrap round and slip past the check.
        const uint64_t bodyEnd = at + 8 + uint64_t (chunkSize);
        if (bodyEnd > riffEnd)
            return DAP_ERR_TRUNCATED;
        const uint8_t* body = chunk + 8;

        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            if (haveFormat || chunkSize < 16)
                return DAP_ERR_FORMAT;
            haveFormat = true;
            uint16_t tag = get16 (body);
            channels = get16 (body + 2);
            rate = get32 (body + 4);
            const uint32_t byteRate = get32 (body + 8);
            const uint16_t blockAlign = get16 (body + 12);
            bits = get16 (body + 14);
            // The extensible form keeps the real tag in the first two bytes of the sub-format
            // GUID, at offset 24; the other 14 must be the standard tail.
            if (tag == 0xFFFE)
            {
                if (chunkSize < 40 || get16 (body + 16) < 22 || std::memcmp (body + 26, guidTail, sizeof guidTail) != 0)
                    return DAP_ERR_FORMAT;
                const uint16_t validBits = get16 (body + 18);
                // Samples padded inside a wider word, such as 24 valid bits in 32, are refused; 0
                // is let through.
                if (validBits != 0 && validBits != bits)
                    return DAP_ERR_FORMAT;
                tag = get16 (body + 24);
            }
            if (tag == 1 && (bits == 16 || bits == 24 || bits == 32))
                encoding = pcm;
            else if (tag == 3 && bits == 32)
                encoding = ieeeFloat;
            else
                return DAP_ERR_FORMAT;
            if (channels != 1 && channels != 2)
                return DAP_ERR_CHANNELS;
            if (! rateInRange (rate))
                return DAP_ERR_RATES;
            // The redundant fields must agree: stereo, 24 bits at 48000 Hz needs a blockAlign of 2
            // * 24 / 8 = 6 and a byteRate of 288000.
            if (blockAlign != channels * bits / 8 || byteRate != rate * blockAlign)
                return DAP_ERR_FORMAT;
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            if (! haveFormat || samples != nullptr)
                return DAP_ERR_FORMAT;
            samples = body;
            sampleBytes = chunkSize;
        }
        // Chunks start at even offsets: a 5-byte body at 20 ends at 25, and the next chunk starts
        // at 26.
        at = bodyEnd + (chunkSize & 1u);
    }
    if (! haveFormat || samples == nullptr)
        return DAP_ERR_FORMAT;

    // Cannot be zero: a format was accepted only with 1 or 2 channels of at least 16 bits.
    const uint32_t frameBytes = uint32_t (channels * bits / 8);
    if (sampleBytes % frameBytes != 0)
        return DAP_ERR_TRUNCATED;
    const uint32_t frames = sampleBytes / frameBytes;
    if (frames < 1 || frames > DAP_MAX_TAPS)
        return DAP_ERR_TAPS;

    ImpulseResponse ir;
    ir.sampleRate = int (rate);
    ir.channels = channels;
    ir.taps = int (frames);
    ir.samples.resize (size_t (frames) * size_t (channels));
    const int bytes = bits / 8;
    for (uint32_t i = 0; i < frames; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            // Integers are divided so that the most negative value gives -1. A 24-bit sample is
            // put into the top three bytes and shifted down by 8 to carry its sign along: FF FF FF
            // becomes 0xFFFFFF00, then -1.
            const uint8_t* p = samples + size_t (i) * frameBytes + size_t (c * bytes);
            float v;
            if (encoding == ieeeFloat)
                v = getFloat (p);
            else if (bits == 16)
                v = float (int16_t (get16 (p))) / 32768.0f;
            else if (bits == 24)
                v = float (int32_t (uint32_t (p[0]) << 8 | uint32_t (p[1]) << 16 | uint32_t (p[2]) << 24) >> 8) / 8388608.0f;
            else
                v = float (double (int32_t (get32 (p))) / 2147483648.0);
            // With 100 frames, sample 5 of channel 1 goes to index 105.
            ir.samples[size_t (c) * frames + i] = v;
        }
    }
    if (! allFinite (ir.samples))
        return DAP_ERR_SAMPLES;
    out = std::move (ir);
    return DAP_OK;
}

// A WAV becomes a set with a single rate. The length is tested before each comparison, so short or
// empty input ends in DAP_ERR_FORMAT.
int readFilter (const uint8_t* data, size_t size, FilterSet& out)
{
    if (size > maxFileBytes)
        return DAP_ERR_TOO_LARGE;
    if (size >= sizeof filterMagic && std::memcmp (data, filterMagic, sizeof filterMagic) == 0)
        return readContainer (data, size, out);
    if (size >= 12 && std::memcmp (data, "RIFF", 4) == 0)
    {
        ImpulseResponse ir;
        const int result = readWav (data, size, ir);
        if (result != DAP_OK)
            return result;
        out.responses.clear();
        out.responses.push_back (std::move (ir));
        return DAP_OK;
    }
    return DAP_ERR_FORMAT;
}

int readFilterFile (const char* path, FilterSet& out)
{
    std::vector<uint8_t> bytes;
    const int result = readWhole (path, bytes);
    return result != DAP_OK ? result : readFilter (bytes.data(), bytes.size(), out);
}

int readWavFile (const char* path, ImpulseResponse& out)
{
    std::vector<uint8_t> bytes;
    const int result = readWhole (path, bytes);
    return result != DAP_OK ? result : readWav (bytes.data(), bytes.size(), out);
}

// Holds a set in memory to the limits readContainer enforces, and checks that taps matches the
// samples really there: encodeFilter writes the one into the table and the other into the body.
int checkFilterSet (const FilterSet& filter)
{
    const auto& rs = filter.responses;
    if (rs.empty() || rs.size() > DAP_MAX_RATES)
        return DAP_ERR_RATES;
    for (size_t i = 0; i < rs.size(); ++i)
    {
        const ImpulseResponse& ir = rs[i];
        if (ir.channels != 1 && ir.channels != 2)
            return DAP_ERR_CHANNELS;
        if (ir.channels != rs[0].channels)
            return DAP_ERR_CHANNELS;
        // A negative rate turns into a huge unsigned one and fails the range test.
        if (! rateInRange (uint32_t (ir.sampleRate)) || (i > 0 && ir.sampleRate <= rs[i - 1].sampleRate))
            return DAP_ERR_RATES;
        if (ir.taps < 1 || ir.taps > DAP_MAX_TAPS || ir.samples.size() != size_t (ir.taps) * size_t (ir.channels))
            return DAP_ERR_TAPS;
        if (! allFinite (ir.samples))
            return DAP_ERR_SAMPLES;
    }
    return DAP_OK;
}

// The first response's channel count is written for the whole set. An empty set still gives 20
// bytes, with 0 channels and 0 rates, which readContainer refuses.
std::vector<uint8_t> encodeFilter (const FilterSet& filter)
{
    const auto& rs = filter.responses;
    std::vector<uint8_t> out (filterMagic, filterMagic + sizeof filterMagic);
    put16 (out, filterVersion);
    put16 (out, rs.empty() ? 0u : uint32_t (rs[0].channels));
    put16 (out, uint32_t (rs.size()));
    put16 (out, 0);
    for (const auto& ir : rs)
    {
        put32 (out, uint32_t (ir.sampleRate));
        put32 (out, uint32_t (ir.taps));
    }
    for (const auto& ir : rs)
        for (float s : ir.samples)
        {
            uint32_t bits;
            std::memcpy (&bits, &s, sizeof bits);
            put32 (out, bits);
        }
    // Must come last, as it covers every byte put in so far.
    put32 (out, crc32 (out.data(), out.size()));
    return out;
}

// Writes a temporary file in the same directory, hence on the same file system, and renames it
// over path: readers find either the old content or the complete new one. On failure path keeps
// its old content and error says why.
bool writeFileAtomically (const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::string temp = path + ".XXXXXX";
    // Replaces the X's in place, so temp holds the real name for the rename or the unlink.
    const int fd = ::mkstemp (temp.data());
    if (fd < 0)
    {
        error = "cannot create a temporary file beside " + path + ": " + std::strerror (errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size())
    {
        const ssize_t n = ::write (fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the bytes; done moves on by that part and the loop sends
        // the rest.
        ok = n > 0;
        if (ok)
            done += size_t (n);
    }
    // mkstemp gives access to the owner only, hence the fchmod. The fsync precedes the rename so
    // that a crash cannot leave the new name on data that never reached the disk.
    ok = ok && ::fchmod (fd, 0644) == 0 && ::fsync (fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = (::close (fd) == 0) && ok;
    if (ok && ::rename (temp.c_str(), path.c_str()) == 0)
        return true;
    error = "cannot write " + path + ": " + std::strerror (errno);
    ::unlink (temp.c_str());
    return false;
}

// The reflected CRC-32 that zlib also computes, one table lookup per byte. The table is built on
// the first call; C++ makes that initialisation thread-safe.
uint32_t crc32 (const uint8_t* data, size_t size)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i)
        {
            // For entry 128, seven shifts bring c down to 1; the eighth drops that bit and leaves
            // 0xEDB88320.
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The no-realtime bit is cleared first, so a code that carries it is looked up by what remains.
// The texts are literals: callers must not free them.
const char* errorText (int code)
{
    switch (code & ~DAP_FLAG_NO_REALTIME)
    {
        case DAP_OK: return "no error";
        case DAP_ERR_ARGUMENT: return "invalid argument";
        case DAP_ERR_OPEN: return "the file could not be opened or read";
        case DAP_ERR_FORMAT: return "not a filter or WAV file this engine reads";
        case DAP_ERR_TRUNCATED: return "the file's size does not match its header";
        case DAP_ERR_CHECKSUM: return "the checksum does not match";
        case DAP_ERR_TAPS: return "an impulse response has no taps or too many";
        case DAP_ERR_SAMPLES: return "a tap is not a finite number";
        case DAP_ERR_RATES: return "a sample rate is missing, repeated, out of order or out of range";
        case DAP_ERR_CHANNELS: return "the channel count is not 1 or 2, or differs between rates";
        case DAP_ERR_TOO_LARGE: return "the file is too large";
        case DAP_ERR_NO_MEMORY: return "out of memory";
        case DAP_ERR_RATE_UNSUPPORTED: return "the filter has no impulse response for this sample rate";
        case DAP_ERR_NO_FILTER: return "no filter is loaded";
        case DAP_ERR_VERSION: return "interface version mismatch";
        case DAP_ERR_CONTEXT: return "not this library's context";
        default: return "unknown error";
    }
}

} // namespace dap
