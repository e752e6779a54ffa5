/*
 * Holds a channel-major table of float block pointers drawn from a MemoryManager. resize releases
 * everything and allocates anew unless the dimensions match, so the grid is left either complete
 * or empty. count tracks the blocks actually held, so a partial allocation can be undone. The
 * accessors index slot channel * blocks + block after range checks.
 */
#include "SampleBlockGrid.h"

#include "EngineUtilities.h"
#include "MemoryManager.h"

#include <cstring>
#include <new>

namespace SCONVOLUTION
{

SampleBlockGrid::SampleBlockGrid (MemoryManager* m) : manager (m) {}

bool SampleBlockGrid::resize (int32_t newChannels, int32_t newBlocks, int32_t newBlockLength) noexcept
{
    // Matching dimensions keep every block and its samples, so repeated resizes with unchanged
    // sizes cost nothing.
    if (newChannels == channels && newBlocks == blocks && newBlockLength == blockLength)
        return true;

    releaseAll();

    channels = newChannels;
    blocks = newBlocks;
    blockLength = newBlockLength;

    // A dimension below 1 leaves an empty grid that still records the requested sizes and counts
    // as success; free relies on this with resize(0, 0, 0).
    if (channels < 1 || blocks < 1 || blockLength < 1)
        return true;

    if (allocateAll())
        return true;

    // Whatever was had goes back: the grid is either complete or empty.
    releaseAll();
    channels = blocks = blockLength = 0;
    return false;
}

bool SampleBlockGrid::allocateAll() noexcept
{
    try
    {
        // Every slot starts null, so a failure part way through leaves the unreached slots null
        // for releaseAll.
        data.assign (static_cast<size_t> (channels) * static_cast<size_t> (blocks), nullptr);

        for (int32_t c = 0; c < channels; ++c)
        {
            for (int32_t b = 0; b < blocks; ++b)
            {
                // Asks for 4 * blockLength bytes, which is blockLength floats; for example, 512
                // samples take 2048 bytes.
                void* block = manager->allocate (4 * blockLength, "SB ch:" + numberToString (c) + " b:" + numberToString (b));
                if (block == nullptr)
                    return false;
                // With 3 blocks per channel, channel 1 block 2 lands in slot 1 * 3 + 2 = 5.
                data[static_cast<size_t> (c) * static_cast<size_t> (blocks) + static_cast<size_t> (b)] = static_cast<float*> (block);
                ++count;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        // A bad_alloc from the vector or from building the name is turned into false, and resize
        // then gives back what was had.
        return false;
    }
    return true;
}

void SampleBlockGrid::releaseAll() noexcept
{
    for (float* block : data)
    {
        // count drops only for the blocks the manager reports as released.
        if (manager->release (block))
            --count;
    }
    data.clear();
    // Giving back the vector's capacity as well leaves no storage at all, and hasStorage reads it
    // as false.
    data.shrink_to_fit();
}

float* SampleBlockGrid::getBlock (int32_t channel, int32_t block) const
{
    if (data.empty() || channel < 0 || channel >= channels || block < 0 || block >= blocks)
        return nullptr;
    return data[static_cast<size_t> (channel) * static_cast<size_t> (blocks) + static_cast<size_t> (block)];
}

void SampleBlockGrid::setBlock (float* pointer, int32_t channel, int32_t block)
{
    if (data.empty() || channel < 0 || channel >= channels || block < 0 || block >= blocks)
        return;
    data[static_cast<size_t> (channel) * static_cast<size_t> (blocks) + static_cast<size_t> (block)] = pointer;
}

void SampleBlockGrid::clearBlock (int32_t channel, int32_t block)
{
    // Invalid indices are a caller's error; skipping them beats writing through null.
    if (float* p = getBlock (channel, block))
        std::memset (p, 0, static_cast<size_t> (blockLength) * sizeof (float));
}

void SampleBlockGrid::clearAll()
{
    // This zeroes whatever pointer each slot holds, including blocks put in with setBlock.
    for (float* block : data)
        std::memset (block, 0, static_cast<size_t> (blockLength) * sizeof (float));
}

void SampleBlockGrid::free()
{
    resize (0, 0, 0);
}

} // namespace SCONVOLUTION
