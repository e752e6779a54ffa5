// Preloaded into the render tool by its tests, to make a fault happen at the
// one moment it matters, however fast the machine runs the tool:
//   VQM_FAULT_SIGNAL_ON_CREATE=N: the signal N is raised the moment the tool
//     has made its temporary name (one holding ".vqm-render-"), whichever
//     call made it: a file created, or an unnamed file linked to it.
//   VQM_FAULT_NO_MEMORY_AFTER_RENAME=1: once the file written has taken its
//     place (renamed from its temporary name, or an unnamed file linked to
//     the output's name), every allocation fails.
//   VQM_FAULT_NO_UNNAMED_FILES=1: the file system makes no unnamed file
//     (open with O_TMPFILE fails with EOPNOTSUPP, as on one without them),
//     and the library says so on standard error.
//   VQM_FAULT_FILE_SYSTEM_BYTES=N: fstatvfs tells of a file system of N
//     bytes that holds nothing but the file asked about: all of it is free
//     but the file's own length.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "ReplacedAllocator.h"

namespace
{
std::atomic<bool> inPlace{ false };

bool isTemporary (const char* path)
{
    return path != nullptr && std::strstr (path, ".vqm-render-") != nullptr;
}

void created (const char* path, int descriptor)
{
    static const char* const signalNumber = std::getenv ("VQM_FAULT_SIGNAL_ON_CREATE");
    if (descriptor >= 0 && signalNumber != nullptr && isTemporary (path))
        std::raise (std::atoi (signalNumber));
}

template<typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

bool makesUnnamed (int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

int openAndTell (const char* name, const char* path, int flags, va_list rest)
{
    const mode_t mode = (flags & O_CREAT) != 0 || makesUnnamed (flags) ? (mode_t) va_arg (rest, int) : 0;
    if (makesUnnamed (flags) && std::getenv ("VQM_FAULT_NO_UNNAMED_FILES") != nullptr)
    {
        static const char said[] = "fault: no unnamed file\n";
        (void) ! write (STDERR_FILENO, said, sizeof (said) - 1);
        errno = EOPNOTSUPP;
        return -1;
    }

    const int descriptor = next<int (*) (const char*, int, ...)> (name) (path, flags, mode);
    if ((flags & O_CREAT) != 0)
        created (path, descriptor);
    return descriptor;
}
}

bool allocationAllowed (size_t) noexcept
{
    return ! inPlace.load();
}

extern "C" int open (const char* path, int flags, ...)
{
    va_list rest;
    va_start (rest, flags);
    const int descriptor = openAndTell ("open", path, flags, rest);
    va_end (rest);
    return descriptor;
}

extern "C" int open64 (const char* path, int flags, ...)
{
    va_list rest;
    va_start (rest, flags);
    const int descriptor = openAndTell ("open64", path, flags, rest);
    va_end (rest);
    return descriptor;
}

extern "C" int mkstemp (char* pattern)
{
    const int descriptor = next<int (*) (char*)> ("mkstemp") (pattern);
    created (pattern, descriptor);
    return descriptor;
}

extern "C" int linkat (int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    const int result = next<int (*) (int, const char*, int, const char*, int)> ("linkat") (fromFolder, from, toFolder, to, flags);
    if (result == 0 && ! isTemporary (to) && std::getenv ("VQM_FAULT_NO_MEMORY_AFTER_RENAME") != nullptr)
        inPlace = true;
    created (to, result == 0 ? 0 : -1);
    return result;
}

extern "C" int rename (const char* from, const char* to)
{
    const int result = next<int (*) (const char*, const char*)> ("rename") (from, to);
    if (result == 0 && isTemporary (from) && std::getenv ("VQM_FAULT_NO_MEMORY_AFTER_RENAME") != nullptr)
        inPlace = true;
    return result;
}

extern "C" int fstatvfs (int descriptor, struct statvfs* system)
{
    const int result = next<int (*) (int, struct statvfs*)> ("fstatvfs") (descriptor, system);
    const char* const bytes = std::getenv ("VQM_FAULT_FILE_SYSTEM_BYTES");
    struct stat status
    {};
    if (result == 0 && bytes != nullptr && ::fstat (descriptor, &status) == 0)
    {
        const auto total = std::strtoull (bytes, nullptr, 10), used = (unsigned long long) status.st_size;
        system->f_frsize = 4096;
        system->f_blocks = total / 4096;
        system->f_bfree = system->f_bavail = (used < total ? total - used : 0) / 4096;
    }
    return result;
}
