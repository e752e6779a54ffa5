// Our convolution engine side by side with zita-convolver 4 and JUCE's
// juce::dsp::Convolution (uniform zero latency and its non-uniform head mode),
// on the same inputs and impulses in one run.
//
// Workload A: 8 inputs, 16 impulses of 48000 samples (1 s at 48 kHz, decaying
// noise), 2 outputs; input p goes through impulses 2p and 2p + 1 to outputs 0
// and 1. Workload B: the same with 1323000-sample impulses (30 s at 44.1 kHz).
//
// Figures per (workload, block, engine): CPU time per second of audio with
// every thread of the process counted, the worst single call against the
// block's time budget, and our engine's memory. zita runs its later partition
// levels on threads of its own, so it is paced in real time (a faster loop
// would only make its levels late) and its CPU is the process CPU time.
//
// Usage: vqm_convolution_bench [--quick] [--json]
// --quick: three block sizes, shorter runs, one run per engine instead of three.

#include "CpuClock.h"
#include "SConvolution.h"

#include <JuceHeader.h>
#include <zita-convolver.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <string>
#include <vector>

namespace
{

constexpr int numInputs = 8;
constexpr int numImpulses = 16;
constexpr int numOutputs = 2;

double wallSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

void sleepUntil (double wall)
{
    timespec t{};
    t.tv_sec = (time_t) wall;
    t.tv_nsec = (long) ((wall - (double) t.tv_sec) * 1.0e9);
    clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

struct Workload
{
    const char* name;
    int impulseLength;
    double sampleRate;
    std::vector<std::vector<float>> impulses; // 16 of impulseLength
    std::vector<std::vector<float>> inputs; // 8 of one second plus a block
};

Workload makeWorkload (const char* name, int impulseLength, double rate)
{
    Workload w{ name, impulseLength, rate, {}, {} };
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int k = 0; k < numImpulses; ++k)
    {
        std::vector<float> h ((size_t) impulseLength);
        for (int t = 0; t < impulseLength; ++t)
            h[(size_t) t] = 0.05f * u (rng) * std::exp (-6.9f * (float) t / (float) impulseLength);
        w.impulses.push_back (std::move (h));
    }
    for (int i = 0; i < numInputs; ++i)
    {
        std::vector<float> x ((size_t) rate + 8192);
        for (float& v : x)
            v = 0.5f * u (rng);
        w.inputs.push_back (std::move (x));
    }
    return w;
}

// One engine under test.
class Runner
{
public:
    virtual ~Runner() = default;
    virtual const char* name() const = 0;
    // Builds the engine for the workload and block size; false when it cannot
    // run that block size (the note says why).
    virtual bool prepare (const Workload& w, int blockSize, std::string& note) = 0;
    virtual void process (const float* const* inputs, float* const* outputs, int n) = 0;
    virtual bool paced() const { return false; }
    virtual int64_t memoryBytes() const { return -1; }
    // Something the table should say about the last run, or nothing.
    virtual std::string runNote() const { return {}; }
};

class OurEngine : public Runner
{
public:
    const char* name() const override { return "vqm"; }

    bool prepare (const Workload& w, int blockSize, std::string&) override
    {
        engine = std::make_unique<SConvolution>();
        for (int p = 0; p < numInputs; ++p)
        {
            engine->setRouting (p, 2 * p, 0);
            engine->setRouting (p, 2 * p + 1, 1);
        }
        std::vector<const float*> impulses;
        for (const auto& h : w.impulses)
            impulses.push_back (h.data());
        return engine->init (numInputs, numImpulses, numOutputs, blockSize, SCONVOLUTION::callerRouting, w.impulseLength,
                             impulses.data(), /* vectorLayout */ 1, /* reset */ true, SCONVOLUTION::noLatency)
            == SCONVOLUTION::initOk;
    }

    void process (const float* const* inputs, float* const* outputs, int n) override
    {
        engine->process (true, n, inputs, outputs);
    }

    int64_t memoryBytes() const override { return engine->getMemoryUsage64(); }

private:
    std::unique_ptr<SConvolution> engine;
};

class ZitaEngine : public Runner
{
public:
    ~ZitaEngine() override { shutdown(); }

    const char* name() const override { return "zita"; }
    bool paced() const override { return true; }

    bool prepare (const Workload& w, int blockSize, std::string& note) override
    {
        shutdown();
        // Zero delay needs the smallest partition to equal the period, and
        // zita's partitions are powers of two from 64 on.
        if (blockSize < Convproc::MINPART || (blockSize & (blockSize - 1)) != 0)
        {
            note = "no zero-delay mode for this period";
            return false;
        }
        conv = std::make_unique<Convproc>();
        if (conv->configure (numInputs, numOutputs, (uint32_t) w.impulseLength, (uint32_t) blockSize,
                             (uint32_t) blockSize, Convproc::MAXPART, 1.0f)
            != 0)
        {
            note = "configure failed";
            return false;
        }
        for (int p = 0; p < numInputs; ++p)
            for (int o = 0; o < numOutputs; ++o)
                conv->impdata_create ((uint32_t) p, (uint32_t) o, 1,
                                      const_cast<float*> (w.impulses[(size_t) (2 * p + o)].data()), 0,
                                      w.impulseLength);
        if (conv->start_process (0, SCHED_OTHER) != 0)
        {
            note = "start failed";
            return false;
        }
        block = blockSize;
        lateCycles = 0;
        return true;
    }

    void process (const float* const* inputs, float* const* outputs, int n) override
    {
        for (int i = 0; i < numInputs; ++i)
            std::memcpy (conv->inpdata ((uint32_t) i), inputs[i], sizeof (float) * (size_t) n);
        // A level that has not finished its work in time leaves its part out
        // of the output (and costs less): such cycles are counted.
        if ((conv->process (false) & Convproc::FL_LATE) != 0)
            ++lateCycles;
        for (int o = 0; o < numOutputs; ++o)
            std::memcpy (outputs[o], conv->outdata ((uint32_t) o), sizeof (float) * (size_t) n);
    }

private:
    void shutdown()
    {
        if (conv == nullptr)
            return;
        conv->stop_process();
        for (int i = 0; i < 500 && ! conv->check_stop(); ++i)
            sleepUntil (wallSeconds() + 0.01);
        conv->cleanup();
        conv.reset();
    }

    std::string runNote() const override
    {
        return lateCycles == 0 ? std::string() : std::to_string (lateCycles) + " late cycles";
    }

private:
    long lateCycles = 0;

    std::unique_ptr<Convproc> conv;
    int block = 0;
};

// One juce::dsp::Convolution per input with a stereo impulse (2p, 2p + 1):
// the input goes to both channels, the two results add into the outputs.
class JuceEngine : public Runner
{
public:
    explicit JuceEngine (bool headModeToUse) : headMode (headModeToUse) {}

    const char* name() const override { return headMode ? "juce-head" : "juce-uniform"; }

    bool prepare (const Workload& w, int blockSize, std::string& note) override
    {
        convolutions.clear();
        block = blockSize;
        scratch.setSize (2, blockSize);
        const int headSize = juce::jlimit (1024, 16384, 8 * juce::nextPowerOfTwo (blockSize));
        for (int p = 0; p < numInputs; ++p)
        {
            auto c = headMode ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform{ headSize })
                              : std::make_unique<juce::dsp::Convolution>();
            c->prepare ({ w.sampleRate, (juce::uint32) blockSize, 2 });
            juce::AudioBuffer<float> ir (2, w.impulseLength);
            ir.copyFrom (0, 0, w.impulses[(size_t) (2 * p)].data(), w.impulseLength);
            ir.copyFrom (1, 0, w.impulses[(size_t) (2 * p + 1)].data(), w.impulseLength);
            c->loadImpulseResponse (std::move (ir), w.sampleRate, juce::dsp::Convolution::Stereo::yes,
                                    juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
            convolutions.push_back (std::move (c));
        }

        // The impulses are loaded on JUCE's background thread and faded in
        // by processing; wait until every instance runs the new ones.
        const double deadline = wallSeconds() + 120.0;
        for (;;)
        {
            bool loaded = true;
            for (auto& c : convolutions)
            {
                scratch.clear();
                juce::dsp::AudioBlock<float> b (scratch);
                c->process (juce::dsp::ProcessContextReplacing<float> (b));
                loaded = loaded && c->getCurrentIRSize() == w.impulseLength;
            }
            if (loaded)
                break;
            if (wallSeconds() > deadline)
            {
                note = "impulses not loaded in time";
                return false;
            }
            sleepUntil (wallSeconds() + 0.005);
        }
        // Let the cross-fade to the loaded impulses finish.
        for (int i = 0; i < 64; ++i)
            for (auto& c : convolutions)
            {
                scratch.clear();
                juce::dsp::AudioBlock<float> b (scratch);
                c->process (juce::dsp::ProcessContextReplacing<float> (b));
            }
        if (headMode)
            note = "head " + std::to_string (headSize);
        return true;
    }

    void process (const float* const* inputs, float* const* outputs, int n) override
    {
        std::memset (outputs[0], 0, sizeof (float) * (size_t) n);
        std::memset (outputs[1], 0, sizeof (float) * (size_t) n);
        for (int p = 0; p < numInputs; ++p)
        {
            scratch.copyFrom (0, 0, inputs[p], n);
            scratch.copyFrom (1, 0, inputs[p], n);
            juce::dsp::AudioBlock<float> b (scratch.getArrayOfWritePointers(), 2, (size_t) n);
            convolutions[(size_t) p]->process (juce::dsp::ProcessContextReplacing<float> (b));
            juce::FloatVectorOperations::add (outputs[0], scratch.getReadPointer (0), n);
            juce::FloatVectorOperations::add (outputs[1], scratch.getReadPointer (1), n);
        }
    }

private:
    bool headMode;
    int block = 0;
    juce::AudioBuffer<float> scratch;
    std::vector<std::unique_ptr<juce::dsp::Convolution>> convolutions;
};

struct Result
{
    std::string workload, engine, note;
    int block = 0;
    bool ran = false;
    double cpuPerAudioSecond = 0.0, worstCallUs = 0.0, worstWallUs = 0.0, budgetUs = 0.0, audioSeconds = 0.0;
    int64_t memory = -1;
};

Result measure (Runner& runner, const Workload& w, int blockSize, double audioSeconds, double wallCap)
{
    Result r;
    r.workload = w.name;
    r.engine = runner.name();
    r.block = blockSize;
    r.budgetUs = 1.0e6 * blockSize / w.sampleRate;

    if (! runner.prepare (w, blockSize, r.note))
        return r;
    r.ran = true;
    r.memory = runner.memoryBytes();

    std::vector<std::vector<float>> out (numOutputs, std::vector<float> ((size_t) blockSize));
    float* outs[numOutputs] = { out[0].data(), out[1].data() };
    const float* ins[numInputs];
    const int64_t period = (int64_t) w.sampleRate;
    int64_t samples = 0;

    // The worst call is measured in CPU time of the calling thread, so that
    // other programs preempting it on a busy machine do not count; the worst
    // wall time is shown beside it.
    auto step = [&] (double& worst, double& worstWall) {
        const int64_t at = samples % period;
        for (int i = 0; i < numInputs; ++i)
            ins[i] = w.inputs[(size_t) i].data() + at;
        const double c0 = CpuClock::threadSeconds();
        const double t0 = wallSeconds();
        runner.process (ins, outs, blockSize);
        worstWall = std::max (worstWall, wallSeconds() - t0);
        worst = std::max (worst, CpuClock::threadSeconds() - c0);
        samples += blockSize;
    };

    // Warm-up: caches, page faults, and a full cycle of the longest partitions.
    double ignored = 0.0, ignoredWall = 0.0;
    const double warmStart = wallSeconds();
    const int64_t warmSamples = (int64_t) (0.4 * w.sampleRate);
    while (samples < warmSamples && wallSeconds() - warmStart < wallCap / 4)
    {
        step (ignored, ignoredWall);
        if (runner.paced())
            sleepUntil (warmStart + (double) samples / w.sampleRate);
    }

    samples = 0;
    double worst = 0.0, worstWall = 0.0;
    const double cpu0 = CpuClock::processSeconds();
    const double wall0 = wallSeconds();
    const int64_t target = (int64_t) (audioSeconds * w.sampleRate);
    while (samples < target && wallSeconds() - wall0 < wallCap)
    {
        step (worst, worstWall);
        if (runner.paced())
            sleepUntil (wall0 + (double) samples / w.sampleRate);
    }
    const double cpu = CpuClock::processSeconds() - cpu0;

    r.audioSeconds = (double) samples / w.sampleRate;
    r.cpuPerAudioSecond = cpu / r.audioSeconds;
    r.worstCallUs = 1.0e6 * worst;
    r.worstWallUs = 1.0e6 * worstWall;
    const std::string runNote = runner.runNote();
    if (! runNote.empty())
        r.note += (r.note.empty() ? "" : "; ") + runNote;
    return r;
}

} // namespace

int main (int argc, char** argv)
{
    bool quick = false, json = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--quick")
            quick = true;
        else if (a == "--json")
            json = true;
        else
        {
            std::fprintf (stderr, "usage: %s [--quick] [--json]\n", argv[0]);
            return 2;
        }
    }

    const std::vector<int> blocks = quick ? std::vector<int>{ 64, 256, 1024 }
                                          : std::vector<int>{ 32, 64, 100, 128, 256, 512, 1024, 4096 };
    const double audioSeconds = quick ? 2.0 : 4.0;
    const double pacedSeconds = quick ? 1.5 : 3.0;
    const double wallCap = quick ? 3.0 : 5.0;
    const int repeats = quick ? 1 : 3;

    std::vector<Workload> workloads;
    workloads.push_back (makeWorkload ("A", 48000, 48000.0));
    workloads.push_back (makeWorkload ("B", 1323000, 44100.0));

    OurEngine ours;
    ZitaEngine zita;
    JuceEngine juceUniform (false), juceHead (true);
    Runner* runners[] = { &ours, &zita, &juceUniform, &juceHead };

    // Each engine is measured `repeats` times, the engines taking turns so that
    // they meet the same load of the machine; the best run of each counts.
    std::vector<Result> results;
    for (const Workload& w : workloads)
        for (int b : blocks)
        {
            std::vector<Result> best;
            for (int rep = 0; rep < repeats; ++rep)
                for (size_t e = 0; e < std::size (runners); ++e)
                {
                    Runner* r = runners[e];
                    // JUCE's uniform partitions of one block over a 30 s impulse
                    // run far slower than real time; one short capped run shows it.
                    const bool slowPeer = r == &juceUniform && w.impulseLength > 48000;
                    if (slowPeer && rep > 0)
                        continue;
                    const double seconds = r->paced() ? pacedSeconds : (slowPeer ? 0.5 : audioSeconds);
                    Result x = measure (*r, w, b, seconds, slowPeer ? 3.0 : wallCap);
                    if (rep == 0)
                        best.push_back (x);
                    else if (x.ran)
                    {
                        Result& k = best[e];
                        k.cpuPerAudioSecond = std::min (k.cpuPerAudioSecond, x.cpuPerAudioSecond);
                        k.worstCallUs = std::min (k.worstCallUs, x.worstCallUs);
                        k.worstWallUs = std::min (k.worstWallUs, x.worstWallUs);
                        if (x.note.size() > k.note.size())
                            k.note = x.note;
                    }
                    if (! json)
                        std::fprintf (stderr, "  measured %s B=%d %s\n", x.workload.c_str(), x.block, x.engine.c_str());
                }
            results.insert (results.end(), best.begin(), best.end());
        }

    if (json)
    {
        for (const Result& r : results)
        {
            if (! r.ran)
                continue;
            std::printf ("{\"workload\":\"%s\",\"block\":%d,\"engine\":\"%s\",\"cpu_per_audio_second\":%.6f,"
                         "\"worst_call_us\":%.1f,\"budget_us\":%.1f}\n",
                         r.workload.c_str(), r.block, r.engine.c_str(), r.cpuPerAudioSecond, r.worstCallUs,
                         r.budgetUs);
        }
        return 0;
    }

    auto find = [&] (const std::string& wl, int b, const std::string& e) -> const Result* {
        for (const Result& r : results)
            if (r.workload == wl && r.block == b && r.engine == e && r.ran)
                return &r;
        return nullptr;
    };

    std::printf ("\nBest of %d runs per engine, the engines taking turns.\n", repeats);
    std::printf ("CPU = CPU seconds per second of audio (all threads of the process)\n"
                 "worst = the longest call in CPU time of the calling thread, and against the block's budget;\n"
                 "wall = the longest call in wall time (includes preemption by other programs)\n\n");
    std::printf ("%-3s %5s  %-13s %9s %8s %10s %10s %10s %8s  %s\n", "wl", "block", "engine", "CPU", "worst%",
                 "worst us", "wall us", "budget us", "MiB", "note");
    for (const Result& r : results)
    {
        if (! r.ran)
        {
            std::printf ("%-3s %5d  %-13s %9s %8s %10s %10s %10.1f %8s  %s\n", r.workload.c_str(), r.block,
                         r.engine.c_str(), "-", "-", "-", "-", r.budgetUs, "-", r.note.c_str());
            continue;
        }
        char mem[32] = "-";
        if (r.memory >= 0)
            std::snprintf (mem, sizeof (mem), "%.1f", (double) r.memory / (1024.0 * 1024.0));
        std::string note = r.note;
        if (r.audioSeconds + 1.0e-9 < (r.engine == "zita" ? pacedSeconds : audioSeconds))
            note += (note.empty() ? "" : "; ") + std::string ("capped at ") + std::to_string (r.audioSeconds).substr (0, 4) + " s audio";
        std::printf ("%-3s %5d  %-13s %9.5f %7.1f%% %10.1f %10.1f %10.1f %8s  %s\n", r.workload.c_str(), r.block,
                     r.engine.c_str(), r.cpuPerAudioSecond, 100.0 * r.worstCallUs / r.budgetUs, r.worstCallUs,
                     r.worstWallUs, r.budgetUs, mem, note.c_str());
    }

    std::printf ("\nRatios (peer CPU / our CPU; above 1 means we use less)\n");
    std::printf ("%-3s %5s %10s %14s %11s\n", "wl", "block", "zita", "juce-uniform", "juce-head");
    for (const Workload& w : workloads)
        for (int b : blocks)
        {
            const Result* o = find (w.name, b, "vqm");
            if (o == nullptr)
                continue;
            auto ratio = [&] (const char* e) {
                const Result* p = find (w.name, b, e);
                return p == nullptr ? std::string ("-") : std::to_string (p->cpuPerAudioSecond / o->cpuPerAudioSecond).substr (0, 6);
            };
            std::printf ("%-3s %5d %10s %14s %11s\n", w.name, b, ratio ("zita").c_str(), ratio ("juce-uniform").c_str(),
                         ratio ("juce-head").c_str());
        }
    return 0;
}
