#pragma once

#include <atomic>

// Hands whole snapshots from one writer thread to one reader thread without locks or
// allocation (a triple buffer). The writer fills spare() and publishes it; the reader
// takes the newest published snapshot when it is ready to switch (at a block or frame
// boundary) and keeps reading that one until it takes the next. Neither side ever waits,
// and the reader never sees a snapshot that is being written.
template <typename T>
class SnapshotHandoff
{
public:
    // Before any reader runs: gives all three slots the same content.
    void initialise (const T& value)
    {
        for (auto& slot : slots)
            slot = value;
        middle.store (1, std::memory_order_release);
        front = 0;
        back = 2;
    }

    // Writer side.
    T& spare() noexcept { return slots[back]; }

    void publish() noexcept
    {
        back = middle.exchange (back | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    // Reader side: switches to the newest published snapshot, if any, and returns it.
    const T& acquire() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshBit) != 0)
            front = middle.exchange (front, std::memory_order_acq_rel) & indexMask;
        return slots[front];
    }

    // Reader side: the snapshot taken by the last acquire().
    const T& current() const noexcept { return slots[front]; }

private:
    static constexpr int freshBit = 4;
    static constexpr int indexMask = 3;

    T slots[3] {};
    std::atomic<int> middle { 1 };
    int front = 0;   // owned by the reader
    int back = 2;    // owned by the writer
};
