#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmor::remote
{
// Runs posted jobs one after the other on a thread of its own, so that an application
// that takes its time over an event holds up neither the HTTP threads nor other requests.
class SerialExecutor
{
public:
    explicit SerialExecutor (size_t maxQueued = 64) : limit (maxQueued) {}
    ~SerialExecutor() { stop(); }

    SerialExecutor (const SerialExecutor&) = delete;
    SerialExecutor& operator= (const SerialExecutor&) = delete;

    void start();

    // False when stopped or when the queue is full; the job is then dropped.
    bool post (std::function<void()> job);

    // Drops the jobs not yet started, waits for the running one and ends the thread.
    void stop();

private:
    void run (unsigned generation);

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    size_t limit;
    bool running = false;
    unsigned generation = 0;   // a thread left behind by stop() never runs a later start's jobs
    std::thread thread;
};
} // namespace velmor::remote
