// The engine's facade over a stand-in core: this program compiles the facade's
// own source and links the core defined here in place of the real one. The
// stand-in reports whatever byte total a case sets, so totals beyond an int
// are checked without holding that much memory.
#include "HDLine.h"
#include "MemoryManager.h"
#include "MultiChannelConvolution.h"
#include "SConvolution.h"
#include "TDLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace
{
int64_t reportedTotal = 0;
} // namespace

namespace SCONVOLUTION
{
MultiChannelConvolution::MultiChannelConvolution() = default;
MultiChannelConvolution::~MultiChannelConvolution() = default;

int32_t MultiChannelConvolution::init (int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const float* const*,
                                       int32_t, bool, int32_t, int32_t, const int32_t[64][64])
{
    return 0;
}

int32_t MultiChannelConvolution::process (bool, int32_t, const float* const*, float* const*) { return 1; }
void MultiChannelConvolution::resetLines() {}
int64_t MultiChannelConvolution::getMemoryUsage() const { return reportedTotal; }
} // namespace SCONVOLUTION

TEST (EngineFacade, MemoryUsageSaturatesAtTheLargestInt)
{
    const int64_t largest = std::numeric_limits<int>::max();
    struct Case
    {
        const char* name;
        int64_t total;
        int expected;
    };
    const Case cases[] = {
        { "nothing", 0, 0 },
        { "small", 12345, 12345 },
        { "largest int", largest, std::numeric_limits<int>::max() },
        { "one beyond", largest + 1, std::numeric_limits<int>::max() },
        { "4 GiB and one byte, which wraps to 1", (int64_t (1) << 32) + 1, std::numeric_limits<int>::max() },
        // The tail line's blocks for 30 s impulses at 192 kHz: 126 x 703 blocks of 128 KiB.
        { "30 s impulses at 192 kHz", int64_t (126) * 703 * 131072, std::numeric_limits<int>::max() },
        { "largest total", std::numeric_limits<int64_t>::max(), std::numeric_limits<int>::max() },
    };

    SConvolution engine;
    for (const Case& c : cases)
    {
        reportedTotal = c.total;
        EXPECT_EQ (engine.getMemoryUsage(), c.expected) << c.name;
        EXPECT_EQ (engine.getMemoryUsage64(), c.total) << c.name;
    }
}
