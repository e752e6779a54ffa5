// Preloaded into the render tool by its tests, to make a fault happen at the
// one moment it matters, however fast the machine runs the tool:
//   VQM_FAULT_SIGNAL_ON_CREATE=N: the signal N is raised the moment the tool
//     has created its temporary file (a name holding ".vqm-render-"),
//     whichever call created it.
//   VQM_FAULT_NO_MEMORY_AFTER_RENAME=1: once that file has taken its place,
//     every allocation fails.
//   VQM_FAULT_NO_UNNAMED_FILES=1: opening an unnamed file (O_TMPFILE) fails,
//     as on a file system that makes none, and says so on standard error.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "ReplacedAllocator.h"

namespace
{
std::atomic<bool> renamed{ false };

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

int openAndTell (const char* name, const char* path, int flags, va_list rest)
{
    if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv ("VQM_FAULT_NO_UNNAMED_FILES") != nullptr)
    {
        static const char said[] = "fault: no unnamed file\n";
        (void) ! write (STDERR_FILENO, said, sizeof (said) - 1);
        errno = EOPNOTSUPP;
        return -1;
    }

    const mode_t mode = (flags & O_CREAT) != 0 ? (mode_t) va_arg (rest, int) : 0;
    const int descriptor = next<int (*) (const char*, int, ...)> (name) (path, flags, mode);
    if ((flags & O_CREAT) != 0)
        created (path, descriptor);
    return descriptor;
}
}

bool allocationAllowed (size_t) noexcept
{
    return ! renamed.load();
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

extern "C" int rename (const char* from, const char* to)
{
    const int result = next<int (*) (const char*, const char*)> ("rename") (from, to);
    if (result == 0 && isTemporary (from) && std::getenv ("VQM_FAULT_NO_MEMORY_AFTER_RENAME") != nullptr)
        renamed = true;
    return result;
}
