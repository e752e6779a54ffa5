#pragma once

// Counts, on the calling thread only, heap allocations (operator new and the
// malloc family), mutex locks and thread starts between arm() and disarm().
// The test binary is linked with --wrap for the C functions and replaces the
// global operator new and delete.

namespace AllocationCounter
{

struct Counts
{
    long allocations = 0;
    long locks = 0;
    long threadStarts = 0;
};

void arm();
Counts disarm();

// Number of threads of the process right now.
int countThreads();

} // namespace AllocationCounter
