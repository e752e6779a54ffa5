// Processing allocates nothing, takes no lock and starts no thread, whatever
// the block size, call slicing, latency or channel count.

#include "AllocationCounter.h"
#include "ConvolutionReference.h"
#include "SConvolution.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ConvolutionReference;

TEST (RealTimeSafety, CounterSeesAllocations)
{
    // The hook itself works.
    AllocationCounter::arm();
    // The vector is deleted only after disarm, so the counted window holds just this allocation
    // and the check shows that operator new is seen at all.
    std::vector<int>* v = new std::vector<int> (100);
    const auto counted = AllocationCounter::disarm();
    delete v;
    EXPECT_GE (counted.allocations, 1);
}

TEST (RealTimeSafety, ProcessAllocatesNothingLocksNothingStartsNoThread)
{
    struct SafetyCase
    {
        int numInputs, numOutputs, blockSize, impulseLength, latencyMode;
    };
    const SafetyCase cases[] = {
        { 2, 2, 64, 48000, 0 }, // head, middle and tail
        { 3, 2, 1000, 20000, 0 }, // head and tail
        { 1, 1, 1, 2000, 0 }, // head and middle, block of one
        { 2, 2, 100, 48000, 11 }, // fixed latency
        { 63, 63, 129, 3000, 0 }, // every channel
    };

    // Each case builds a fresh engine with as many impulses as inputs, and impulse k is a sparse
    // impulse seeded with k.
    for (const SafetyCase& c : cases)
    {
        const int numImpulses = c.numInputs;
        std::vector<std::vector<float>> impulses;
        std::vector<const float*> impulsePointers;
        for (int k = 0; k < numImpulses; ++k)
            impulses.push_back (sparseImpulse (c.impulseLength, (uint32_t) k));
        for (const auto& h : impulses)
            impulsePointers.push_back (h.data());

        SConvolution engine;
        // Input i goes through impulse i to output 0 and also to output i. Input 0 is routed to
        // output 0 only once, so with 63 channels every output gets at least one route.
        for (int i = 0; i < c.numInputs; ++i)
            for (int o = 0; o < c.numOutputs; ++o)
                if (i == o || o == 0)
                    engine.setRouting (i, i, o);
        ASSERT_EQ (engine.init (c.numInputs, numImpulses, c.numOutputs, c.blockSize, -1, c.impulseLength,
                                impulsePointers.data(), 1, true, c.latencyMode),
                   0);

        const int longest = 20000;
        // Every input carries the same 20000 samples of noise. That is enough for any single call
        // below, since the largest call is 20000 and the largest block size is 1000.
        std::vector<std::vector<float>> in ((size_t) c.numInputs, noise (longest, 3));
        std::vector<std::vector<float>> out ((size_t) c.numOutputs, std::vector<float> (longest));
        std::vector<const float*> ins;
        std::vector<float*> outs;
        for (auto& x : in)
            ins.push_back (x.data());
        for (auto& y : out)
            outs.push_back (y.data());

        std::mt19937 rng (5);
        // Sizes run from 0 to blockSize inclusive, so calls of zero samples are also processed.
        std::uniform_int_distribution<int> randomSize (0, c.blockSize);
        // Taken before arming and compared after the loop, so that a thread started during
        // processing and still alive shows even apart from the start counter.
        const int threadsBefore = AllocationCounter::countThreads();

        AllocationCounter::arm();
        int64_t samples = 0;
        for (int call = 0; samples < 60000; ++call)
        {
            // Calls 0, 3, 6, 9 and so on use a random size, call 7 feeds 20000 samples at once,
            // far beyond any block, and the rest use the block size. The flag alternates true,
            // false.
            const int n = call == 7 ? longest : (call % 3 == 0 ? randomSize (rng) : c.blockSize);
            engine.process (call % 2 == 0, n, ins.data(), outs.data());
            samples += n;
        }
        const auto counted = AllocationCounter::disarm();

        EXPECT_EQ (counted.allocations, 0) << "block " << c.blockSize;
        EXPECT_EQ (counted.locks, 0) << "block " << c.blockSize;
        EXPECT_EQ (counted.threadStarts, 0) << "block " << c.blockSize;
        EXPECT_EQ (AllocationCounter::countThreads(), threadsBefore);
    }
}
