#pragma once

// Counts what the audio thread must never do: allocate, free, or wait on a lock. Armed per
// thread, so the message thread's work around it does not count. The counting wraps malloc,
// free and their relatives and the blocking pthread calls at link time (see CMakeLists.txt);
// operator new and delete go through malloc and free.
namespace RealtimeTrap
{
    struct Counts
    {
        int allocations = 0;
        int frees = 0;
        int locks = 0;
    };

    // While an Armed exists on a thread, that thread's allocations and locks are counted.
    class Armed
    {
    public:
        Armed();
        ~Armed();
        Armed (const Armed&) = delete;
        Armed& operator= (const Armed&) = delete;
    };

    // For a thread that is not ours (a sound server's audio thread): armed from inside its
    // callback, it stays armed between callbacks until disarmed there again.
    void armThisThread() noexcept;
    void disarmThisThread() noexcept;

    Counts counts();
    void reset();
}
