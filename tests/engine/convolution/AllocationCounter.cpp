/*
 * Counts heap allocations, mutex locks and thread starts made by the calling thread between arm()
 * and disarm(), and can make one chosen allocation fail. The C functions are reached through the
 * linker's --wrap aliasing: each __wrap_ function stands in for the library call, and the matching
 * __real_ symbol reaches the library itself. Every allocating entry point asks countAllocation()
 * first, and turns a "fail" answer into its own failure form: std::bad_alloc, null or ENOMEM. All
 * state is thread_local, so other threads neither add to the counts nor meet the planned failure.
 * Each form of operator delete returns memory through __real_free.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <pthread.h>

// The library versions behind the wraps; allocate(), the nothrow operator new and every operator
// delete call these directly, so one request is counted once and not again by __wrap_malloc.
extern "C"
{
    void* __real_malloc (size_t);
    void* __real_calloc (size_t, size_t);
    void* __real_realloc (void*, size_t);
    void __real_free (void*);
    int __real_posix_memalign (void**, size_t, size_t);
    void* __real_aligned_alloc (size_t, size_t);
    void* __real_memalign (size_t, size_t);
    int __real_pthread_mutex_lock (pthread_mutex_t*);
    int __real_pthread_create (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
}

namespace
{
// Constant-initialised, so touching them never allocates.
thread_local bool armed = false;
thread_local long allocations = 0;
thread_local long locks = 0;
thread_local long threadStarts = 0;
// 0 (or any negative value) never matches, because the counter is incremented before it is
// compared and so is at least 1.
thread_local long failingAllocation = 0;
thread_local long failures = 0;
// Read only by filled(), so the malloc family never fills; arm() and disarm() leave it as it is.
thread_local bool fillNew = false;

// Counts an allocation; true when it is the one that must fail.
inline bool countAllocation()
{
    if (! armed)
        return false;
    // Pre-increment numbers the first counted allocation 1: after arm(3), the third call returns
    // true and failures becomes 1; later calls have passed 3 and never match again.
    if (++allocations != failingAllocation)
        return false;
    ++failures;
    return true;
}

// Fills exactly the bytes the caller asked for, not the rounded-up size, so a zero-byte request
// writes nothing; a null pointer is passed through unfilled.
void* filled (void* p, size_t size)
{
    if (fillNew && p != nullptr)
        std::memset (p, 0x5a, size);
    return p;
}

void* allocate (size_t size)
{
    if (countAllocation())
        throw std::bad_alloc();
    // Zero is raised to 1 because operator new must return a distinct non-null pointer even for
    // size 0.
    void* p = __real_malloc (size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return filled (p, size);
}

void* allocateAligned (size_t size, size_t alignment)
{
    if (countAllocation())
        throw std::bad_alloc();
    void* p = nullptr;
    // posix_memalign needs an alignment that is a power of two and a multiple of sizeof(void*), so
    // smaller std::align_val_t values are raised to sizeof(void*); any non-zero return is treated
    // as out of memory.
    if (__real_posix_memalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return filled (p, size);
}
} // namespace

namespace AllocationCounter
{
// Clears all four counters but not fillNew; with the default failAt of 0 every allocation is
// counted and none fails.
void arm (long failAt)
{
    allocations = locks = threadStarts = failures = 0;
    failingAllocation = failAt;
    armed = true;
}

// Stops counting first, then returns what this thread accumulated; the counters keep their values
// until the next arm().
Counts disarm()
{
    armed = false;
    failingAllocation = 0;
    return { allocations, locks, threadStarts, failures };
}

void fillNewMemory (bool on)
{
    fillNew = on;
}

// Counts the entries of /proc/self/task, one per thread, skipping "." and ".."; returns 0 when the
// directory cannot be opened. opendir itself may allocate, which counts when armed.
int countThreads()
{
    int n = 0;
    if (DIR* d = opendir ("/proc/self/task"))
    {
        while (dirent* e = readdir (d))
            if (e->d_name[0] != '.')
                ++n;
        closedir (d);
    }
    return n;
}
} // namespace AllocationCounter

extern "C"
{
    void* __wrap_malloc (size_t size)
    {
        // A planned failure returns null like an exhausted heap, and the library is not called at
        // all.
        return countAllocation() ? nullptr : __real_malloc (size);
    }
    void* __wrap_calloc (size_t n, size_t size)
    {
        return countAllocation() ? nullptr : __real_calloc (n, size);
    }
    void* __wrap_realloc (void* p, size_t size)
    {
        return countAllocation() ? nullptr : __real_realloc (p, size);
    }
    // Freeing is not counted.
    void __wrap_free (void* p) { __real_free (p); }
    int __wrap_posix_memalign (void** p, size_t a, size_t size)
    {
        // posix_memalign reports failure through its return value and leaves *p untouched.
        return countAllocation() ? ENOMEM : __real_posix_memalign (p, a, size);
    }
    void* __wrap_aligned_alloc (size_t a, size_t size)
    {
        return countAllocation() ? nullptr : __real_aligned_alloc (a, size);
    }
    void* __wrap_memalign (size_t a, size_t size)
    {
        return countAllocation() ? nullptr : __real_memalign (a, size);
    }

    int __wrap_pthread_mutex_lock (pthread_mutex_t* m)
    {
        // Counted only while armed on this thread; the lock is taken either way.
        if (armed)
            ++locks;
        return __real_pthread_mutex_lock (m);
    }

    int __wrap_pthread_create (pthread_t* t, const pthread_attr_t* a, void* (*f) (void*), void* arg)
    {
        // Counts attempts, whether or not the thread is created.
        if (armed)
            ++threadStarts;
        return __real_pthread_create (t, a, f, arg);
    }
}

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
// The nothrow forms count like the throwing ones but return null; a null from __real_malloc passes
// through filled() unchanged.
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    if (countAllocation())
        return nullptr;
    return filled (__real_malloc (size == 0 ? 1 : size), size);
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    if (countAllocation())
        return nullptr;
    return filled (__real_malloc (size == 0 ? 1 : size), size);
}
void* operator new (size_t size, std::align_val_t a) { return allocateAligned (size, (size_t) a); }
void* operator new[] (size_t size, std::align_val_t a) { return allocateAligned (size, (size_t) a); }

// Every delete form frees with __real_free and ignores size and alignment, which suits memory from
// both __real_malloc and __real_posix_memalign.
void operator delete (void* p) noexcept { __real_free (p); }
void operator delete[] (void* p) noexcept { __real_free (p); }
void operator delete (void* p, size_t) noexcept { __real_free (p); }
void operator delete[] (void* p, size_t) noexcept { __real_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __real_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __real_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __real_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __real_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __real_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __real_free (p); }
