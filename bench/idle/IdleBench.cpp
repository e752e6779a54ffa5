// What idle plug-in instances cost: N instances loaded through the test host,
// given a 5.1 layout, resumed and then left alone (no audio, no window) for a
// while, measured as the process's CPU time and reported as a percentage of
// one core per instance. The same is measured for nothing loaded (the floor of
// the measurement), for N bare threads that wake every 10 ms as the rebuild
// thread of each instance does (the cost an idle instance cannot go below),
// and for another vendor's VST 2.4 plug-in, in the same run.
// --threads also lists the CPU time of every thread of the process, by name.
//   vqm_idle_bench [--seconds S] [--instances N] [--plugin FILE] [--peer FILE] [--threads] [--json]
#include "CpuClock.h"
#include "VstTestHost.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// CPU seconds of each thread of this process, keyed by id, with its name.
std::map<std::string, std::pair<std::string, double>> cpuSecondsOfEachThread()
{
    std::map<std::string, std::pair<std::string, double>> threads;

    if (DIR* d = opendir ("/proc/self/task"))
    {
        while (dirent* e = readdir (d))
        {
            if (e->d_name[0] == '.')
                continue;

            const std::string folder = std::string ("/proc/self/task/") + e->d_name;
            std::string name;
            std::getline (std::ifstream (folder + "/comm"), name);

            // The first field is the time spent on a CPU, in nanoseconds.
            double onCpu = 0.0;
            std::ifstream (folder + "/schedstat") >> onCpu;
            threads[e->d_name] = { name, onCpu * 1e-9 };
        }
        closedir (d);
    }

    return threads;
}

bool showThreads = false;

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

// Measures the process's CPU time over the given wall time.
void measureNow (double seconds, Figure& f)
{
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = CpuClock::processSeconds();
    const auto threadsBefore = cpuSecondsOfEachThread();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    f.cpuSeconds = CpuClock::processSeconds() - cpuStart;
    f.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();

    if (showThreads)
        for (auto& [id, t] : cpuSecondsOfEachThread())
        {
            const auto before = threadsBefore.find (id);
            std::printf ("  thread %-8s %-28s %8.4f s\n", id.c_str(), t.first.c_str(),
                         t.second - (before != threadsBefore.end() ? before->second.second : 0.0));
        }
}

// N threads that each wait 10 ms on a condition variable, over and over.
void measureBareWakeups (int threads, double seconds, Figure& f)
{
    std::mutex lock;
    std::condition_variable condition;
    bool stop = false;
    std::vector<std::thread> sleepers;

    for (int i = 0; i < threads; ++i)
        sleepers.emplace_back ([&] {
            std::unique_lock<std::mutex> l (lock);
            while (! stop)
                condition.wait_for (l, std::chrono::milliseconds (10));
        });

    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    measureNow (seconds, f);
    f.instances = threads;

    {
        const std::lock_guard<std::mutex> l (lock);
        stop = true;
    }
    condition.notify_all();
    for (auto& t : sleepers)
        t.join();
}

// Loads the instances, resumes them, lets them settle and measures.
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
    measureNow (seconds, f);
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
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (a == "--instances" && i + 1 < argc)
            instances = std::atoi (argv[++i]);
        else if (a == "--plugin" && i + 1 < argc)
            plugin = argv[++i];
        else if (a == "--peer" && i + 1 < argc)
            peer = argv[++i];
        else if (a == "--threads")
            showThreads = true;
        else if (a == "--json")
            json = true;
        else
        {
            std::fprintf (stderr, "usage: vqm_idle_bench [--seconds S] [--instances N] [--plugin FILE] [--peer FILE] [--threads] [--json]\n");
            return 2;
        }
    }

    if (! (seconds > 0.0) || instances < 1)
    {
        std::fprintf (stderr, "seconds must be above 0 and instances at least 1\n");
        return 2;
    }

    std::vector<Figure> figures;
    Figure floor{ "nothing loaded" };

    if (! measure ({}, 0, seconds, false, floor))
        return 1;
    figures.push_back (floor);

    Figure bare{ "bare threads waking every 10 ms" };
    measureBareWakeups (instances, seconds, bare);
    figures.push_back (bare);

    Figure ours{ "vintrafelsorQM" };
    if (! measure (plugin, instances, seconds, true, ours))
        return 1;
    figures.push_back (ours);

    if (fileExists (peer))
    {
        Figure other{ peer.substr (peer.find_last_of ('/') + 1) };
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
