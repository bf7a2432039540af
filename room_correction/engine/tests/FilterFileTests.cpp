/*
 * Builds filter and WAV files byte by byte and checks that the readers return the expected samples
 * or the expected error code. The helpers produce well-formed files by default, and a case then
 * spoils one property, with the checksum recomputed unless the checksum itself is under test, so
 * that the code returned belongs to that property. Malformed files go both to readFilter in memory
 * and through a file into an engine, which must agree. Further tests cover a round trip through
 * encodeFilter, a comparison with sox as a second decoder and the size limit stated in FORMAT.md.
 */
#include "TestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <limits>

using namespace dap;
using namespace dap::test;

namespace
{

// Writes the low byte first over four bytes that must already exist: 48000 is 0xBB80 and becomes
// 80 BB 00 00.
void put32 (std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t (i)] = uint8_t (v >> (8 * i));
}

// Keeps only the low 16 bits of v; the rest is dropped without notice.
void put16 (std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t (v);
    b[at + 1] = uint8_t (v >> 8);
}

// The last four bytes are the checksum's place: they are left out of the sum and then overwritten,
// so b must be at least four bytes long.
std::vector<uint8_t> withChecksum (std::vector<uint8_t> b)
{
    put32 (b, b.size() - 4, crc32 (b.data(), b.size() - 4));
    return b;
}

// A valid two-rate stereo filter: 44100 Hz with 3 taps, 48000 Hz with 4 taps.
std::vector<uint8_t> validFilter()
{
    // Samples are planar, so at 44100 Hz the first three values are the left taps and the next
    // three the right. The file takes 16 header bytes, 2 * 8 for the rate entries, 14 * 4 for the
    // taps and 4 for the checksum, 92 in all.
    return encode ({ makeResponse (44100, 2, { 1, 0.5f, 0.25f, -1, -0.5f, -0.25f }),
                     makeResponse (48000, 2, { 1, 0, 0, 0.5f, 0, 0, 0, -0.5f }) });
}

// Builds a container whose samples are all zero. dataFloats is independent of the taps in the
// entries, so a case can claim a huge response without the memory for it.
std::vector<uint8_t> header (uint32_t channels, std::vector<std::pair<uint32_t, uint32_t>> entries, size_t dataFloats)
{
    std::vector<uint8_t> b { 'D', 'A', 'P', 'F', 'I', 'L', 'T', 'R', 1, 0, 0, 0, 0, 0, 0, 0 };
    put16 (b, 10, channels);
    put16 (b, 12, uint32_t (entries.size()));
    for (auto [rate, taps] : entries)
    {
        b.resize (b.size() + 8);
        put32 (b, b.size() - 8, rate);
        put32 (b, b.size() - 4, taps);
    }
    // Adds the zero samples and four more bytes, which withChecksum then fills.
    b.resize (b.size() + 4 * dataFloats + 4);
    return withChecksum (b);
}

// The cases fill this struct by position, so a change in the order of the fields changes what they
// mean.
struct WavSpec
{
    int tag = 1;
    int bits = 16;
    int channels = 2;
    uint32_t rate = 48000;
    std::vector<uint8_t> samples;
    bool dataFirst = false;
    bool extensible = false;
    // Added to the data chunk's declared size only, so the header can promise bytes that do not
    // follow.
    uint32_t dataSizeExtra = 0;
};

std::vector<uint8_t> wav (const WavSpec& spec)
{
    // A plain format chunk has 16 bytes. The extensible form has 40, with the real format tag
    // moved into the GUID at offset 24.
    std::vector<uint8_t> fmt (spec.extensible ? 40 : 16, 0);
    // Bytes per frame: two channels of 16 bits give 4.
    const int blockAlign = spec.channels * spec.bits / 8;
    put16 (fmt, 0, spec.extensible ? 0xFFFE : uint32_t (spec.tag));
    put16 (fmt, 2, uint32_t (spec.channels));
    put32 (fmt, 4, spec.rate);
    put32 (fmt, 8, spec.rate * uint32_t (blockAlign));
    put16 (fmt, 12, uint32_t (blockAlign));
    put16 (fmt, 14, uint32_t (spec.bits));
    if (spec.extensible)
    {
        const uint8_t guid[16] = { uint8_t (spec.tag), 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
        // The extension's length: 40 bytes less the 16 basic ones and this 2-byte field leave 22.
        put16 (fmt, 16, 22);
        put16 (fmt, 18, uint32_t (spec.bits));
        std::memcpy (fmt.data() + 24, guid, 16);
    }
    const auto chunk = [] (const char* id, const std::vector<uint8_t>& body, uint32_t extra = 0) {
        std::vector<uint8_t> c (id, id + 4);
        c.resize (8);
        // The declared size leaves out both the header and the pad byte, as RIFF requires; a body
        // of 3 bytes declares 3 but takes 4.
        put32 (c, 4, uint32_t (body.size()) + extra);
        c.insert (c.end(), body.begin(), body.end());
        if (body.size() % 2)
            c.push_back (0);
        return c;
    };
    std::vector<uint8_t> out { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' };
    // Comes before the other chunks, so a reader must skip an unknown one. If it ignored the pad
    // byte, it would look for the next id one byte too early.
    const auto junk = chunk ("LIST", { 'a', 'b', 'c' });  // odd size: a pad byte follows
    const auto f = chunk ("fmt ", fmt);
    const auto d = chunk ("data", spec.samples, spec.dataSizeExtra);
    out.insert (out.end(), junk.begin(), junk.end());
    for (const auto* part : spec.dataFirst ? std::initializer_list<const std::vector<uint8_t>*> { &d, &f }
                                           : std::initializer_list<const std::vector<uint8_t>*> { &f, &d })
        out.insert (out.end(), part->begin(), part->end());
    // The RIFF size does not count the id and the size field themselves, hence the 8.
    put32 (out, 4, uint32_t (out.size() - 8));
    return out;
}

// Copies the floats in the machine's own byte order, which matches WAV only on a little-endian
// host.
std::vector<uint8_t> floats (std::initializer_list<float> values)
{
    std::vector<uint8_t> b;
    for (float v : values)
    {
        uint8_t bytes[4];
        std::memcpy (bytes, &v, 4);
        b.insert (b.end(), bytes, bytes + 4);
    }
    return b;
}

} // namespace

TEST (FilterFile, EveryMalformedFileIsRefusedWithItsCode)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<uint8_t> valid = validFilter();
    // 16 header bytes and two 8-byte rate entries put the first tap at offset 32.
    const size_t firstSample = 16 + 2 * 8;
    // Changes a copy of the valid file. Without a new checksum, any edit could be refused for the
    // checksum instead of the rule being tested.
    const auto patched = [&] (std::function<void (std::vector<uint8_t>&)> change, bool fixChecksum = true) {
        std::vector<uint8_t> b = valid;
        change (b);
        return fixChecksum ? withChecksum (b) : b;
    };

    struct Case { const char* name; std::vector<uint8_t> bytes; int code; };
    // Several cases also fix the order of the checks. A file cut by 9 bytes has lost its checksum
    // but must report truncation, and nine rates without nine entries must report the rates, not
    // the length. Offset 24 is the second entry's rate, where 44100 makes a duplicate and 32000 a
    // descending list. The WAV with a partial frame has 6 data bytes where a frame takes 4, and
    // the one running past the end declares 4 bytes but holds 2.
    const Case cases[] = {
        { "valid", valid, DAP_OK },
        { "empty", {}, DAP_ERR_FORMAT },
        { "truncated", std::vector<uint8_t> (valid.begin(), valid.end() - 9), DAP_ERR_TRUNCATED },
        { "header only", std::vector<uint8_t> (valid.begin(), valid.begin() + 16), DAP_ERR_TRUNCATED },
        { "trailing byte", patched ([] (auto& b) { b.insert (b.end() - 4, 0); }), DAP_ERR_TRUNCATED },
        { "wrong magic", patched ([] (auto& b) { b[3] = 'X'; }), DAP_ERR_FORMAT },
        { "version 2", patched ([] (auto& b) { b[8] = 2; }), DAP_ERR_FORMAT },
        { "reserved field set", patched ([] (auto& b) { b[14] = 1; }), DAP_ERR_FORMAT },
        { "bad checksum", patched ([&] (auto& b) { b[firstSample + 1] ^= 0x40; }, false), DAP_ERR_CHECKSUM },
        { "three channels", patched ([] (auto& b) { b[10] = 3; }), DAP_ERR_CHANNELS },
        { "no channels", patched ([] (auto& b) { b[10] = 0; }), DAP_ERR_CHANNELS },
        { "no rates", header (2, {}, 0), DAP_ERR_RATES },
        { "nine rates", patched ([] (auto& b) { b[12] = 9; }), DAP_ERR_RATES },
        { "duplicate rates", patched ([] (auto& b) { put32 (b, 24, 44100); }), DAP_ERR_RATES },
        { "descending rates", patched ([] (auto& b) { put32 (b, 24, 32000); }), DAP_ERR_RATES },
        { "rate zero", patched ([] (auto& b) { put32 (b, 16, 0); }), DAP_ERR_RATES },
        { "rate too high", header (1, { { 800000, 1 } }, 1), DAP_ERR_RATES },
        { "zero taps", header (1, { { 48000, 0 } }, 0), DAP_ERR_TAPS },
        { "huge taps", header (1, { { 48000, 0xFFFFFFFFu } }, 0), DAP_ERR_TAPS },
        { "one tap too many", header (1, { { 48000, DAP_MAX_TAPS + 1 } }, 0), DAP_ERR_TAPS },
        { "NaN tap", patched ([&] (auto& b) { std::memcpy (b.data() + firstSample + 8, &nan, 4); }), DAP_ERR_SAMPLES },
        { "infinite tap", patched ([&] (auto& b) { std::memcpy (b.data() + b.size() - 8, &inf, 4); }), DAP_ERR_SAMPLES },
        { "not a filter", { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!' }, DAP_ERR_FORMAT },
        { "too large", std::vector<uint8_t> (maxFileBytes + 1, 0), DAP_ERR_TOO_LARGE },
        { "wav: 8 bits", wav ({ 1, 8, 2, 48000, { 1, 2 } }), DAP_ERR_FORMAT },
        { "wav: 64-bit float", wav ({ 3, 64, 1, 48000, std::vector<uint8_t> (8, 0) }), DAP_ERR_FORMAT },
        { "wav: three channels", wav ({ 1, 16, 3, 48000, std::vector<uint8_t> (6, 0) }), DAP_ERR_CHANNELS },
        { "wav: rate too low", wav ({ 1, 16, 1, 4000, { 0, 0 } }), DAP_ERR_RATES },
        { "wav: data before format", wav ({ 1, 16, 1, 48000, { 0, 0 }, true }), DAP_ERR_FORMAT },
        { "wav: data runs past the end", wav ({ 1, 16, 1, 48000, { 0, 0 }, false, false, 2 }), DAP_ERR_TRUNCATED },
        { "wav: partial frame", wav ({ 1, 16, 2, 48000, { 0, 0, 0, 0, 0, 0 } }), DAP_ERR_TRUNCATED },
        { "wav: no frames", wav ({ 1, 16, 2, 48000, {} }), DAP_ERR_TAPS },
        { "wav: NaN sample", wav ({ 3, 32, 1, 48000, floats ({ 0.5f, nan }) }), DAP_ERR_SAMPLES },
        { "wav: no RIFF", std::vector<uint8_t> { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' ' }, DAP_ERR_FORMAT },
    };

    TempDir dir;
    // One engine takes all the cases in turn, so a refused file must not spoil the load that
    // follows it.
    Engine engine;
    ASSERT_EQ (dap_setSamplerate (engine, 48000), DAP_OK);
    for (const Case& c : cases)
    {
        // A new set for each case, so nothing read from an earlier file can remain in it.
        FilterSet parsed;
        EXPECT_EQ (readFilter (c.bytes.data(), c.bytes.size(), parsed), c.code) << c.name;
        EXPECT_EQ (dap_loadFilterFromFile (engine, dir.write ("case.filter", c.bytes).c_str()), c.code) << c.name;
    }
}

TEST (FilterFile, WavImpulseResponsesOfEveryEncodingRead)
{
    struct Case { const char* name; WavSpec spec; std::vector<float> planar; };
    // Integers are scaled by their full range: bytes 00 40 are 0x4000, and 16384 / 32768 = 0.5. In
    // 24 bits, 00 00 C0 is negative and gives -0.5. The stereo file stores left and right in turn,
    // while the expected list has all left samples first: -1 and 32767/32768, then 0.5 and 0.
    const Case cases[] = {
        { "16-bit stereo", { 1, 16, 2, 44100, { 0x00, 0x80, 0x00, 0x40, 0xFF, 0x7F, 0x00, 0x00 } }, { -1.0f, 32767.0f / 32768.0f, 0.5f, 0.0f } },
        { "24-bit mono", { 1, 24, 1, 48000, { 0x00, 0x00, 0x40, 0x00, 0x00, 0xC0 } }, { 0.5f, -0.5f } },
        { "32-bit PCM mono", { 1, 32, 1, 96000, { 0, 0, 0, 0xC0 } }, { -0.5f } },
        { "float stereo", { 3, 32, 2, 48000, floats ({ 0.25f, -0.75f }) }, { 0.25f, -0.75f } },
        { "extensible float mono", { 3, 32, 1, 48000, floats ({ 0.125f }), false, true }, { 0.125f } },
        { "extensible 24-bit", { 1, 24, 1, 48000, { 0x00, 0x00, 0x20 }, false, true }, { 0.25f } },
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> bytes = wav (c.spec);
        FilterSet parsed;
        // Goes through readFilter rather than readWav, so telling a WAV from a container by its
        // first bytes is tested as well.
        ASSERT_EQ (readFilter (bytes.data(), bytes.size(), parsed), DAP_OK) << c.name;
        ASSERT_EQ (parsed.responses.size(), 1u);
        const ImpulseResponse& ir = parsed.responses[0];
        EXPECT_EQ (ir.sampleRate, int (c.spec.rate)) << c.name;
        EXPECT_EQ (ir.channels, c.spec.channels) << c.name;
        // Exact equality is fair, because each of these values fits a float without rounding.
        EXPECT_EQ (ir.samples, c.planar) << c.name;
    }
}

TEST (FilterFile, EncodedFiltersReadBackUnchanged)
{
    FilterSet set;
    // Ascending rates and one channel count throughout, as a FilterSet requires.
    set.responses = { noiseResponse (44100, 1, 300, 1), noiseResponse (88200, 1, 600, 2) };
    ASSERT_EQ (checkFilterSet (set), DAP_OK);
    const std::vector<uint8_t> bytes = encodeFilter (set);
    FilterSet back;
    ASSERT_EQ (readFilter (bytes.data(), bytes.size(), back), DAP_OK);
    ASSERT_EQ (back.responses.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (back.responses[i].sampleRate, set.responses[i].sampleRate);
        // Compared without a tolerance: the taps are stored as 32-bit floats, so nothing may be
        // rounded on the way.
        EXPECT_EQ (back.responses[i].samples, set.responses[i].samples);
    }
    // Known CRC-32 check value, the same as zlib's and cksum -o 3's.
    const char* check = "123456789";
    EXPECT_EQ (crc32 (reinterpret_cast<const uint8_t*> (check), 9), 0xCBF43926u);
}

TEST (FilterFile, WavSamplesAgreeWithSox)
{
    // sox decodes the same files independently.
    if (std::system ("command -v sox > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    for (const char* name : { "room-44100.wav", "room-48000.wav" })
    {
        const std::string source = std::string (VELMOR_SOURCE_DIR) + "/room_correction/engine/fixtures/" + name;
        const std::string raw = dir.path + "/out.f32";
        // The output is raw floats without a header, so it can be read straight into a vector. The
        // quotes keep paths with spaces whole in the shell.
        ASSERT_EQ (std::system (("sox '" + source + "' -t f32 -e floating-point '" + raw + "'").c_str()), 0);
        std::FILE* f = std::fopen (raw.c_str(), "rb");
        ASSERT_NE (f, nullptr);
        std::vector<float> interleaved (1 << 16);
        // Shrinks the buffer to the number of floats read. It has room for 65536, or 32768 stereo
        // frames, and a longer fixture would fail the size comparison below.
        interleaved.resize (std::fread (interleaved.data(), sizeof (float), interleaved.size(), f));
        std::fclose (f);

        ImpulseResponse ir;
        ASSERT_EQ (readWavFile (source.c_str(), ir), DAP_OK);
        // Must hold before the loop, which indexes both arrays by the response's length.
        ASSERT_EQ (interleaved.size(), ir.samples.size()) << name;
        for (int i = 0; i < ir.taps; ++i)
            for (int c = 0; c < 2; ++c)
                if (ir.sampleRate == 48000)  // 24-bit PCM: both decode exactly
                    ASSERT_EQ (ir.channel (c)[i], interleaved[size_t (2 * i + c)]) << name << " frame " << i;
                else  // 32-bit float: sox passes it through 32-bit integers
                    ASSERT_NEAR (ir.channel (c)[i], interleaved[size_t (2 * i + c)], 2e-7f) << name << " frame " << i;
    }
}

TEST (FilterFile, TheDocumentedSizeLimitIsTheReadersOwn)
{
    std::ifstream doc (std::string (VELMOR_SOURCE_DIR) + "/room_correction/engine/FORMAT.md");
    const std::string text ((std::istreambuf_iterator<char> (doc)), std::istreambuf_iterator<char>());
    std::smatch match;
    // Depends on this exact sentence in FORMAT.md, with the number in plain digits; rewording it
    // there fails the test.
    ASSERT_TRUE (std::regex_search (text, match, std::regex ("No file \\(of either kind\\) is larger than ([0-9]+) bytes")));
    const size_t documented = std::stoul (match[1].str());
    EXPECT_EQ (documented, maxFileBytes);

    // At the limit the size is not what refuses a file; one byte more is.
    std::vector<uint8_t> bytes (documented + 1, 0);
    FilterSet out;
    // Zeros are no valid filter, so this call is refused too; the check is only that the reason is
    // not the size.
    EXPECT_NE (readFilter (bytes.data(), documented, out), DAP_ERR_TOO_LARGE);
    EXPECT_EQ (readFilter (bytes.data(), documented + 1, out), DAP_ERR_TOO_LARGE);
}
