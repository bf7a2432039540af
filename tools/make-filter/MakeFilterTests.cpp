/*
 * Tests makeFilter against fixture files: one test rebuilds a filter and compares it byte for byte
 * with the stored one, the other feeds it inputs it must refuse. Both write into a temporary
 * directory that is removed when the test's scope ends, also after a failed ASSERT.
 */
#include "FilterFile.h"
#include "MakeFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace
{

std::string fixture (const char* name)
{
    return std::string (VELMOR_SOURCE_DIR) + "/room_correction/engine/fixtures/" + name;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::vector<uint8_t> (std::istreambuf_iterator<char> (in), {});
}

struct TempDir
{
    TempDir()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable buffer; the string then
        // holds the real name.
        std::string pattern = "/tmp/make-filter-XXXXXX";
        path = ::mkdtemp (pattern.data()) ? pattern : std::string();
    }
    ~TempDir() { std::system (("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

} // namespace

TEST (MakeFilter, RebuildsTheCommittedRoomFilterFromItsWavFiles)
{
    TempDir dir;
    const std::string out = dir.path + "/room.filter";
    std::string message;
    // Given in either order, the responses are stored by ascending rate.
    ASSERT_TRUE (dap::makeFilter ({ fixture ("room-48000.wav"), fixture ("room-44100.wav") }, out, message)) << message;
    // The 44100 Hz response comes first although it was given second. Both last 0.15 s: 6615 /
    // 44100 and 7200 / 48000.
    EXPECT_EQ (message, out + ": 44100 Hz (6615 taps) 48000 Hz (7200 taps), stereo");
    EXPECT_EQ (readBytes (out), readBytes (fixture ("room.filter")));

    dap::ImpulseResponse wav;
    dap::FilterSet filter;
    ASSERT_EQ (dap::readWavFile (fixture ("room-48000.wav").c_str(), wav), DAP_OK);
    ASSERT_EQ (dap::readFilterFile (out.c_str(), filter), DAP_OK);
    // Exact equality: the samples must pass through the filter file unchanged.
    EXPECT_EQ (filter.find (48000)->samples, wav.samples);
}

TEST (MakeFilter, RefusesInputsThatDoNotFitTogether)
{
    TempDir dir;
    const std::string out = dir.path + "/out.filter";
    // Existing content that every refused call below must leave untouched.
    std::ofstream (out) << "keep me";
    const std::string wav48 = fixture ("room-48000.wav");

    struct Case { std::vector<std::string> inputs; const char* expected; };
    // The first three cases begin with a good file, so the refusal comes from the second input;
    // the last has no input at all.
    const Case cases[] = {
        { { wav48, wav48 }, "has the same sample rate (48000 Hz)" },
        { { wav48, dir.path + "/missing.wav" }, "could not be opened" },
        { { wav48, fixture ("room.filter") }, "not a filter or WAV file" },
        { {}, "give between 1 and 8" },
    };
    for (const Case& c : cases)
    {
        std::string message;
        EXPECT_FALSE (dap::makeFilter (c.inputs, out, message));
        EXPECT_NE (message.find (c.expected), std::string::npos) << message;
    }
    const std::vector<uint8_t> kept = readBytes (out);
    EXPECT_EQ (std::string (kept.begin(), kept.end()), "keep me");
}
