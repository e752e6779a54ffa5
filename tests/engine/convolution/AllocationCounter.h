#pragma once

// Counts, on the calling thread only, heap allocations (operator new and the
// malloc family), mutex locks and thread starts between arm() and disarm();
// can make one of those allocations fail, and fill what operator new hands
// out with garbage.
// The test binary is linked with --wrap for the C functions and replaces the
// global operator new and delete.

namespace AllocationCounter
{

struct Counts
{
    long allocations = 0;
    long locks = 0;
    long threadStarts = 0;
    long failures = 0; // allocations made to fail
};

// Starts counting from zero. With failAt > 0 the allocation of that number
// (1 = the first one counted) fails as it would without memory: operator new
// throws std::bad_alloc, its nothrow form and the malloc family return null.
void arm (long failAt = 0);
Counts disarm();

// Number of threads of the process right now.
int countThreads();

// While on, every operator new on the calling thread hands out memory filled
// with the byte 0x5a instead of what the heap had there, so that a field no
// constructor sets reads as a huge count or a wild pointer.
void fillNewMemory (bool on);

} // namespace AllocationCounter
