#pragma once

#include <atomic>
#include <thread>
#include <vector>

// A load that can be repeated: a fixed number of threads at normal priority (SCHED_OTHER,
// nice 0), each spinning on arithmetic, as other programs beside ours do.
class BusyThreads
{
public:
    explicit BusyThreads (int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back ([this]
            {
                volatile double x = 1.0;
                while (! stop.load (std::memory_order_relaxed))
                    for (int k = 0; k < 100000; ++k)
                        x = x * 1.0000001 + 1.0e-9;
            });
    }

    ~BusyThreads()
    {
        stop = true;
        for (auto& t : threads)
            t.join();
    }

    BusyThreads (const BusyThreads&) = delete;
    BusyThreads& operator= (const BusyThreads&) = delete;

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};
