/*
 * Each allocate spends one unit of the process-wide budget, takes an over-sized block from malloc,
 * zeroes it and rounds its start up to 16 bytes. It then records the raw and the aligned pointer
 * together in a list. release and describe look a block up by the aligned pointer callers hold,
 * while free always gets the raw one. The destructor frees whatever blocks are still held.
 */
#include "MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace SCONVOLUTION
{

// Starts unlimited, so allocations are bounded only by the system until a test sets a budget.
std::atomic<int64_t> MemoryManager::budget{ MemoryManager::unlimitedBudget };

MemoryManager::MemoryManager() = default;

MemoryManager::~MemoryManager()
{
    for (Block& b : blocks)
        std::free (b.raw);
    blocks.clear();
}

void MemoryManager::setAllocationBudget (int64_t allocations) noexcept
{
    // Any negative count means no limit, never an already spent budget.
    budget.store (allocations < 0 ? unlimitedBudget : allocations);
}

bool MemoryManager::spendBudget() noexcept
{
    int64_t left = budget.load (std::memory_order_relaxed);
    while (left != unlimitedBudget)
    {
        if (left == 0)
            return false;
        // On failure compare_exchange_weak reloads left with the current value, so the loop
        // retries with what another thread left; a budget of 3 lets exactly three calls through.
        if (budget.compare_exchange_weak (left, left - 1))
            return true;
    }
    return true;
}

void* MemoryManager::allocate (int32_t bytes, const std::string& name) noexcept
{
    if (! spendBudget())
        return nullptr;

    const int64_t requested = bytes < 0 ? 0 : bytes;
    // The padding adds the request's remainder modulo 16, and 16 more bytes
    // leave room to move the start up to the next 16-byte boundary.
    const int64_t padded = requested + requested % 16;
    const int64_t reserved = padded + 16;

    void* raw = std::malloc (static_cast<size_t> (reserved));
    if (raw == nullptr)
        return nullptr;
    std::memset (raw, 0, static_cast<size_t> (reserved / 4) * 4);

    const uintptr_t address = reinterpret_cast<uintptr_t> (raw);
    // An address of 100 becomes 112, a shift of 12 bytes that the 16 extra reserved bytes absorb.
    void* aligned = reinterpret_cast<void*> ((address + 15) & ~static_cast<uintptr_t> (15));

    // The record (its name and list node) needs memory as well; without it
    // the block could never be released, so it is given back at once.
    try
    {
        Block b;
        b.name = name;
        b.raw = raw;
        b.aligned = aligned;
        b.reservedBytes = reserved;
        b.paddedBytes = padded;
        blocks.push_back (std::move (b));
    }
    catch (const std::bad_alloc&)
    {
        std::free (raw);
        return nullptr;
    }
    return aligned;
}

bool MemoryManager::release (void* aligned)
{
    if (aligned == nullptr)
        return false;
    for (auto it = blocks.begin(); it != blocks.end(); ++it)
    {
        if (it->aligned == aligned)
        {
            std::free (it->raw);
            // Only the first match is freed and erased; later records stay untouched.
            blocks.erase (it);
            return true;
        }
    }
    return false;
}

int64_t MemoryManager::getTotalBytes() const
{
    int64_t total = 0;
    for (const Block& b : blocks)
        total += b.reservedBytes;
    return total;
}

int32_t MemoryManager::getNumBlocks() const
{
    return static_cast<int32_t> (blocks.size());
}

bool MemoryManager::describe (const void* aligned, std::string& name, int64_t& paddedBytes,
                              int64_t& reservedBytes) const
{
    for (const Block& b : blocks)
    {
        if (b.aligned == aligned)
        {
            name = b.name;
            paddedBytes = b.paddedBytes;
            reservedBytes = b.reservedBytes;
            return true;
        }
    }
    return false;
}

} // namespace SCONVOLUTION
