#pragma once

// Counts what the audio thread must never do: allocate, or wait on a lock. Armed per thread,
// so the message thread's work around it does not count. The counting wraps malloc and its
// relatives and the blocking pthread calls at link time (see CMakeLists.txt); operator new
// goes through malloc.
namespace RealtimeTrap
{
    struct Counts
    {
        int allocations = 0;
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

    Counts counts();
    void reset();
}
