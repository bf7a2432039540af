/*
 * Drives the engine through its C interface and compares the output with an independent result: a
 * slow direct convolution, the taps themselves, a delayed copy of the input or the input
 * unchanged. Tests that start from one loaded filter use Loaded, which sets the rate and then
 * loads. A change made before the first audio takes effect at once, but a later one is crossfaded,
 * so the tests call settle before they compare samples after it. Where the result must be exact
 * the comparison is by bits or by equality; where rounding is expected it has a tolerance.
 */
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace dap;
using namespace dap::test;

namespace
{

// Double-precision direct convolution of one interleaved channel at one output frame.
double directOutput (const std::vector<float>& input, const ImpulseResponse& ir, int channel, int frame)
{
    // A mono response serves both sides: for channel 1 of a one-channel filter the index is cut
    // back to 0.
    const float* h = ir.channel (std::min (channel, ir.channels - 1));
    double sum = 0.0;
    // Stopping at k == frame treats the input before the stream as silence; at frame 2 only taps
    // 0, 1 and 2 contribute.
    for (int k = 0; k < ir.taps && k <= frame; ++k)
        sum += double (h[k]) * double (input[size_t (2 * (frame - k) + channel)]);
    return sum;
}

// dir is declared before engine, so the engine is destroyed first and the directory after it.
struct Loaded
{
    TempDir dir;
    Engine engine;

    Loaded (std::vector<ImpulseResponse> responses, int rate)
    {
        // With the rate set first, the load already finds the response to use. The checks are
        // EXPECT because a fatal gtest assertion cannot be used in a constructor.
        EXPECT_EQ (dap_setSamplerate (engine, rate), DAP_OK);
        EXPECT_EQ (dap_loadFilterFromFile (engine, dir.write ("test.filter", encode (std::move (responses))).c_str()), DAP_OK);
    }
};

std::string fixture (const char* name)
{
    return std::string (VELMOR_SOURCE_DIR) + "/room_correction/engine/fixtures/" + name;
}

} // namespace

TEST (Engine, MatchesDirectConvolutionInDoublePrecision)
{
    // Long enough to reach every partition level, the worker-computed ones included.
    for (int channels : { 1, 2 })
    {
        const ImpulseResponse ir = noiseResponse (48000, channels, 20000, 7u + unsigned (channels));
        Loaded loaded ({ ir }, 48000);
        const std::vector<float> input = noise (2 * 45000, 3);
        const std::vector<float> output = loaded.engine.run (input, 256);

        double peak = 0.0, worst = 0.0;
        // A direct sum costs up to 20000 products per output, so after the first 2100 frames only
        // each 17th is checked, 4624 frames in all. 17 shares no factor with a power of two, so
        // the checks do not keep hitting the same position within a block.
        for (int frame = 0; frame < 45000; frame += (frame < 2100 ? 1 : 17))
            for (int c = 0; c < 2; ++c)
            {
                const double expected = directOutput (input, ir, c, frame);
                peak = std::max (peak, std::abs (expected));
                worst = std::max (worst, std::abs (expected - double (output[size_t (2 * frame + c)])));
            }
        // The bound is relative to the loudest expected sample: 1e-5 of the peak is 100 dB below
        // it.
        EXPECT_LT (worst, 1e-5 * peak) << channels << " channel filter";
    }
}

TEST (Engine, ImpulseGivesTheTapsBackAtDelayZero)
{
    FilterSet room;
    ASSERT_EQ (readFilterFile (fixture ("room.filter").c_str(), room), DAP_OK);
    const ImpulseResponse& ir = *room.find (48000);

    Engine engine;
    ASSERT_EQ (dap_setSamplerate (engine, 48000), DAP_OK);
    ASSERT_EQ (dap_loadFilterFromFile (engine, fixture ("room.filter").c_str()), DAP_OK);

    // The extra 3000 frames show that the output returns to silence after the last tap.
    const int frames = ir.taps + 3000;
    std::vector<float> input (2 * size_t (frames), 0.0f);
    input[0] = input[1] = 1.0f;
    const std::vector<float> output = engine.run (input, 480);

    for (int c = 0; c < 2; ++c)
    {
        // Frame 0 must hold the first tap exactly, which any added latency would break; the loop
        // below allows a small rounding error.
        EXPECT_EQ (output[size_t (c)], ir.channel (c)[0]);
        for (int i = 0; i < frames; ++i)
        {
            const float expected = i < ir.taps ? ir.channel (c)[i] : 0.0f;
            ASSERT_NEAR (output[size_t (2 * i + c)], expected, 2e-6f) << "channel " << c << " frame " << i;
        }
    }
}

TEST (Engine, AnyBlockSizeGivesIdenticalOutput)
{
    Loaded loaded ({ noiseResponse (48000, 2, 20000, 11) }, 48000);
    const std::vector<float> input = noise (2 * 40000, 5);
    const std::vector<float> reference = loaded.engine.run (input, 256);
    // None of 7, 511 and 8192 divides 40000, so those runs also end with a shorter block: 40000 =
    // 5714 * 7 + 2.
    for (int block : { 1, 7, 511, 8192 })
    {
        // Each size gets a new engine, since one that has already run carries the history of its
        // earlier input.
        Loaded fresh ({ noiseResponse (48000, 2, 20000, 11) }, 48000);
        const std::vector<float> output = fresh.engine.run (input, block);
        // memcmp compares bits, so even 0.0 against -0.0 would count as a difference.
        EXPECT_EQ (std::memcmp (output.data(), reference.data(), output.size() * sizeof (float)), 0) << "block " << block;
    }
}

TEST (Engine, WorkerResultsEqualTheAudioThreadsOwn)
{
    // Paced like a live stream, the workers deliver in time; run flat out, the audio thread
    // computes late results itself. Both must give the same samples.
    Loaded loaded ({ noiseResponse (48000, 2, 20000, 13) }, 48000);
    const std::vector<float> input = noise (2 * 1024 * 48, 9);
    const std::vector<float> fast = loaded.engine.run (input, 1024);

    Loaded fresh ({ noiseResponse (48000, 2, 20000, 13) }, 48000);
    std::vector<float> paced (input.size());
    // at counts floats, not frames: 2048 floats are one block of 1024 stereo frames.
    for (size_t at = 0; at < input.size(); at += 2048)
    {
        ASSERT_EQ (dap_process (fresh.engine, input.data() + at, paced.data() + at, 1024, 2), DAP_OK);
        // A block lasts about 21 ms at 48 kHz, so even with this pause the stream runs faster than
        // live, yet the workers get time between calls.
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
    }
    EXPECT_EQ (std::memcmp (fast.data(), paced.data(), fast.size() * sizeof (float)), 0);
}

TEST (Engine, SelectsTheImpulseResponseForTheSampleRate)
{
    Loaded loaded ({ delayResponse (44100, 3), delayResponse (48000, 5) }, 48000);
    const std::vector<float> input = noise (2 * 1000, 1);

    // Filled with -1 so that the 0 expected after the last rate must have been written by the
    // call.
    int rates[8] = { -1, -1, -1, -1, -1, -1, -1, -1 };
    EXPECT_EQ (dap_getFilterSamplerates (loaded.engine, rates, 8), DAP_OK);
    EXPECT_EQ (rates[0], 44100);
    EXPECT_EQ (rates[1], 48000);
    EXPECT_EQ (rates[2], 0);

    for (auto [rate, delay] : { std::pair { 48000, 5 }, std::pair { 44100, 3 } })
    {
        ASSERT_EQ (dap_setSamplerate (loaded.engine, rate), DAP_OK);
        settle (loaded.engine);
        const std::vector<float> output = loaded.engine.run (input, 100);
        // At 48000 Hz the delay is 5, so frame 5 must equal input frame 0. The zeros expected
        // before it need a silent history when run starts.
        for (int i = 0; i < 1000; ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (output[size_t (2 * i + c)], i < delay ? 0.0f : input[size_t (2 * (i - delay) + c)]) << rate;
    }

    // The refused rate still becomes the current one: the next call reports it as unsupported too,
    // and the audio then passes unchanged.
    EXPECT_EQ (dap_setSamplerate (loaded.engine, 96000), DAP_ERR_RATE_UNSUPPORTED);
    EXPECT_EQ (dap_getFilterSamplerates (loaded.engine, rates, 8), DAP_ERR_RATE_UNSUPPORTED);
    settle (loaded.engine);
    EXPECT_EQ (loaded.engine.run (input, 100), input);
}

TEST (Engine, DisabledIsBitExactPassThrough)
{
    Loaded loaded ({ noiseResponse (48000, 2, 5000, 3) }, 48000);
    std::vector<float> input = noise (2 * 4000, 2);
    // Comparing with == would accept 0.0 here, so the test compares bytes.
    input[10] = -0.0f;
    input[11] = 1e-42f;  // a denormal, untouched too
    // No audio has been processed yet, so the switch is immediate and the first frame can already
    // be compared.
    ASSERT_EQ (dap_enable (loaded.engine, 0), DAP_OK);

    const std::vector<float> copied = loaded.engine.run (input, 333);
    EXPECT_EQ (std::memcmp (copied.data(), input.data(), input.size() * sizeof (float)), 0);

    std::vector<float> inPlace = input;
    ASSERT_EQ (dap_process (loaded.engine, inPlace.data(), inPlace.data(), 4000, 2), DAP_OK);
    EXPECT_EQ (std::memcmp (inPlace.data(), input.data(), input.size() * sizeof (float)), 0);
}

TEST (Engine, FailedLoadLeavesPassThrough)
{
    Loaded loaded ({ delayResponse (48000, 4) }, 48000);
    const std::vector<float> input = noise (2 * 500, 4);
    // Shows that the filter is audible first; otherwise the equality after the failed load would
    // prove nothing.
    ASSERT_NE (loaded.engine.run (input, 64), input);

    EXPECT_EQ (dap_loadFilterFromFile (loaded.engine, (loaded.dir.path + "/missing.filter").c_str()), DAP_ERR_OPEN);
    settle (loaded.engine);
    EXPECT_EQ (loaded.engine.run (input, 64), input);
    int rates[8];
    EXPECT_EQ (dap_getFilterSamplerates (loaded.engine, rates, 8), DAP_ERR_NO_FILTER);
    EXPECT_EQ (rates[0], 0);
}

TEST (Engine, LoadsWhileAnotherThreadProcesses)
{
    TempDir dir;
    const std::string shortDelay = dir.write ("a.filter", encode ({ delayResponse (48000, 2) }));
    const std::string longFilter = dir.write ("b.filter", encode ({ noiseResponse (48000, 2, 12000, 5) }));
    Engine engine;
    ASSERT_EQ (dap_setSamplerate (engine, 48000), DAP_OK);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        std::vector<float> buffer = noise (2 * 256, 8);
        while (! stop.load())
        {
            dap_process (engine, buffer.data(), buffer.data(), 256, 2);
            // The buffer is filtered in place, so each output is the next input. Halving and
            // clamping keep this loop from growing without bound under a filter with gain.
            for (float& s : buffer)
                s = std::clamp (s * 0.5f, -1.0f, 1.0f);
            blocks.fetch_add (1);
        }
    });
    // Even passes load the long filter and odd ones the short delay, and each third pass disables
    // the engine. Both files hold only 48000 Hz, so passes 0, 10 and 20 select a rate without a
    // response while 5 and 15 go back; loading still succeeds in between.
    for (int i = 0; i < 24; ++i)
    {
        EXPECT_EQ (dap_loadFilterFromFile (engine, (i % 2 ? shortDelay : longFilter).c_str()), DAP_OK);
        dap_enable (engine, i % 3 != 0);
        if (i % 5 == 0)
            EXPECT_EQ (dap_setSamplerate (engine, i % 2 ? 48000 : 44100), i % 2 ? DAP_OK : DAP_ERR_RATE_UNSUPPORTED);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // Pass 20 left the rate at 44100, so rate, filter and enabling are all set again to reach a
    // known end state.
    ASSERT_EQ (dap_setSamplerate (engine, 48000), DAP_OK);
    ASSERT_EQ (dap_loadFilterFromFile (engine, shortDelay.c_str()), DAP_OK);
    ASSERT_EQ (dap_enable (engine, 1), DAP_OK);
    const int seen = blocks.load();
    // Waits for further blocks so that the audio thread meets the last changes while it is still
    // running.
    while (blocks.load() < seen + 4)
        std::this_thread::yield();
    stop.store (true);
    // The thread must have ended before this one calls dap_process through run, as only one thread
    // at a time may process audio.
    audio.join();
    settle (engine);

    // The last filter is in place: two frames of delay.
    const std::vector<float> input = noise (2 * 300, 6);
    const std::vector<float> output = engine.run (input, 300);
    // The first two frames come from the history before this run, so the comparison starts at
    // frame 2.
    for (int i = 2; i < 300; ++i)
        ASSERT_EQ (output[size_t (2 * i)], input[size_t (2 * (i - 2))]);
}

TEST (Engine, CreateChecksItsArguments)
{
    // Starts as a non-null value, so the null seen below proves that the failed call wrote it.
    dap_handle handle = reinterpret_cast<dap_handle> (1);
    EXPECT_EQ (dap_create (&handle, dap_getContext(), 8, 4096, 4, 5), DAP_ERR_VERSION);
    EXPECT_EQ (handle, nullptr);
    EXPECT_EQ (dap_create (&handle, nullptr, 8, 4096, 5, 5), DAP_ERR_CONTEXT);
    int notAContext = 0;
    EXPECT_EQ (dap_create (&handle, reinterpret_cast<const dap_context*> (&notAContext), 8, 4096, 5, 5), DAP_ERR_CONTEXT);
    EXPECT_EQ (dap_create (&handle, dap_getContext(), 8, 3000, 5, 5), DAP_ERR_ARGUMENT);
    EXPECT_EQ (dap_create (nullptr, dap_getContext(), 8, 4096, 5, 5), DAP_ERR_ARGUMENT);

    const int created = dap_create (&handle, dap_getContext(), 8, 4096, 5, 5);
    // Whether real-time priority is granted depends on the machine, so both results count as
    // success.
    EXPECT_TRUE (created == DAP_OK || created == DAP_FLAG_NO_REALTIME);
    EXPECT_NE (handle, nullptr);

    std::vector<float> mono = noise (100, 1), copy = mono;
    // An unsupported channel count returns an error, yet the audio must still come through
    // unchanged.
    EXPECT_EQ (dap_process (handle, mono.data(), mono.data(), 100, 1), DAP_ERR_CHANNELS);
    EXPECT_EQ (mono, copy);
    EXPECT_EQ (dap_process (handle, nullptr, mono.data(), 100, 2), DAP_ERR_ARGUMENT);
    EXPECT_EQ (dap_setSamplerate (handle, 0), DAP_ERR_ARGUMENT);
    dap_destroy (handle);

    void* block = dap_malloc (65536, 16);
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (block) % 16, 0u);
    dap_free (block);
    EXPECT_EQ (dap_malloc (0, 16), nullptr);
    EXPECT_EQ (dap_malloc (64, 3), nullptr);
}
