// Initialisation without the memory it needs: each allocation it makes is
// failed in turn (operator new throws, malloc returns null). Every time, init
// reports outOfMemory without touching the missing memory, and the same engine
// initialised again with memory convolves as the direct reference does.

#include "AllocationCounter.h"
#include "ConvolutionReference.h"
#include "SConvolution.h"

#include <gtest/gtest.h>

#include <vector>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

using namespace ConvolutionReference;

namespace
{
// Impulses of this length give a head, a middle and a tail line at block
// size 256, and a head and a tail line at 1024.
constexpr int impulseLength = 17000;
constexpr int signalLength = 17500;

// Input p through impulse p to output 0.
EngineSetup speakers (int numInputs)
{
    EngineSetup s;
    s.numInputs = numInputs;
    s.numImpulses = numInputs;
    s.numOutputs = 1;
    for (int p = 0; p < numInputs; ++p)
        s.routes.push_back ({ p, p, 0 });
    for (int k = 0; k < s.numImpulses; ++k)
        s.impulses.push_back (sparseImpulse (impulseLength, 40u + (uint32_t) k));
    for (int i = 0; i < numInputs; ++i)
        s.inputs.push_back (noise (signalLength, 90u + (uint32_t) i));
    return s;
}

struct Init
{
    int numInputs;
    int blockSize;
    bool reset;
};

// The setups of one and two inputs, made before anything is counted.
const EngineSetup& setupFor (int numInputs)
{
    static const EngineSetup setups[] = { speakers (1), speakers (2) };
    return setups[numInputs - 1];
}

// Allocates nothing but what the engine does.
int initEngine (SConvolution& engine, const Init& step)
{
    const EngineSetup& s = setupFor (step.numInputs);
    const float* impulses[2] = {};
    for (int k = 0; k < s.numImpulses; ++k)
        impulses[k] = s.impulses[(size_t) k].data();
    for (const Route& r : s.routes)
        engine.setRouting (r.input, r.impulse, r.output);
    return engine.init (s.numInputs, s.numImpulses, s.numOutputs, step.blockSize, SCONVOLUTION::callerRouting,
                        impulseLength, impulses, 1, step.reset, SCONVOLUTION::noLatency);
}

// Feeds the whole signal in blocks and returns what came out.
std::vector<std::vector<float>> run (SConvolution& engine, const EngineSetup& s, int blockSize)
{
    std::vector<std::vector<float>> out ((size_t) s.numOutputs, std::vector<float> ((size_t) signalLength, 1.0e30f));
    std::vector<const float*> in ((size_t) s.numInputs);
    std::vector<float*> o ((size_t) s.numOutputs);
    for (int done = 0; done < signalLength; done += blockSize)
    {
        const int n = std::min (blockSize, signalLength - done);
        for (int i = 0; i < s.numInputs; ++i)
            in[(size_t) i] = s.inputs[(size_t) i].data() + done;
        for (int k = 0; k < s.numOutputs; ++k)
            o[(size_t) k] = out[(size_t) k].data() + done;
        engine.process (true, n, in.data(), o.data());
    }
    return out;
}
} // namespace

TEST (EngineOutOfMemory, EveryAllocationOfInitFailedInTurn)
{
#if defined(__GLIBC__)
    // Thousands of engines are built here. Blocks given back stay with the
    // process for the next one: pages fresh from the system, which large
    // blocks would otherwise get every time, cost ten times the test's own
    // work in some virtual machines.
    mallopt (M_MMAP_THRESHOLD, 64 << 20);
    mallopt (M_TRIM_THRESHOLD, 256 << 20);
#endif

    struct Case
    {
        const char* what;
        std::vector<Init> before; // made with memory
        Init failing; // made with one allocation failing
    };
    const Case cases[] = {
        { "first init: a ring, head, middle and tail line", {}, { 1, 256, true } },
        { "reset init with another input: a ring added, the tail line re-initialised in place",
          { { 1, 1024, true } },
          { 2, 256, true } },
        { "init without reset: head and middle rebuilt and primed", { { 1, 1024, true } }, { 1, 256, false } },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        const EngineSetup& s = setupFor (c.failing.numInputs);
        const auto expected = convolve (s, 0);

        auto prepared = [&] (SConvolution& engine) {
            for (const Init& step : c.before)
                ASSERT_EQ (initEngine (engine, step), SCONVOLUTION::initOk);
        };

        // The allocations of the init in question, counted on an engine in
        // the same state (after one whole run, so that nothing done once per
        // process is counted).
        long allocations = 0;
        for (int pass = 0; pass < 2; ++pass)
        {
            SConvolution engine;
            prepared (engine);
            AllocationCounter::arm();
            const int code = initEngine (engine, c.failing);
            allocations = AllocationCounter::disarm().allocations;
            ASSERT_EQ (code, SCONVOLUTION::initOk);
        }
        ASSERT_GT (allocations, 100);

        for (long n = 1; n <= allocations; ++n)
        {
            SCOPED_TRACE ("allocation " + std::to_string (n) + " of " + std::to_string (allocations));
            SConvolution engine;
            prepared (engine);

            AllocationCounter::arm (n);
            const int code = initEngine (engine, c.failing);
            const auto counted = AllocationCounter::disarm();
            ASSERT_EQ (counted.failures, 1);
            ASSERT_EQ (code, SCONVOLUTION::outOfMemory);

            // With memory again the same engine builds everything anew, also
            // when the call itself asks to keep what was there.
            ASSERT_EQ (initEngine (engine, c.failing), SCONVOLUTION::initOk);
            const Comparison result = compare (run (engine, s, c.failing.blockSize), expected);
            ASSERT_LE (result.maxError, 1.0e-5 * result.peak)
                << "output " << result.worstOutput << " sample " << result.worstSample;
        }
    }
}
