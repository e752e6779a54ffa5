// Replaces the program's allocator (the malloc family and the global
// operators new and delete) with glibc's own, asking first
//     bool allocationAllowed (size_t bytes) noexcept;
// which the including test program defines: true lets the allocation
// through, false makes it fail as an exhausted heap does (null, ENOMEM or
// std::bad_alloc). Included by exactly one source file of a program.
#pragma once

#include <cerrno>
#include <cstddef>
#include <new>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

bool allocationAllowed (size_t bytes) noexcept;

extern "C" void* malloc (size_t n) { return allocationAllowed (n) ? __libc_malloc (n) : nullptr; }
extern "C" void* calloc (size_t c, size_t n) { return allocationAllowed (c * n) ? __libc_calloc (c, n) : nullptr; }
extern "C" void* realloc (void* p, size_t n) { return allocationAllowed (n) ? __libc_realloc (p, n) : nullptr; }
extern "C" void free (void* p) { __libc_free (p); }

extern "C" int posix_memalign (void** out, size_t alignment, size_t n)
{
    if (! allocationAllowed (n))
        return ENOMEM;
    *out = __libc_memalign (alignment, n);
    return *out != nullptr ? 0 : ENOMEM;
}

void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    return allocationAllowed (n) ? __libc_malloc (n > 0 ? n : 1) : nullptr;
}

void* operator new[] (size_t n, const std::nothrow_t& tag) noexcept { return operator new (n, tag); }

void* operator new (size_t n)
{
    if (void* p = operator new (n, std::nothrow))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t n) { return operator new (n); }
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
