#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

// Single-producer, single-consumer ring of interleaved samples. Storage is allocated by
// allocate() only; push, pop and skip are wait-free and never allocate, so either side
// may run on an audio thread.
class AudioRingBuffer
{
public:
    // Capacity is rounded up to a power of two samples. Not while the ring is in use.
    void allocate (size_t minimumCapacity)
    {
        size_t capacity = 1;
        while (capacity < minimumCapacity)
            capacity <<= 1;

        storage.assign (capacity, 0.0f);
        mask = capacity - 1;
        reset();
    }

    // Not while either side is running.
    void reset() noexcept
    {
        readPosition.store (0, std::memory_order_relaxed);
        writePosition.store (0, std::memory_order_release);
    }

    size_t capacity() const noexcept { return storage.size(); }

    size_t readable() const noexcept
    {
        return writePosition.load (std::memory_order_acquire) - readPosition.load (std::memory_order_acquire);
    }

    size_t writable() const noexcept { return capacity() - readable(); }

    // Producer. Answers the number of samples taken; the rest does not fit.
    size_t push (const float* source, size_t count) noexcept
    {
        return write (source, count);
    }

    size_t pushSilence (size_t count) noexcept
    {
        return write (nullptr, count);
    }

    // Consumer. Answers the number of samples given.
    size_t pop (float* destination, size_t count) noexcept
    {
        auto read = readPosition.load (std::memory_order_relaxed);
        count = std::min (count, writePosition.load (std::memory_order_acquire) - read);

        if (count == 0)
            return 0;

        auto start = read & mask;
        auto first = std::min (count, capacity() - start);
        std::memcpy (destination, storage.data() + start, first * sizeof (float));
        std::memcpy (destination + first, storage.data(), (count - first) * sizeof (float));
        readPosition.store (read + count, std::memory_order_release);
        return count;
    }

    // Consumer. Copies count samples starting offset samples from the oldest without
    // taking them; answers the number copied.
    size_t peek (float* destination, size_t count, size_t offset = 0) const noexcept
    {
        auto read = readPosition.load (std::memory_order_relaxed);
        auto available = writePosition.load (std::memory_order_acquire) - read;

        if (offset >= available)
            return 0;

        count = std::min (count, available - offset);
        auto start = (read + offset) & mask;
        auto first = std::min (count, capacity() - start);
        std::memcpy (destination, storage.data() + start, first * sizeof (float));
        std::memcpy (destination + first, storage.data(), (count - first) * sizeof (float));
        return count;
    }

    size_t skip (size_t count) noexcept
    {
        auto read = readPosition.load (std::memory_order_relaxed);
        count = std::min (count, writePosition.load (std::memory_order_acquire) - read);
        readPosition.store (read + count, std::memory_order_release);
        return count;
    }

private:
    size_t write (const float* source, size_t count) noexcept
    {
        auto written = writePosition.load (std::memory_order_relaxed);
        count = std::min (count, capacity() - (written - readPosition.load (std::memory_order_acquire)));

        if (count == 0)
            return 0;

        auto start = written & mask;
        auto first = std::min (count, capacity() - start);

        if (source != nullptr)
        {
            std::memcpy (storage.data() + start, source, first * sizeof (float));
            std::memcpy (storage.data(), source + first, (count - first) * sizeof (float));
        }
        else
        {
            std::fill_n (storage.data() + start, first, 0.0f);
            std::fill_n (storage.data(), count - first, 0.0f);
        }

        writePosition.store (written + count, std::memory_order_release);
        return count;
    }

    std::vector<float> storage;
    size_t mask = 0;
    std::atomic<size_t> readPosition { 0 }, writePosition { 0 };
};
