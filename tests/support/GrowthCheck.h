// How the cost of reading outside input grows with its size: the work runs on
// an input of one size and on one eight times as large, three times each and
// in turn, and the least CPU time of the calling thread counts for each size.
// Linear work grows about 8x, work that costs the square of the size 64x; a
// bound of 24x tells the two apart with room for a loaded machine, and CPU
// time (not wall time) leaves out the time other programs take the processor
// away. The runs alternate between the sizes because what other programs do
// still slows the CPU time down (they share the caches and the memory bus):
// load that comes or goes meanwhile then weighs on both sizes alike.
#pragma once

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

namespace GrowthCheck
{
/** Most a cost may grow when its input grows by factor. */
constexpr int factor = 8;
constexpr double bound = 24.0;

inline double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** The least CPU time of the calling thread that work took over runs runs. */
template<typename Work>
double leastSeconds (Work&& work, int runs = 3)
{
    double least = 1.0e300;
    for (int i = 0; i < runs; ++i)
    {
        const double start = threadSeconds();
        work();
        least = std::min (least, threadSeconds() - start);
    }
    return least;
}

/** The least CPU time of the calling thread that each of two works took,
    over runs runs of each, the two run in turn. */
template<typename WorkA, typename WorkB>
std::pair<double, double> leastSecondsInTurn (WorkA&& a, WorkB&& b, int runs = 3)
{
    std::pair<double, double> least{ 1.0e300, 1.0e300 };
    for (int i = 0; i < runs; ++i)
    {
        least.first = std::min (least.first, leastSeconds (a, 1));
        least.second = std::min (least.second, leastSeconds (b, 1));
    }
    return least;
}

struct Growth
{
    double small = 0, large = 0;
    double ratio() const { return small > 0 ? large / small : 1.0e300; }
    std::string describe() const
    {
        return std::to_string (small * 1000.0) + " ms at 1x, " + std::to_string (large * 1000.0) + " ms at "
            + std::to_string (factor) + "x: " + std::to_string (ratio()) + "x";
    }
};

/** One dimension of outside input: prepare makes the input at a scale (1 or
    factor) outside the timing and returns the work on it, which is timed. */
inline Growth measure (const std::function<std::function<void()> (int scale)>& prepare)
{
    auto small = prepare (1);
    auto large = prepare (factor);
    const auto least = leastSecondsInTurn (small, large);
    return { least.first, least.second };
}
} // namespace GrowthCheck
