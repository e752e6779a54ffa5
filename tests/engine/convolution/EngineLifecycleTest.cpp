// Re-initialisation with and without reset, and destruction after failures.

#include "AllocationCounter.h"
#include "ConvolutionReference.h"
#include "SConvolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace ConvolutionReference;
using namespace SCONVOLUTION;

namespace
{
// Input p through impulses 2p and 2p + 1 to outputs 0 and 1.
EngineSetup speakers (int numInputs, int impulseLength, int signalLength, uint32_t seed)
{
    EngineSetup s;
    s.numInputs = numInputs;
    s.numImpulses = 2 * numInputs;
    s.numOutputs = 2;
    for (int p = 0; p < numInputs; ++p)
    {
        s.routes.push_back ({ p, 2 * p, 0 });
        s.routes.push_back ({ p, 2 * p + 1, 1 });
    }
    for (int k = 0; k < s.numImpulses; ++k)
        s.impulses.push_back (sparseImpulse (impulseLength, seed + (uint32_t) k));
    for (int i = 0; i < numInputs; ++i)
        s.inputs.push_back (noise (signalLength, seed + 50u + (uint32_t) i));
    return s;
}

void route (SConvolution& engine, const EngineSetup& s)
{
    for (const Route& r : s.routes)
        engine.setRouting (r.input, r.impulse, r.output);
}

int initEngine (SConvolution& engine, const EngineSetup& s, int blockSize, bool reset, int latencyMode = 0)
{
    std::vector<const float*> impulses;
    for (const auto& h : s.impulses)
        impulses.push_back (h.data());
    return engine.init (s.numInputs, s.numImpulses, s.numOutputs, blockSize, -1, (int) s.impulses[0].size(),
                        impulses.data(), 1, reset, latencyMode);
}

// Processes samples [from, to) of the setup's inputs in calls of blockSize.
void run (SConvolution& engine, const EngineSetup& s, int64_t from, int64_t to, int blockSize,
          std::vector<std::vector<float>>& out)
{
    std::vector<const float*> in ((size_t) s.numInputs);
    std::vector<float*> o ((size_t) s.numOutputs);
    for (int64_t done = from; done < to; done += blockSize)
    {
        const int n = (int) std::min<int64_t> (blockSize, to - done);
        for (int i = 0; i < s.numInputs; ++i)
            in[(size_t) i] = s.inputs[(size_t) i].data() + done;
        for (int k = 0; k < s.numOutputs; ++k)
            o[(size_t) k] = out[(size_t) k].data() + done;
        engine.process (true, n, in.data(), o.data());
    }
}
} // namespace

TEST (EngineLifecycle, ResetReinitialisationLeavesEveryLineSilent)
{
    // Same block size (the tail's delay line keeps its dimensions) and others.
    const int blockSizes[][2] = { { 64, 64 }, { 512, 512 }, { 64, 100 }, { 4096, 64 } };
    for (const auto& b : blockSizes)
    {
        const EngineSetup before = speakers (3, 48000, 40000, 11);
        EngineSetup after = speakers (3, 48000, 90000, 23);
        for (auto& x : after.inputs)
            std::fill (x.begin(), x.begin() + 30000, 0.0f);

        SConvolution engine;
        route (engine, before);
        ASSERT_EQ (initEngine (engine, before, b[0], true), initOk);
        std::vector<std::vector<float>> scratch (2, std::vector<float> (40000));
        run (engine, before, 0, 40000, b[0], scratch);

        ASSERT_EQ (initEngine (engine, after, b[1], true), initOk);
        std::vector<std::vector<float>> out (2, std::vector<float> (90000));
        run (engine, after, 0, 90000, b[1], out);

        // Exactly silent up to the head partition that meets the new input
        // (within it, transform rounding of the later samples may show).
        double leaked = 0.0;
        for (const auto& o : out)
            for (int t = 0; t < 30000 - 30000 % b[1]; ++t)
                leaked = std::max (leaked, (double) std::abs (o[(size_t) t]));
        EXPECT_EQ (leaked, 0.0) << "blocks " << b[0] << " then " << b[1];

        const Comparison c = compare (out, convolve (after, 0));
        EXPECT_LE (c.maxError, 1.0e-5 * c.peak) << "blocks " << b[0] << " then " << b[1];
    }
}

TEST (EngineLifecycle, ResetWithMoreInputsGivesThemHistory)
{
    const EngineSetup small = speakers (1, 20000, 10000, 31);
    const EngineSetup large = speakers (3, 20000, 40000, 41);

    SConvolution engine;
    route (engine, small);
    ASSERT_EQ (initEngine (engine, small, 64, true), initOk);
    std::vector<std::vector<float>> scratch (2, std::vector<float> (10000));
    run (engine, small, 0, 10000, 64, scratch);

    route (engine, large);
    EXPECT_EQ (initEngine (engine, large, 64, false), numInputsChanged);
    ASSERT_EQ (initEngine (engine, large, 64, true), initOk);
    std::vector<std::vector<float>> out (2, std::vector<float> (40000));
    run (engine, large, 0, 20000, 64, out);

    // A re-blocking init primes the new lines from all three rings.
    ASSERT_EQ (initEngine (engine, large, 100, false), initOk);
    run (engine, large, 20000, 40000, 100, out);

    const Comparison c = compare (out, convolve (large, 0));
    EXPECT_LE (c.maxError, 1.0e-5 * c.peak);
}

TEST (EngineLifecycle, DestroyingAfterFailedInitsIsSafe)
{
    const EngineSetup s = speakers (2, 1000, 1000, 51);
    std::vector<const float*> impulses;
    for (const auto& h : s.impulses)
        impulses.push_back (h.data());

    // A first init that fails holds nothing and stores counts only once its
    // checks passed (outputNotRouted); destruction then releases what exists
    // and nothing else. The engine is built in memory full of garbage, so that
    // a count or ring pointer no constructor set would send the destructor
    // astray.
    struct Failure
    {
        int numInputs, numImpulses, numOutputs, blockSize, impulseLength, latencyMode, expected;
    };
    for (const Failure& f : { Failure{ 2, 4, 2, 64, 1000, 5, badLatencyMode },
                              Failure{ 2, 4, 2, 0, 1000, 0, badBlockSize },
                              Failure{ 2, 4, 2, 64, 0, 0, badImpulseLength },
                              Failure{ maxChannels, 4, 2, 64, 1000, 0, tooManyInputs },
                              Failure{ 2, maxChannels, 2, 64, 1000, 0, tooManyImpulses },
                              Failure{ 2, 4, maxChannels, 64, 1000, 0, tooManyOutputs },
                              Failure{ 2, 4, 3, 64, 1000, 0, outputNotRouted },
                              Failure{ 0, 4, 2, 64, 1000, 0, outputNotRouted } })
    {
        SCOPED_TRACE (f.expected);
        AllocationCounter::fillNewMemory (true);
        auto engine = std::make_unique<SConvolution>();
        AllocationCounter::fillNewMemory (false);
        route (*engine, s);
        EXPECT_EQ (engine->init (f.numInputs, f.numImpulses, f.numOutputs, f.blockSize, -1, f.impulseLength,
                                 impulses.data(), 1, true, f.latencyMode),
                   f.expected);
        const bool stored = f.expected == outputNotRouted;
        EXPECT_EQ (engine->getNumInputs(), stored ? f.numInputs : 0);
        EXPECT_EQ (engine->getNumOutputs(), stored ? f.numOutputs : 0);
        EXPECT_EQ (engine->getBlockSize(), f.blockSize);
        EXPECT_EQ (engine->getMemoryUsage64(), 0);
        engine.reset();
    }

    // A failure after a success keeps the previous lines; destruction still frees all.
    auto engine = std::make_unique<SConvolution>();
    route (*engine, s);
    ASSERT_EQ (engine->init (2, 4, 2, 64, -1, 1000, impulses.data(), 1, true, 0), initOk);
    EXPECT_EQ (engine->init (3, 4, 3, 64, -1, 1000, impulses.data(), 1, true, 0), outputNotRouted);

    // The failed init stored three inputs; a re-blocking init for them must
    // find a ring for the third before it primes the new lines.
    engine->setRouting (2, 0, 2);
    ASSERT_EQ (engine->init (3, 4, 3, 100, -1, 1000, impulses.data(), 1, false, 0), initOk);
    std::vector<float> x (100, 0.5f), y0 (100), y1 (100), y2 (100);
    const float* in[] = { x.data(), x.data(), x.data() };
    float* out[] = { y0.data(), y1.data(), y2.data() };
    engine->process (true, 100, in, out);
    engine.reset();
}

namespace
{
struct Stretch
{
    int64_t samples;
    int blockSize;
};

struct ContinuityCase
{
    const char* name;
    int latencyMode;
    std::vector<Stretch> stretches; // a re-initialisation without reset between stretches
};
} // namespace

TEST (EngineLifecycle, ReblockingWithoutResetContinuesTheConvolution)
{
    const ContinuityCase cases[] = {
        { "growing and shrinking blocks", 0, { { 30000, 64 }, { 30000, 100 }, { 20000, 512 }, { 2000, 1 }, { 20000, 33 }, { 20000, 4096 }, { 10000, 256 } } },
        // The ring holds 200000 samples; re-block after it has wrapped.
        { "after the ring wrapped", 0, { { 210000, 1000 }, { 20000, 64 }, { 15000, 129 } } },
        { "fixed latency ignores the block size", 10, { { 30000, 64 }, { 30000, 100 }, { 20000, 2048 } } },
    };

    for (const ContinuityCase& c : cases)
    {
        int64_t total = 0;
        for (const Stretch& s : c.stretches)
            total += s.samples;

        const EngineSetup setup = speakers (2, 20000, (int) total, 61);
        SConvolution engine;
        route (engine, setup);
        std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) total));

        int64_t at = 0;
        for (size_t i = 0; i < c.stretches.size(); ++i)
        {
            ASSERT_EQ (initEngine (engine, setup, c.stretches[i].blockSize, i == 0, c.latencyMode), 0) << c.name;
            run (engine, setup, at, at + c.stretches[i].samples, c.stretches[i].blockSize, out);
            at += c.stretches[i].samples;
        }

        const Comparison cmp = compare (out, convolve (setup, c.latencyMode == 0 ? 0 : 1 << c.latencyMode));
        EXPECT_LE (cmp.maxError, 1.0e-5 * cmp.peak)
            << c.name << ": worst at output " << cmp.worstOutput << " sample " << cmp.worstSample;
    }
}

TEST (EngineLifecycle, ResetSilencesTheLinesAndKeepsTheKernels)
{
    EngineSetup s = speakers (2, 48000, 120000, 71);
    for (auto& x : s.inputs)
        std::fill (x.begin() + 30000, x.begin() + 60000, 0.0f);

    SConvolution engine;
    route (engine, s);
    ASSERT_EQ (initEngine (engine, s, 128, true), initOk);
    std::vector<std::vector<float>> out (2, std::vector<float> (120000));
    run (engine, s, 0, 30000, 128, out);
    engine.reset();
    run (engine, s, 30000, 120000, 128, out);

    // After the reset the engine behaves as if it had heard silence before.
    EngineSetup later = s;
    for (auto& x : later.inputs)
        std::fill (x.begin(), x.begin() + 30000, 0.0f);
    const auto reference = convolve (later, 0);
    std::vector<std::vector<float>> tail (2), tailReference (2);
    std::vector<std::vector<double>> expected (2);
    for (int o = 0; o < 2; ++o)
    {
        tail[(size_t) o].assign (out[(size_t) o].begin() + 30000, out[(size_t) o].end());
        expected[(size_t) o].assign (reference[(size_t) o].begin() + 30000, reference[(size_t) o].end());
    }
    const Comparison c = compare (tail, expected);
    EXPECT_LE (c.maxError, 1.0e-5 * c.peak);
}
