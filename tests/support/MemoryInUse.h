// Memory in use, as glibc's allocator counts it: what the program holds,
// from the heap and in blocks of their own. A sanitizer's allocator leaves
// these counts at 0; a test then has nothing to see and skips.
#pragma once

#include <cstdint>

#include <malloc.h>

namespace TestSupport
{
inline std::int64_t memoryInUse()
{
    const auto info = mallinfo2();
    return (std::int64_t) (info.uordblks + info.hblkhd);
}
} // namespace TestSupport
