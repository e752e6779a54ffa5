// vqm_input_cost_bench [--filter TEXT]: for each registered field of outside
// input, the CPU time the plug-in's reading takes per MB of input at the
// largest size accepted, and the same for a peer reading the same bytes.
#include "CpuClock.h"
#include "InputCost.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

std::vector<InputCost>& inputCosts()
{
    static std::vector<InputCost> costs;
    return costs;
}

namespace
{
// The least of three runs, in CPU seconds of this thread.
double leastSeconds (const std::function<void()>& work)
{
    double least = 1.0e300;
    for (int i = 0; i < 3; ++i)
    {
        const double start = CpuClock::threadSeconds();
        work();
        least = std::min (least, CpuClock::threadSeconds() - start);
    }
    return least;
}
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const char* filter = argc > 2 && std::strcmp (argv[1], "--filter") == 0 ? argv[2] : nullptr;

    std::printf ("%-40s %10s %12s %12s %8s  %s\n", "field", "MB", "ms/MB", "peer ms/MB", "ratio", "peer");

    for (auto& cost : inputCosts())
    {
        if (filter != nullptr && cost.name.find (filter) == std::string::npos)
            continue;

        const auto input = cost.make();
        const double mb = (double) input.bytes / (1024.0 * 1024.0);
        const double own = leastSeconds (input.read) * 1000.0 / mb;
        const double peer = leastSeconds (input.peerRead) * 1000.0 / mb;
        std::printf ("%-40s %10.2f %12.2f %12.2f %8.2f  %s\n", cost.name.c_str(), mb, own, peer,
                     peer > 0 ? own / peer : 0.0, input.peerName.c_str());
    }

    return 0;
}
