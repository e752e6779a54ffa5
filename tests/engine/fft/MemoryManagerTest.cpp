#include "EngineUtilities.h"
#include "MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

using SCONVOLUTION::MemoryManager;

namespace
{

bool allZero (const void* p, int32_t bytes)
{
    const unsigned char* c = static_cast<const unsigned char*> (p);
    for (int32_t i = 0; i < bytes; ++i)
        if (c[i] != 0)
            return false;
    return true;
}

} // namespace

TEST (MemoryManager, SizesAlignmentAndZeroFill)
{
    struct Case
    {
        int32_t bytes;
        int64_t padded;
        int64_t reserved;
    };
    const Case cases[] = { { 0, 0, 16 }, { 20, 24, 40 }, { 8192, 8192, 8208 }, { 1, 2, 18 }, { 15, 30, 46 }, { 4 * 1027, 4 * 1027 + 12, 4 * 1027 + 28 } };

    MemoryManager m;
    int64_t expectedTotal = 0;
    std::vector<void*> live;
    for (const Case& c : cases)
    {
        void* p = m.allocate (c.bytes, "block " + SCONVOLUTION::numberToString (c.bytes));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (p) % 16, 0u) << c.bytes;
        EXPECT_TRUE (allZero (p, c.bytes));
        // Dirty the whole request so that an overlap with a later block would show as non-zero.
        std::vector<unsigned char> ones (static_cast<size_t> (c.bytes), 0xff);
        if (c.bytes > 0)
            std::copy (ones.begin(), ones.end(), static_cast<unsigned char*> (p));

        std::string name;
        int64_t padded = -1, reserved = -1;
        ASSERT_TRUE (m.describe (p, name, padded, reserved));
        EXPECT_EQ (name, "block " + SCONVOLUTION::numberToString (c.bytes));
        EXPECT_EQ (padded, c.padded) << c.bytes;
        EXPECT_EQ (reserved, c.reserved) << c.bytes;
        expectedTotal += c.reserved;
        EXPECT_EQ (m.getTotalBytes(), expectedTotal);
        live.push_back (p);
    }
    EXPECT_EQ (m.getNumBlocks(), static_cast<int32_t> (std::size (cases)));

    // Memory handed back dirty and taken again (the system allocator tends to
    // reuse it) still reads as zero.
    for (int round = 0; round < 4; ++round)
    {
        void* p = m.allocate (8192, "reused");
        ASSERT_NE (p, nullptr);
        EXPECT_TRUE (allZero (p, 8192)) << round;
        std::fill (static_cast<unsigned char*> (p), static_cast<unsigned char*> (p) + 8192, 0xab);
        EXPECT_TRUE (m.release (p));
    }
}

TEST (MemoryManager, ReleaseRules)
{
    MemoryManager m;
    EXPECT_EQ (m.getTotalBytes(), 0);
    EXPECT_FALSE (m.release (nullptr));

    void* a = m.allocate (64, "a");
    void* b = m.allocate (32, "b");
    int foreign = 0;
    EXPECT_FALSE (m.release (&foreign));
    EXPECT_FALSE (m.release (static_cast<char*> (a) + 16)); // inside a block, but not its start
    EXPECT_EQ (m.getTotalBytes(), 80 + 48);

    EXPECT_TRUE (m.release (a));
    EXPECT_FALSE (m.release (a));
    EXPECT_EQ (m.getTotalBytes(), 48);
    EXPECT_EQ (m.getNumBlocks(), 1);

    std::string name;
    int64_t padded = 0, reserved = 0;
    EXPECT_FALSE (m.describe (a, name, padded, reserved));
    EXPECT_TRUE (m.describe (b, name, padded, reserved));
    EXPECT_EQ (name, "b");

    // A block left behind is freed by the destructor (the sanitizer build checks for leaks).
    m.allocate (1000, "left for the destructor");
}

TEST (MemoryManager, NegativeRequestIsEmptyBlock)
{
    MemoryManager m;
    void* p = m.allocate (-20, "negative");
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (m.getTotalBytes(), 16);
}

// Totals are kept in 64 bits: the partition lines of a large engine together
// reserve more than 2^31 bytes. (Filling that much memory in a test would take
// seconds, so the width itself is what is checked.)
static_assert (std::is_same<decltype (std::declval<MemoryManager>().getTotalBytes()), int64_t>::value,
               "byte totals must not overflow 32 bits");

TEST (EngineUtilities, NumberTextAndLogarithm)
{
    EXPECT_EQ (SCONVOLUTION::numberToString (int32_t{ -12 }), "-12");
    EXPECT_EQ (SCONVOLUTION::numberToString (int32_t{ 0 }), "0");
    EXPECT_EQ (SCONVOLUTION::numberToString (int64_t{ 5000000000LL }), "5000000000");
    EXPECT_EQ (SCONVOLUTION::numberToString (0.5f), "0.5");
    EXPECT_EQ (SCONVOLUTION::numberToString (1234567.0f), "1.23457e+06");
    EXPECT_EQ (SCONVOLUTION::logBase2 (1024.0), 10.0);
    EXPECT_EQ (SCONVOLUTION::nearestInt (2.5), 3.0);
    EXPECT_EQ (SCONVOLUTION::nearestInt (-2.5), -2.0);
}
