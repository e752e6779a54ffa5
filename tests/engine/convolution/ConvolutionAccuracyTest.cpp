// The engine's output against a double-precision direct convolution, over a
// table of block sizes, impulse lengths around every partition boundary, call
// slicings, routings and latency modes.

#include "ConvolutionReference.h"
#include "SConvolution.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace ConvolutionReference;

namespace
{

enum class Topology
{
    mono, // 1 input, 1 impulse, 1 output
    speakers, // 3 inputs, 6 impulses, 2 outputs: input p through 2p and 2p+1 to outputs 0 and 1
    fanOut, // 1 input through 3 impulses to 3 outputs
    fanIn, // 3 inputs, each through its own impulse, into 1 output
    sharedImpulse, // 3 inputs through impulse 0 to outputs 0, 1, 2
    unrouted, // 4 inputs, inputs 1 and 3 not routed at all but fed noise
    full63 // 63 inputs, impulses and outputs, two routes per input
};

struct AccuracyCase
{
    std::string name;
    int blockSize;
    int impulseLength;
    int latencyMode;
    Calls calls;
    Topology topology;
    bool dense; // dense noise impulses (short ones) instead of sparse taps
    int vectorLayout = 1;
    bool sparseInput = false; // a noise burst and clicks instead of noise throughout
};

EngineSetup makeSetup (const AccuracyCase& c)
{
    EngineSetup s;
    switch (c.topology)
    {
        case Topology::mono:
            s.numInputs = 1;
            s.numImpulses = 1;
            s.numOutputs = 1;
            s.routes = { { 0, 0, 0 } };
            break;
        case Topology::speakers:
            s.numInputs = 3;
            s.numImpulses = 6;
            s.numOutputs = 2;
            for (int p = 0; p < 3; ++p)
                s.routes.push_back ({ p, 2 * p, 0 }), s.routes.push_back ({ p, 2 * p + 1, 1 });
            break;
        case Topology::fanOut:
            s.numInputs = 1;
            s.numImpulses = 3;
            s.numOutputs = 3;
            s.routes = { { 0, 0, 0 }, { 0, 1, 1 }, { 0, 2, 2 } };
            break;
        case Topology::fanIn:
            s.numInputs = 3;
            s.numImpulses = 3;
            s.numOutputs = 1;
            s.routes = { { 0, 0, 0 }, { 1, 1, 0 }, { 2, 2, 0 } };
            break;
        case Topology::sharedImpulse:
            s.numInputs = 3;
            s.numImpulses = 1;
            s.numOutputs = 3;
            s.routes = { { 0, 0, 0 }, { 1, 0, 1 }, { 2, 0, 2 } };
            break;
        case Topology::unrouted:
            s.numInputs = 4;
            s.numImpulses = 2;
            s.numOutputs = 2;
            s.routes = { { 0, 0, 0 }, { 2, 1, 1 } };
            break;
        case Topology::full63:
        {
            constexpr int most = SCONVOLUTION::maxChannels - 1;
            s.numInputs = most;
            s.numImpulses = most;
            s.numOutputs = most;
            for (int i = 0; i < most; ++i)
                s.routes.push_back ({ i, i, most - 1 - i }), s.routes.push_back ({ i, (i + 1) % most, (i + 5) % most });
            break;
        }
    }

    for (int k = 0; k < s.numImpulses; ++k)
        s.impulses.push_back (c.dense ? denseImpulse (c.impulseLength, 100u + (uint32_t) k)
                                      : sparseImpulse (c.impulseLength, 100u + (uint32_t) k));

    // Long enough for every part of the impulse to meet the input, and for
    // several blocks of the largest sizes.
    const int length = c.impulseLength + 3 * c.blockSize + 3000;
    for (int i = 0; i < s.numInputs; ++i)
    {
        if (c.sparseInput)
        {
            std::vector<float> x ((size_t) length, 0.0f);
            const auto burst = noise (1500, 7u + (uint32_t) i);
            std::copy (burst.begin(), burst.end(), x.begin());
            for (int at : { 5000, 70000, 400000, 1000000, length - 2 })
                if (at > 0 && at < length)
                    x[(size_t) at] = 0.75f;
            s.inputs.push_back (x);
        }
        else
        {
            s.inputs.push_back (noise (length, 7u + (uint32_t) i));
        }
    }
    return s;
}

const char* callsName (Calls c)
{
    switch (c)
    {
        case Calls::exact: return "";
        case Calls::smaller: return "_smallerCalls";
        case Calls::random: return "_randomCalls";
        case Calls::longCall: return "_longCall";
    }
    return "";
}

const char* topologyName (Topology t)
{
    switch (t)
    {
        case Topology::mono: return "mono";
        case Topology::speakers: return "speakers";
        case Topology::fanOut: return "fanOut";
        case Topology::fanIn: return "fanIn";
        case Topology::sharedImpulse: return "sharedImpulse";
        case Topology::unrouted: return "unrouted";
        case Topology::full63: return "full63";
    }
    return "";
}

void add (std::vector<AccuracyCase>& cases, int blockSize, int length, int latency, Calls calls,
          Topology topology, bool dense, int vectorLayout = 1, bool sparseInput = false)
{
    std::string name = std::string (topologyName (topology)) + "_B" + std::to_string (blockSize) + "_L"
        + std::to_string (length) + callsName (calls);
    if (latency != 0)
        name += "_latency" + std::to_string (latency);
    if (vectorLayout == 0)
        name += "_scalar";
    cases.push_back ({ name, blockSize, length, latency, calls, topology, dense, vectorLayout, sparseInput });
}

std::vector<AccuracyCase> makeCases()
{
    std::vector<AccuracyCase> cases;

    // Every block size over head, middle and tail.
    for (int b : { 1, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 256, 257, 512, 1000, 4096, 8192 })
        add (cases, b, 20000, 0, Calls::exact, b < 32 ? Topology::mono : Topology::speakers, false);

    // Impulse lengths on both sides of the head/middle and middle/tail boundaries.
    for (int b : { 32, 64, 128, 512 })
        for (int l : { 511, 512, 513, 1023, 1024, 1025, 2047, 2048, 2049, 16383, 16384, 16385 })
            add (cases, b, l, 0, Calls::exact, Topology::mono, l <= 2049);

    // Fixed latency: the middle line starts at 0 and the tail at 16384 - 2^x.
    for (int x = 9; x <= 13; ++x)
        for (int l : { 16384 - (1 << x) - 1, 16384 - (1 << x), 16384 - (1 << x) + 1, 48000 })
            add (cases, 64, l, x, x == 11 ? Calls::random : Calls::exact,
                 l == 48000 ? Topology::speakers : Topology::mono, false);

    // Call slicings and long impulses.
    add (cases, 64, 48000, 0, Calls::exact, Topology::speakers, false);
    add (cases, 512, 48000, 0, Calls::exact, Topology::speakers, false);
    add (cases, 100, 48000, 0, Calls::smaller, Topology::speakers, false);
    add (cases, 100, 48000, 0, Calls::random, Topology::speakers, false);
    add (cases, 256, 48000, 0, Calls::random, Topology::speakers, false);
    add (cases, 100, 48000, 0, Calls::longCall, Topology::speakers, false);
    add (cases, 1000, 20000, 0, Calls::longCall, Topology::mono, false);
    add (cases, 256, 1323000, 0, Calls::exact, Topology::mono, false, 1, true);
    // Large blocks over many tail partitions: each call does many partitions' products.
    add (cases, 256, 200000, 0, Calls::exact, Topology::speakers, false);
    add (cases, 4096, 200000, 0, Calls::exact, Topology::speakers, false);
    add (cases, 1000, 200000, 0, Calls::random, Topology::speakers, false, 0);
    add (cases, 8192, 100000, 12, Calls::exact, Topology::fanOut, false);

    // Routings.
    for (Topology t : { Topology::fanOut, Topology::fanIn, Topology::sharedImpulse, Topology::unrouted })
        add (cases, 64, 20000, 0, Calls::exact, t, false);
    add (cases, 64, 20000, 0, Calls::exact, Topology::full63, false);
    add (cases, 129, 2000, 0, Calls::random, Topology::full63, true, 0);
    add (cases, 64, 20000, 0, Calls::exact, Topology::speakers, false, 0);

    return cases;
}

// Readable names in test listings instead of the bytes of the record.
void PrintTo (const AccuracyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConvolutionAccuracy : public ::testing::TestWithParam<AccuracyCase>
{
};

} // namespace

TEST_P (ConvolutionAccuracy, MatchesDirectConvolution)
{
    const AccuracyCase& c = GetParam();
    const EngineSetup setup = makeSetup (c);

    std::vector<std::vector<float>> out;
    ASSERT_EQ (runEngine (setup, c.blockSize, c.latencyMode, c.calls, out, c.vectorLayout), 0);

    const auto reference = convolve (setup, c.latencyMode == 0 ? 0 : 1 << c.latencyMode);
    const Comparison cmp = compare (out, reference);

    ASSERT_GT (cmp.peak, 0.0);
    EXPECT_LE (cmp.maxError, 1.0e-5 * cmp.peak)
        << "worst at output " << cmp.worstOutput << " sample " << cmp.worstSample << ": engine "
        << out[(size_t) cmp.worstOutput][(size_t) cmp.worstSample] << ", reference "
        << reference[(size_t) cmp.worstOutput][(size_t) cmp.worstSample];
}

INSTANTIATE_TEST_SUITE_P (Table, ConvolutionAccuracy, ::testing::ValuesIn (makeCases()),
                          [] (const ::testing::TestParamInfo<AccuracyCase>& p) { return p.param.name; });
