// What idle plug-in instances cost: N instances loaded through the test host,
// given a 5.1 layout, resumed and then left alone (no audio, no window) for a
// while, measured as the process's CPU time and reported as a percentage of
// one core per instance. The same is measured for nothing loaded (the floor of
// the measurement) and for another vendor's VST 2.4 plug-in in the same run.
//   vqm_idle_bench [--seconds S] [--instances N] [--plugin FILE] [--peer FILE] [--json]
#include "VstTestHost.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    double processCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
    }

    bool fileExists (const std::string& path)
    {
        if (FILE* f = std::fopen (path.c_str(), "rb"))
        {
            std::fclose (f);
            return true;
        }
        return false;
    }

    struct Figure
    {
        std::string what;
        int instances = 0;
        double cpuSeconds = 0.0, wallSeconds = 0.0;

        // Percent of one core, per instance (or in total for nothing loaded).
        double percentPerInstance() const
        {
            return 100.0 * cpuSeconds / wallSeconds / (instances > 0 ? instances : 1);
        }
    };

    // Loads the instances, resumes them, lets them settle and measures the
    // process's CPU time over the given wall time.
    bool measure (const std::string& module, int instances, double seconds, bool surround, Figure& f)
    {
        std::vector<std::unique_ptr<VstTestHost>> hosts;

        for (int i = 0; i < instances; ++i)
        {
            std::string error;
            auto host = VstTestHost::load (module, error);

            if (host == nullptr)
            {
                std::fprintf (stderr, "%s\n", error.c_str());
                return false;
            }

            if (surround)
                host->setSpeakerArrangement (Vst2::Arrangement::s51, 6, Vst2::Arrangement::stereo, 2);

            host->setSampleRate (48000.0);
            host->setBlockSize (512);
            host->resume();
            hosts.push_back (std::move (host));
        }

        // Whatever the instances start up with (threads, first rebuilds) ends before measuring.
        std::this_thread::sleep_for (std::chrono::milliseconds (instances > 0 ? 1000 : 0));

        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        f.cpuSeconds = processCpuSeconds() - cpuStart;
        f.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        f.instances = instances;
        return true;
    }
}

int main (int argc, char** argv)
{
    std::string plugin = VQM_PLUGIN_MODULE;
    std::string peer = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
    double seconds = 5.0;
    int instances = 4;
    bool json = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string a (argv[i]);
        if (a == "--seconds" && i + 1 < argc)        seconds = std::atof (argv[++i]);
        else if (a == "--instances" && i + 1 < argc) instances = std::atoi (argv[++i]);
        else if (a == "--plugin" && i + 1 < argc)    plugin = argv[++i];
        else if (a == "--peer" && i + 1 < argc)      peer = argv[++i];
        else if (a == "--json")                      json = true;
        else
        {
            std::fprintf (stderr, "usage: vqm_idle_bench [--seconds S] [--instances N] [--plugin FILE] [--peer FILE] [--json]\n");
            return 2;
        }
    }

    if (! (seconds > 0.0) || instances < 1)
    {
        std::fprintf (stderr, "seconds must be above 0 and instances at least 1\n");
        return 2;
    }

    std::vector<Figure> figures;
    Figure floor { "nothing loaded" };

    if (! measure ({}, 0, seconds, false, floor))
        return 1;
    figures.push_back (floor);

    Figure ours { "vintrafelsorQM" };
    if (! measure (plugin, instances, seconds, true, ours))
        return 1;
    figures.push_back (ours);

    if (fileExists (peer))
    {
        Figure other { peer.substr (peer.find_last_of ('/') + 1) };
        if (measure (peer, instances, seconds, false, other))
            figures.push_back (other);
    }
    else
    {
        std::fprintf (stderr, "peer %s is not installed (scripts/setup.sh installs it); measured without it\n", peer.c_str());
    }

    if (! json)
        std::printf ("%d instances each, resumed, no audio, no window, %.1f s measured\n%-32s %12s %20s\n",
                     instances, seconds, "what", "cpu seconds", "% of a core each");

    for (auto& f : figures)
    {
        if (json)
            std::printf ("{\"what\":\"%s\",\"instances\":%d,\"cpu_seconds\":%.6f,\"wall_seconds\":%.3f,\"percent_of_core_per_instance\":%.4f}\n",
                         f.what.c_str(), f.instances, f.cpuSeconds, f.wallSeconds, f.percentPerInstance());
        else
            std::printf ("%-32s %12.4f %19.4f%%\n", f.what.c_str(), f.cpuSeconds, f.percentPerInstance());
    }

    return 0;
}
