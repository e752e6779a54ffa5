// Lowers this process's address-space limit for a scope, so that an
// allocation far beyond what the process holds fails on every machine,
// whatever its memory and its overcommit policy.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

class ScopedAddressSpaceLimit
{
public:
    /** Allows headroomBytes beyond the address space in use now (the soft
        limit only, so it can be raised back). */
    explicit ScopedAddressSpaceLimit (std::uint64_t headroomBytes)
    {
        if (getrlimit (RLIMIT_AS, &saved) != 0)
            return;

        std::uint64_t pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        if (pages == 0)
            return;

        rlimit lowered = saved;
        const auto wanted = pages * (std::uint64_t) sysconf (_SC_PAGESIZE) + headroomBytes;
        lowered.rlim_cur = saved.rlim_cur == RLIM_INFINITY ? (rlim_t) wanted : std::min (saved.rlim_cur, (rlim_t) wanted);
        applied = setrlimit (RLIMIT_AS, &lowered) == 0;
    }

    ~ScopedAddressSpaceLimit()
    {
        if (applied)
            setrlimit (RLIMIT_AS, &saved);
    }

    bool isApplied() const noexcept { return applied; }

    ScopedAddressSpaceLimit (const ScopedAddressSpaceLimit&) = delete;
    ScopedAddressSpaceLimit& operator= (const ScopedAddressSpaceLimit&) = delete;

private:
    rlimit saved{};
    bool applied = false;
};
