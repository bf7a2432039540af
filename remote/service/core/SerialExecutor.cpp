/*
 * Hands jobs from posting threads to one worker through a queue guarded by the mutex, with the
 * condition variable waking the worker. The worker lets go of the mutex while a job runs, so a job
 * may itself post.
 */
#include "SerialExecutor.h"

namespace velmor::remote
{
void SerialExecutor::start()
{
    std::lock_guard<std::mutex> lock (mutex);
    if (running)
        return;
    running = true;
    thread = std::thread ([this, g = ++generation] { run (g); });
}

bool SerialExecutor::post (std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (! running || jobs.size() >= limit)
            return false;
        jobs.push_back (std::move (job));
    }
    wake.notify_one();
    return true;
}

void SerialExecutor::stop()
{
    // Taken out under the lock and joined after it, because run needs the mutex to return. A job
    // that calls stop is on this very thread, which cannot join itself and is detached.
    std::thread finishing;
    {
        std::lock_guard<std::mutex> lock (mutex);
        running = false;
        jobs.clear();
        finishing = std::move (thread);
    }
    wake.notify_all();
    if (finishing.joinable() && finishing.get_id() != std::this_thread::get_id())
        finishing.join();
    else if (finishing.joinable())
        finishing.detach();
}

void SerialExecutor::run (unsigned myGeneration)
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        wake.wait (lock, [&] { return ! running || generation != myGeneration || ! jobs.empty(); });
        if (! running || generation != myGeneration)
            return;

        auto job = std::move (jobs.front());
        jobs.pop_front();
        lock.unlock();
        try
        {
            job();
        }
        catch (...)
        {
            // One failing job must not end the others.
        }
        lock.lock();
    }
}
} // namespace velmor::remote
