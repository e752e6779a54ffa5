// CPU time as the benchmarks measure it: what the work cost, whatever else
// the machine does meanwhile.
#pragma once

#include <ctime>

namespace CpuClock
{
inline double secondsOf (clockid_t clock)
{
    timespec t{};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** CPU seconds used so far by every thread of this process. */
inline double processSeconds() { return secondsOf (CLOCK_PROCESS_CPUTIME_ID); }

/** CPU seconds used so far by the calling thread. */
inline double threadSeconds() { return secondsOf (CLOCK_THREAD_CPUTIME_ID); }
}
