/*
 * Checks the hashing, Base64 and zlib helpers against published digests, the command line tools
 * sha1sum and base64, and zlib's own inflater, then checks how a job queue and a closing gate
 * behave between threads. For the tool comparisons, seeded bytes go to a temporary file, the tool
 * reads that file through a shell pipe, and its output must equal the helper's answer for the same
 * bytes in memory. The thread tests use atomic flags to bring the other thread to a known point
 * before they assert.
 */
#include <ActivityGate.h>
#include <Base64.h>
#include <Deflate.h>
#include <SerialExecutor.h>
#include <Sha1.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

using namespace velmor::remote;

namespace
{
std::string sha1Hex (const std::string& data)
{
    unsigned char digest[20];
    // Twenty digest bytes print as 40 hex digits; the 41st char is for the NUL at which the
    // conversion to std::string stops.
    char text[41];
    sha1::calc (data.data(), static_cast<int> (data.size()), digest);
    sha1::toHexString (digest, text);
    return text;
}

// Runs a shell command and returns its standard output.
std::string run (const std::string& command)
{
    std::string out;
    // If the pipe can't be opened the result is an empty string, so a caller has to tell that from
    // real output.
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        char buffer[4096];
        for (size_t n; (n = fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
            out.append (buffer, n);
        pclose (pipe);
    }
    return out;
}

// Writes data to a temporary file that lives as long as the object.
struct TempFile
{
    explicit TempFile (const std::string& data)
    {
        // mkstemp writes the chosen name over the X's, so this must be a writable array, and path
        // is taken only after the call.
        char name[] = "/tmp/velmor-bytes-XXXXXX";
        const int fd = mkstemp (name);
        path = name;
        if (fd >= 0)
        {
            [[maybe_unused]] auto written = write (fd, data.data(), data.size());
            close (fd);
        }
    }
    ~TempFile() { std::remove (path.c_str()); }
    std::string path;
};

std::string randomBytes (size_t n, unsigned seed)
{
    std::mt19937 engine (seed);
    std::string out (n, '\0');
    // A fixed seed gives the same bytes on each run, so a failing length can be repeated. Each
    // char keeps the low 8 bits of one draw.
    for (auto& c : out)
        c = static_cast<char> (engine());
    return out;
}
} // namespace

TEST (Sha1Test, MatchesTheStandardVectors)
{
    EXPECT_EQ (sha1Hex (""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ (sha1Hex ("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ (sha1Hex ("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
               "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ (sha1Hex (std::string (1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST (Sha1Test, MatchesSha1sumAcrossBlockBoundaries)
{
    // SHA-1 works on 64-byte blocks and appends one marker byte and an 8-byte length. 55 + 9 = 64
    // still fits one block, while 56 needs a second; 119 + 9 = 128 fills two, and 120 needs a
    // third.
    for (size_t length : { 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 70001u })
    {
        const auto data = randomBytes (length, static_cast<unsigned> (length));
        TempFile file (data);
        const auto reference = run ("sha1sum '" + file.path + "'").substr (0, 40);
        ASSERT_EQ (reference.size(), 40u) << "sha1sum did not run";
        EXPECT_EQ (sha1Hex (data), reference) << length << " bytes";
    }
}

TEST (Base64Test, MatchesTheBase64Tool)
{
    // The lengths cover each remainder modulo 3: 4096 leaves 1 and ends in two '=' signs, 10001
    // leaves 2 and ends in one, 57 leaves none. The -w0 option stops the tool from breaking its
    // output into lines.
    for (size_t length : { 0u, 1u, 2u, 3u, 4u, 5u, 57u, 4096u, 10001u })
    {
        const auto data = randomBytes (length, static_cast<unsigned> (length) + 17);
        TempFile file (data);
        EXPECT_EQ (base64Encode (data.data(), data.size()), run ("base64 -w0 '" + file.path + "'")) << length << " bytes";
    }
    EXPECT_EQ (base64Encode ("Man", 3), "TWFu");
}

TEST (DeflateTest, InflatesBackWithZlib)
{
    std::string text = "{\"library\":{\"tracks\":[";
    for (int i = 0; i < 2000; ++i)
        text += "{\"id\":\"" + std::to_string (i) + "\",\"name\":\"Track\"},";
    text += "{}]}";
    // The NUL is added as a one-char string because a literal would end at it. The text then
    // survives only if compressString goes by the size.
    text += std::string (1, '\0') + "bytes after a NUL travel too";

    const auto deflated = compressString (text);
    ASSERT_LT (deflated.size(), text.size());
    EXPECT_EQ (static_cast<unsigned char> (deflated[0]), 0x78) << "zlib header";

    std::string inflated (text.size(), '\0');
    // uncompress reads length as the room available and writes back the bytes produced, hence the
    // resize afterwards.
    uLongf length = inflated.size();
    ASSERT_EQ (uncompress (reinterpret_cast<Bytef*> (inflated.data()), &length,
                           reinterpret_cast<const Bytef*> (deflated.data()), deflated.size()),
               Z_OK);
    inflated.resize (length);
    EXPECT_EQ (inflated, text);

    const auto empty = compressString ("");
    EXPECT_FALSE (empty.empty()) << "an empty text still deflates to a zlib stream";
}

TEST (DeflateTest, OnlyAnswersLongerThanTheThresholdAreDeflated)
{
    const std::string json = "{\"library\":{\"tracks\":[" + std::string (300, ' ') + "]}}";
    // The text is 22 + 300 + 3 = 325 bytes. A threshold of 325 leaves it plain, since equal is not
    // longer; 324 deflates it.
    const auto n = static_cast<long long> (json.size());

    const auto plain = encodeStatusBody (json, n);
    EXPECT_FALSE (plain.deflated);
    EXPECT_EQ (plain.bytes, json);

    const auto packed = encodeStatusBody (json, n - 1);
    ASSERT_TRUE (packed.deflated);
    // The gain is the percentage saved, cut to a whole number: 40 bytes out of 325 would give 100
    // - 12.3, so 87.
    EXPECT_EQ (packed.gain, static_cast<int> (100.0f - float (packed.bytes.size()) * 100.0f / float (json.size())));
    EXPECT_GT (packed.gain, 50);

    std::string inflated (json.size(), '\0');
    uLongf length = inflated.size();
    ASSERT_EQ (uncompress (reinterpret_cast<Bytef*> (inflated.data()), &length,
                           reinterpret_cast<const Bytef*> (packed.bytes.data()), packed.bytes.size()), Z_OK);
    EXPECT_EQ (inflated.substr (0, length), json);
}

TEST (SerialExecutorTest, RunsJobsInOrderAndDropsTheRestOnStop)
{
    SerialExecutor executor (4);
    EXPECT_FALSE (executor.post ([] {})) << "not started";

    executor.start();
    std::vector<int> order;
    std::mutex orderMutex;
    std::atomic<bool> release { false };

    std::atomic<bool> started { false };
    // This job holds the worker until release is set. Waiting for started makes sure it has left
    // the queue, so the next four posts fill exactly the four places and the fifth is refused.
    executor.post ([&] { started = true; while (! release) std::this_thread::yield(); });
    while (! started)
        std::this_thread::yield();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (executor.post ([&, i] { std::lock_guard<std::mutex> l (orderMutex); order.push_back (i); }));
    EXPECT_FALSE (executor.post ([] {})) << "the queue is full";

    release = true;
    executor.post ([&] { throw std::runtime_error ("one failing job"); });
    std::atomic<bool> last { false };
    // The queue may still be full just after the release, so the post is repeated until a place is
    // free. Seeing last set shows that the worker is still running jobs.
    while (! executor.post ([&] { last = true; }))
        std::this_thread::yield();
    while (! last)
        std::this_thread::yield();
    executor.stop();

    std::lock_guard<std::mutex> l (orderMutex);
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_FALSE (executor.post ([] {}));
}

TEST (ActivityGateTest, ClosingWaitsForPassesAndRefusesNewOnes)
{
    ActivityGate gate;
    auto pass = gate.enter();
    ASSERT_TRUE (pass);

    std::atomic<bool> closed { false };
    std::thread closer ([&] { gate.closeAndWait(); closed = true; });
    // The gate reads as closed before closeAndWait returns, which tells this thread that closing
    // has begun while its own pass still holds the closer back.
    while (gate.isOpen())
        std::this_thread::yield();
    EXPECT_FALSE (gate.enter());
    EXPECT_FALSE (closed);

    // Assigning an empty pass gives the held one back. Without this the closer would keep waiting
    // and join would never return.
    pass = {};
    closer.join();
    EXPECT_TRUE (closed);
    gate.open();
    EXPECT_TRUE (gate.enter());
}
