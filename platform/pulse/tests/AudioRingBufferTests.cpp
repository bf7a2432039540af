/*
 * Checks the ring's counts and contents step by step on one thread, then with a producer and a
 * consumer running at once. Each transfer returns how many floats it handled, possibly fewer than
 * asked, and the tests build on those counts.
 */
#include "AudioRingBuffer.h"

#include <gtest/gtest.h>

#include <thread>

TEST (AudioRingBuffer, WrapsAroundAndRefusesWhatDoesNotFit)
{
    AudioRingBuffer ring;
    ring.allocate (6);
    ASSERT_EQ (ring.capacity(), 8u);

    float in[8] = { 1, 2, 3, 4, 5, 6, 7, 8 }, out[8] = {};
    EXPECT_EQ (ring.push (in, 6), 6u);
    EXPECT_EQ (ring.pop (out, 4), 4u);
    // 5 and 6 are still unread, so six of the eight places are free, and 7 and 8 are refused.
    EXPECT_EQ (ring.push (in, 8), 6u) << "only the free space is taken";
    EXPECT_EQ (ring.readable(), 8u);
    EXPECT_EQ (ring.skip (2), 2u);
    EXPECT_EQ (ring.pop (out, 8), 6u);
    const float expected[6] = { 1, 2, 3, 4, 5, 6 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (out[i], expected[i]);
    EXPECT_EQ (ring.pop (out, 1), 0u);
    EXPECT_EQ (ring.pushSilence (3), 3u);
    EXPECT_EQ (ring.pop (out, 3), 3u);
    EXPECT_EQ (out[0] + out[1] + out[2], 0.0f);
}

TEST (AudioRingBuffer, PeekCopiesAcrossTheWrapWithoutTaking)
{
    AudioRingBuffer ring;
    ring.allocate (8);
    float in[8] = { 1, 2, 3, 4, 5, 6, 7, 8 }, out[8] = {};
    ring.push (in, 6);
    ring.pop (out, 5);
    ring.push (in, 7);   // the ring now holds 6 1 2 3 4 5 6 7, wrapped

    // The last argument is an offset from the oldest float: skipping 6 1 2 3 leaves 4 5 6 to copy.
    EXPECT_EQ (ring.peek (out, 3, 4), 3u);
    EXPECT_EQ (out[0], 4.0f);
    EXPECT_EQ (out[2], 6.0f);
    EXPECT_EQ (ring.peek (out, 8, 6), 2u) << "only what is there";
    EXPECT_EQ (out[1], 7.0f);
    EXPECT_EQ (ring.peek (out, 1, 8), 0u);
    EXPECT_EQ (ring.readable(), 8u) << "nothing taken";
    EXPECT_EQ (ring.pop (out, 1), 1u);
    EXPECT_EQ (out[0], 6.0f);
}

TEST (AudioRingBuffer, ProducerAndConsumerThreadsKeepTheSequence)
{
    AudioRingBuffer ring;
    ring.allocate (1000);
    constexpr int total = 2000000;

    std::thread producer ([&]
    {
        float chunk[37];
        for (int next = 0; next < total;)
        {
            int n = std::min (37, total - next);
            for (int i = 0; i < n; ++i)
                chunk[i] = (float) ((next + i) % 65536);
            // Advances only by what was accepted; the next round builds the refused rest again
            // from the counter.
            next += (int) ring.push (chunk, (size_t) n);
        }
    });

    // A size other than the producer's 37 makes the chunks meet the wrap at changing places.
    float chunk[53];
    int expected = 0;
    bool inOrder = true;
    while (expected < total)
    {
        auto got = (int) ring.pop (chunk, 53);
        // Whole numbers below 65536 are exact as floats, so a plain comparison reveals a lost or
        // repeated one.
        for (int i = 0; i < got; ++i)
            inOrder &= chunk[i] == (float) ((expected + i) % 65536);
        expected += got;
    }
    producer.join();
    EXPECT_TRUE (inOrder);
}
