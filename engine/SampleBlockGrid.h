#pragma once

#include <cstdint>
#include <vector>

namespace SCONVOLUTION
{

class MemoryManager;

// A grid of channels x blocks equal-length float blocks, all taken from one
// MemoryManager. Callers may swap a block pointer with a buffer of their own
// (setBlock), which is how partition lines rotate their delay line without
// copying. The grid does not release its blocks on destruction: its owner
// calls free() first.
class SampleBlockGrid
{
public:
    // An empty grid (all dimensions 0, no storage) drawing from `manager`,
    // which it does not own.
    explicit SampleBlockGrid (MemoryManager* manager);

    // Gives the grid new dimensions. Same dimensions: nothing happens and the
    // contents stay. Otherwise every block is released, and when all three
    // dimensions are at least 1, channels x blocks zeroed blocks of
    // blockLength floats are allocated, named "SB ch:<c> b:<b>".
    // Returns false when the memory for them could not be had: the grid then
    // holds no storage and all three dimensions are 0, so that the next
    // resize allocates again. Never throws.
    bool resize (int32_t channels, int32_t blocks, int32_t blockLength) noexcept;

    // The block at (channel, block), or null for indices out of range or a
    // grid without storage.
    float* getBlock (int32_t channel, int32_t block) const;

    // Puts `pointer` into the slot (channel, block); out-of-range indices do
    // nothing. The previous pointer is handed over to the caller untouched.
    // `pointer` must be a block of at least blockLength floats from the same
    // manager, since the grid will release it there.
    void setBlock (float* pointer, int32_t channel, int32_t block);

    // Zeroes one block; the indices must be valid.
    void clearBlock (int32_t channel, int32_t block);

    // Zeroes every block.
    void clearAll();

    // Releases all blocks: the same as resize(0, 0, 0).
    void free();

    int32_t getChannels() const { return channels; }
    int32_t getBlocks() const { return blocks; }
    int32_t getBlockLength() const { return blockLength; }
    // Number of blocks currently allocated by the grid.
    int32_t getCount() const { return count; }
    // True when the grid holds blocks.
    bool hasStorage() const { return ! data.empty(); }

private:
    bool allocateAll() noexcept;
    void releaseAll() noexcept;

    int32_t channels = 0;
    int32_t blocks = 0;
    int32_t blockLength = 0;
    int32_t count = 0;
    std::vector<float*> data; // channel-major; empty when there is no storage
    MemoryManager* manager;
};

} // namespace SCONVOLUTION
