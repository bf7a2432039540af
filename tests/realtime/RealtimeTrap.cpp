/*
 * Records what an armed thread asks of the heap and the pthread locks, then carries the request
 * out as usual. A call from the program lands in a __wrap_ function, which bumps a process-wide
 * counter if the calling thread's own depth is above zero and forwards to its __real_ counterpart.
 * The operators new and delete are replaced here so that C++ allocations take the same path.
 * Callers reset the counters before arming and read them once the armed work is over.
 */
#include "RealtimeTrap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include <pthread.h>

namespace
{
    // A depth, not a flag, so arming nests: two arms give 2, and one disarm leaves 1, still
    // counting. The constant initialiser lets malloc's wrapper read it on a new thread without
    // running a constructor.
    thread_local int armed = 0;
    // Shared by the threads, hence atomic; adding to them neither allocates nor locks, so counting
    // does not trigger itself.
    std::atomic<int> allocations { 0 };
    std::atomic<int> frees { 0 };
    std::atomic<int> locks { 0 };

    void countAllocation() noexcept
    {
        if (armed > 0)
            allocations.fetch_add (1, std::memory_order_relaxed);
    }

    // Freeing null releases nothing, so it is not counted.
    void countFree (void* p) noexcept
    {
        if (armed > 0 && p != nullptr)
            frees.fetch_add (1, std::memory_order_relaxed);
    }

    // Counts the call itself, so a lock that was free at once counts like a contended one.
    void countLock() noexcept
    {
        if (armed > 0)
            locks.fetch_add (1, std::memory_order_relaxed);
    }
}

namespace RealtimeTrap
{
Armed::Armed()  { ++armed; }
Armed::~Armed() { --armed; }

// Calls must balance on the same thread: a stray disarm leaves -1, and the next arm then only
// reaches 0, which counts nothing.
void armThisThread() noexcept    { ++armed; }
void disarmThisThread() noexcept { --armed; }

Counts counts()
{
    return { allocations.load(), frees.load(), locks.load() };
}

// Clears the totals but leaves the threads' arming depths alone.
void reset()
{
    allocations = 0;
    frees = 0;
    locks = 0;
}
}

// C linkage keeps these names unmangled, as the linker's wrap option needs to match them.
extern "C"
{
void* __real_malloc (size_t);
void* __real_calloc (size_t, size_t);
void* __real_realloc (void*, size_t);
int __real_posix_memalign (void**, size_t, size_t);
void* __real_aligned_alloc (size_t, size_t);
void __real_free (void*);
int __real_pthread_mutex_lock (pthread_mutex_t*);
int __real_pthread_rwlock_rdlock (pthread_rwlock_t*);
int __real_pthread_rwlock_wrlock (pthread_rwlock_t*);
int __real_pthread_cond_wait (pthread_cond_t*, pthread_mutex_t*);
int __real_pthread_cond_timedwait (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);

void* __wrap_malloc (size_t size)                            { countAllocation(); return __real_malloc (size); }
void* __wrap_calloc (size_t count, size_t size)              { countAllocation(); return __real_calloc (count, size); }
// A realloc is one allocation and no free, even if the block moves.
void* __wrap_realloc (void* p, size_t size)                  { countAllocation(); return __real_realloc (p, size); }
int __wrap_posix_memalign (void** p, size_t a, size_t size)  { countAllocation(); return __real_posix_memalign (p, a, size); }
void* __wrap_aligned_alloc (size_t a, size_t size)           { countAllocation(); return __real_aligned_alloc (a, size); }
void __wrap_free (void* p)                                   { countFree (p); __real_free (p); }
int __wrap_pthread_mutex_lock (pthread_mutex_t* m)           { countLock(); return __real_pthread_mutex_lock (m); }
int __wrap_pthread_rwlock_rdlock (pthread_rwlock_t* l)       { countLock(); return __real_pthread_rwlock_rdlock (l); }
int __wrap_pthread_rwlock_wrlock (pthread_rwlock_t* l)       { countLock(); return __real_pthread_rwlock_wrlock (l); }
int __wrap_pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m) { countLock(); return __real_pthread_cond_wait (c, m); }
int __wrap_pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    countLock();
    return __real_pthread_cond_timedwait (c, m, t);
}
}

// Every operator new of the program goes through the wrapped malloc.
void* operator new (std::size_t size)
{
    // malloc (0) may return null, which would look like a failure, so an empty request asks for
    // one byte.
    if (void* p = malloc (size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size > 0 ? size : 1);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size > 0 ? size : 1);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    void* p = nullptr;
    // posix_memalign refuses alignments below a pointer's size: on a 64-bit machine a request for
    // 4 is raised to 8.
    if (posix_memalign (&p, std::max ((std::size_t) alignment, sizeof (void*)), size > 0 ? size : 1) == 0)
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

// Memory from malloc and posix_memalign alike goes back through free, so size and alignment can be
// ignored.
void operator delete (void* p) noexcept                              { free (p); }
void operator delete[] (void* p) noexcept                            { free (p); }
void operator delete (void* p, std::size_t) noexcept                 { free (p); }
void operator delete[] (void* p, std::size_t) noexcept               { free (p); }
void operator delete (void* p, std::align_val_t) noexcept            { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept          { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept   { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
