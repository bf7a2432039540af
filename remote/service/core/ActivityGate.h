#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace velmor::remote
{
// Counts the work that may still reach the application (request bodies, events) so that
// shutting down can refuse new work and wait for what is under way.
class ActivityGate
{
public:
    class Pass
    {
    public:
        Pass() = default;
        explicit Pass (ActivityGate* g) : gate (g) {}
        Pass (Pass&& other) noexcept : gate (other.gate) { other.gate = nullptr; }
        Pass& operator= (Pass&& other) noexcept
        {
            if (this != &other)
            {
                release();
                gate = other.gate;
                other.gate = nullptr;
            }
            return *this;
        }
        Pass (const Pass&) = delete;
        Pass& operator= (const Pass&) = delete;
        ~Pass() { release(); }

        explicit operator bool() const noexcept { return gate != nullptr; }

    private:
        void release()
        {
            if (gate != nullptr)
                gate->leave();
            gate = nullptr;
        }

        ActivityGate* gate = nullptr;
    };

    // An empty pass when the gate is closed.
    Pass enter()
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (closed)
            return {};
        ++active;
        return Pass (this);
    }

    // Refuses new passes, then waits until every pass given out has been released.
    void closeAndWait()
    {
        std::unique_lock<std::mutex> lock (mutex);
        closed = true;
        idle.wait (lock, [this] { return active == 0; });
    }

    // Waits, without closing, until no pass is out or the time is up; true when idle.
    template <typename Duration>
    bool waitIdleFor (Duration limit)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return idle.wait_for (lock, limit, [this] { return active == 0; });
    }

    void open()
    {
        std::lock_guard<std::mutex> lock (mutex);
        closed = false;
    }

    bool isOpen() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return ! closed;
    }

private:
    void leave()
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (--active == 0)
            idle.notify_all();
    }

    mutable std::mutex mutex;
    std::condition_variable idle;
    size_t active = 0;
    bool closed = false;
};
} // namespace velmor::remote
