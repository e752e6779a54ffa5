/*
 * Checks SampleBlockGrid, which holds a channels-by-blocks grid of float blocks of one length,
 * each allocated through a MemoryManager under the name "SB ch:c b:b". A resize to the same
 * dimensions keeps blocks and content, while new dimensions replace them with zeroed blocks. A
 * resize that runs out of memory leaves no storage, all dimensions zero and nothing held by the
 * manager. setBlock swaps a caller's block in: the grid then releases it on free, and the
 * displaced block becomes the caller's. Out-of-range indices read as null and are ignored on set.
 */
#include "MemoryManager.h"
#include "SampleBlockGrid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

using SCONVOLUTION::MemoryManager;
using SCONVOLUTION::SampleBlockGrid;

namespace
{

// The comparison is exact, since the blocks must be zero-filled.
bool blockIsZero (const float* p, int32_t length)
{
    for (int32_t i = 0; i < length; ++i)
        if (p[i] != 0.0f)
            return false;
    return true;
}

} // namespace

TEST (SampleBlockGrid, ResizeAllocatesNamedZeroBlocksAndKeepsContentOnSameSize)
{
    MemoryManager m;
    SampleBlockGrid g (&m);
    EXPECT_FALSE (g.hasStorage());
    EXPECT_EQ (g.getBlock (0, 0), nullptr);

    g.resize (2, 3, 8);
    EXPECT_EQ (g.getCount(), 6);
    // Six blocks, each 8 floats (32 bytes) plus the manager's 16-byte overhead.
    EXPECT_EQ (m.getTotalBytes(), 6 * (32 + 16));
    std::set<float*> distinct;
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t b = 0; b < 3; ++b)
        {
            float* p = g.getBlock (c, b);
            ASSERT_NE (p, nullptr);
            EXPECT_TRUE (blockIsZero (p, 8));
            std::string name;
            int64_t padded = 0, reserved = 0;
            ASSERT_TRUE (m.describe (p, name, padded, reserved));
            EXPECT_EQ (name, "SB ch:" + std::to_string (c) + " b:" + std::to_string (b));
            distinct.insert (p);
            // 10 * c + b + 1 is nonzero and different for each block, so a kept block can be told
            // apart from a new or zeroed one.
            p[7] = static_cast<float> (10 * c + b + 1);
        }
    EXPECT_EQ (distinct.size(), 6u);

    g.resize (2, 3, 8); // unchanged dimensions keep blocks and content
    EXPECT_EQ (g.getCount(), 6);
    EXPECT_EQ (m.getTotalBytes(), 6 * 48);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t b = 0; b < 3; ++b)
            EXPECT_EQ (g.getBlock (c, b)[7], static_cast<float> (10 * c + b + 1));

    // The old six blocks are released, leaving only the eight new ones counted by the manager.
    g.resize (2, 4, 8); // new dimensions start from zeroed blocks
    EXPECT_EQ (g.getCount(), 8);
    EXPECT_EQ (m.getNumBlocks(), 8);
    EXPECT_EQ (m.getTotalBytes(), 8 * 48);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t b = 0; b < 4; ++b)
            EXPECT_TRUE (blockIsZero (g.getBlock (c, b), 8));

    g.free();
    EXPECT_EQ (g.getCount(), 0);
    EXPECT_EQ (m.getTotalBytes(), 0);
}

TEST (SampleBlockGrid, OutOfRangeIndicesAndEmptyDimensions)
{
    MemoryManager m;
    SampleBlockGrid g (&m);
    g.resize (2, 3, 8);
    // This block belongs to the test, not to the grid.
    float* own = static_cast<float*> (m.allocate (32, "own"));
    struct Index
    {
        int32_t c, b;
    };
    // These indices are one past the end or negative on each axis. setBlock must ignore them and
    // never take own.
    for (Index i : { Index{ 0, 3 }, Index{ -1, 0 }, Index{ 2, 0 }, Index{ 0, -1 } })
    {
        EXPECT_EQ (g.getBlock (i.c, i.b), nullptr) << i.c << "," << i.b;
        g.setBlock (own, i.c, i.b);
    }
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t b = 0; b < 3; ++b)
            EXPECT_NE (g.getBlock (c, b), own);

    // With zero blocks, the channel count is kept but no storage remains.
    g.resize (2, 0, 8);
    EXPECT_EQ (g.getChannels(), 2);
    EXPECT_EQ (g.getBlocks(), 0);
    EXPECT_FALSE (g.hasStorage());
    EXPECT_EQ (g.getBlock (0, 0), nullptr);
    EXPECT_EQ (g.getCount(), 0);
    // All six grid blocks were released.
    EXPECT_EQ (m.getNumBlocks(), 1); // only "own" is left
}

TEST (SampleBlockGrid, SwappedBlocksAreReleasedByTheGrid)
{
    MemoryManager m;
    SampleBlockGrid g (&m);
    g.resize (1, 2, 4);
    float* spare = static_cast<float*> (m.allocate (16, "spare"));
    spare[0] = 5.0f;

    float* old = g.getBlock (0, 1);
    // From here on, the grid holds spare and the caller holds old.
    g.setBlock (spare, 0, 1);
    EXPECT_EQ (g.getBlock (0, 1), spare);
    old[1] = 3.0f; // the displaced block now belongs to the caller and stays valid

    g.getBlock (0, 0)[2] = 1.0f;
    g.clearBlock (0, 0);
    EXPECT_TRUE (blockIsZero (g.getBlock (0, 0), 4));
    // clearAll zeroes spare too, because it is now part of the grid.
    g.clearAll();
    EXPECT_TRUE (blockIsZero (spare, 4));

    g.free(); // releases "spare" through the manager; "old" stays with the caller
    EXPECT_EQ (m.getNumBlocks(), 1);
    // old is still registered with the manager, so only the caller can release it.
    EXPECT_TRUE (m.release (old));
}

TEST (SampleBlockGrid, ResizeWithoutMemoryLeavesNoStorage)
{
    // The allocation budget runs out at the first, a middle and the last
    // block of six.
    for (int64_t blocksHad : { 0, 3, 5 })
    {
        SCOPED_TRACE (blocksHad);
        MemoryManager m;
        SampleBlockGrid g (&m);
        ASSERT_TRUE (g.resize (1, 2, 8));

        // The budget is the number of allocations allowed: 0, 3 or 5 of the six needed.
        MemoryManager::setAllocationBudget (blocksHad);
        const bool resized = g.resize (2, 3, 8);
        // The budget is static, so it is reset right away before it can affect later allocations.
        MemoryManager::setAllocationBudget (MemoryManager::unlimitedBudget);

        EXPECT_FALSE (resized);
        EXPECT_FALSE (g.hasStorage());
        EXPECT_EQ (g.getBlock (0, 0), nullptr);
        EXPECT_EQ (g.getCount(), 0);
        EXPECT_EQ (g.getChannels() + g.getBlocks() + g.getBlockLength(), 0);
        // Both the original two blocks and any new blocks that were allocated before the failure
        // are gone.
        EXPECT_EQ (m.getNumBlocks(), 0);

        // The same request again, with memory, is carried out in full.
        ASSERT_TRUE (g.resize (2, 3, 8));
        // A full 2 × 3 grid after the earlier failure shows that no state was left behind.
        EXPECT_EQ (g.getCount(), 6);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t b = 0; b < 3; ++b)
            {
                ASSERT_NE (g.getBlock (c, b), nullptr);
                EXPECT_TRUE (blockIsZero (g.getBlock (c, b), 8));
            }
        g.free();
    }
}
