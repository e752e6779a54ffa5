#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

namespace SCONVOLUTION
{

// The engine's allocator: hands out zero-filled blocks aligned to 16 bytes,
// remembers each under a diagnostic name, releases single blocks on request
// and frees whatever is still held when it is destroyed.
// Not thread-safe: one thread at a time uses a manager.
class MemoryManager
{
public:
    // Creates a manager that holds no blocks.
    MemoryManager();

    // Frees every block still held, oldest first.
    virtual ~MemoryManager();

    MemoryManager (const MemoryManager&) = delete;
    MemoryManager& operator= (const MemoryManager&) = delete;

    // Returns a 16-byte aligned pointer to at least `bytes` zeroed bytes,
    // recorded under `name`. A negative size is treated as 0. Returns null,
    // and holds nothing new, when there is no memory for the block or its
    // record (or the allocation budget is spent); never throws.
    void* allocate (int32_t bytes, const std::string& name) noexcept;

    // Frees the oldest held block whose aligned pointer is `aligned` and
    // returns true; returns false and changes nothing when no block matches
    // (null included).
    bool release (void* aligned);

    // Sum of the reserved bytes of every held block (0 when empty). 64-bit so
    // that the total of a large engine cannot overflow.
    int64_t getTotalBytes() const;

    // Number of blocks currently held.
    int32_t getNumBlocks() const;

    // Diagnostics: the name, padded size and reserved size of the held block
    // whose aligned pointer is `aligned`; false when no block matches.
    bool describe (const void* aligned, std::string& name, int64_t& paddedBytes,
                   int64_t& reservedBytes) const;

    // The allocation budget, shared by every manager of the process, lets
    // tests run out of memory on purpose: only `allocations` more calls of
    // allocate succeed, every later one returns null. unlimitedBudget (the
    // default) lets every call through to the system allocator.
    static constexpr int64_t unlimitedBudget = -1;
    static void setAllocationBudget (int64_t allocations) noexcept;

private:
    static bool spendBudget() noexcept;
    static std::atomic<int64_t> budget;

    struct Block
    {
        std::string name;
        void* raw = nullptr; // what the system allocator returned; the one freed
        void* aligned = nullptr; // raw rounded up to 16; what callers get
        int64_t reservedBytes = 0;
        int64_t paddedBytes = 0;
    };

    std::list<Block> blocks; // in order of allocation
};

} // namespace SCONVOLUTION
