// The engine's interface: routing entries, initialisation errors and their
// order, the partition plan, the default routing schemes and the details of a
// process call.

#include "ConvolutionReference.h"
#include "MultiChannelConvolution.h"
#include "SConvolution.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace ConvolutionReference;
using namespace SCONVOLUTION;

namespace
{
// A single 1 at sample 0, so the output equals the input; length must be at least 1.
std::vector<float> unitImpulse (int length)
{
    std::vector<float> h ((size_t) length, 0.0f);
    h[0] = 1.0f;
    return h;
}
} // namespace

// setRouting() and clearRouting() return false for an input or impulse outside 0..maxChannels-1
// and for an output at or above maxChannels; lastChannel in every position is accepted.
TEST (EngineRouting, EntriesOutsideTheMatrixAreRefused)
{
    SConvolution engine;
    EXPECT_EQ (engine.getMaxChannels(), maxChannels);

    // A valid route first, so the test can show that the refused entries leave it alone.
    EXPECT_TRUE (engine.setRouting (0, 0, 0));
    struct Entry
    {
        int input, impulse, output;
        bool accepted;
    };
    for (const Entry& e : { Entry{ maxChannels, 0, 0, false }, Entry{ 0, maxChannels, 0, false },
                            Entry{ 0, 0, maxChannels, false }, Entry{ -1, 0, 0, false }, Entry{ 0, -1, 0, false },
                            Entry{ lastChannel, lastChannel, lastChannel, true } })
        EXPECT_EQ (engine.setRouting (e.input, e.impulse, e.output), e.accepted)
            << e.input << " " << e.impulse << " " << e.output;

    EXPECT_FALSE (engine.clearRouting (maxChannels, 0));
    EXPECT_FALSE (engine.clearRouting (0, -1));

    // The refused (0, 0, 64) left the route to output 0 in place.
    const auto h = unitImpulse (100);
    const float* impulses[] = { h.data() };
    EXPECT_EQ (engine.init (1, 1, 1, 64, -1, 100, impulses, 1, true, 0), initOk);

    // An output below -1 is stored, and counts as no route.
    EXPECT_TRUE (engine.setRouting (0, 0, -5));
    // (0, 0, -5) replaced the (0, 0, 0) entry, so output 0 has no route and init fails.
    EXPECT_EQ (engine.init (1, 1, 1, 64, -1, 100, impulses, 1, true, 0), outputNotRouted);
    EXPECT_TRUE (engine.setRouting (0, 0, 0));
    // Clearing the entry just restored leaves output 0 unrouted a second time.
    EXPECT_TRUE (engine.clearRouting (0, 0));
    EXPECT_EQ (engine.init (1, 1, 1, 64, -1, 100, impulses, 1, true, 0), outputNotRouted);
}

// Entries naming input 2 or impulse 2 lie beyond the counts of 2 and do not route anything, so
// output 1 stays unused until (0, 1, 1) is set.
TEST (EngineRouting, UnusedOutputsAndEntriesBeyondTheCountsFailInit)
{
    const auto h = unitImpulse (100);
    const float* impulses[] = { h.data(), h.data() };

    SConvolution engine;
    engine.setRouting (0, 0, 0);
    engine.setRouting (1, 1, 0);
    engine.setRouting (2, 0, 1); // input 2 does not exist
    engine.setRouting (0, 2, 1); // impulse 2 does not exist
    EXPECT_EQ (engine.init (2, 2, 2, 64, -1, 100, impulses, 1, true, 0), outputNotRouted);

    engine.setRouting (0, 1, 1);
    EXPECT_EQ (engine.init (2, 2, 2, 64, -1, 100, impulses, 1, true, 0), initOk);
}

namespace
{
// The defaults are the arguments of the baseline init that succeeds.
struct InitArgs
{
    int numInputs = 1, numImpulses = 1, numOutputs = 1, blockSize = 64, impulseLength = 100,
        vectorLayout = 1;
    bool reset = true;
    int latencyMode = 0;
};

struct ErrorCase
{
    const char* name;
    bool initialisedBefore; // a successful init (1, 1, 1, 64, 100, layout 1, latency 0) first
    InitArgs args;
    int expected;
};

// Starts from the defaults and applies changes by name; unknown names are ignored and "reset" is
// true for any non-zero value. E.g. with ({ { "reset", 0 }, { "in", 2 } }) gives 2 inputs, no
// reset and all else default.
InitArgs with (std::initializer_list<std::pair<const char*, int>> changes)
{
    InitArgs a;
    for (const auto& [field, value] : changes)
    {
        const std::string f = field;
        if (f == "in")
            a.numInputs = value;
        else if (f == "imp")
            a.numImpulses = value;
        else if (f == "out")
            a.numOutputs = value;
        else if (f == "block")
            a.blockSize = value;
        else if (f == "length")
            a.impulseLength = value;
        else if (f == "layout")
            a.vectorLayout = value;
        else if (f == "reset")
            a.reset = value != 0;
        else if (f == "latency")
            a.latencyMode = value;
    }
    return a;
}
} // namespace

// With several bad arguments, the first failing check in the engine's order wins. From the table,
// that order is: latency mode, then counts, layout, latency and length changed without reset, then
// block size, impulse length, too many inputs, impulses and outputs, and last the routing. The
// block size may change without a reset.
TEST (EngineInit, ErrorCodesComeInTheirOrder)
{
    const ErrorCase cases[] = {
        { "latency 5", false, with ({ { "latency", 5 } }), badLatencyMode },
        { "latency 8", false, with ({ { "latency", 8 } }), badLatencyMode },
        { "latency 14", false, with ({ { "latency", 14 } }), badLatencyMode },
        { "latency before block size", false, with ({ { "latency", -1 }, { "block", 0 } }), badLatencyMode },
        { "fewer inputs without reset", true, with ({ { "reset", 0 }, { "in", 2 } }), numInputsChanged },
        { "outputs without reset", true, with ({ { "reset", 0 }, { "out", 2 } }), numOutputsChanged },
        { "impulses without reset", true, with ({ { "reset", 0 }, { "imp", 2 } }), numImpulsesChanged },
        { "layout without reset", true, with ({ { "reset", 0 }, { "layout", 0 } }), vectorLayoutChanged },
        { "latency without reset", true, with ({ { "reset", 0 }, { "latency", 10 } }), latencyModeChanged },
        { "length without reset", true, with ({ { "reset", 0 }, { "length", 200 } }), impulseLengthChanged },
        { "inputs before length", true, with ({ { "reset", 0 }, { "in", 2 }, { "length", 200 } }), numInputsChanged },
        { "inputs before block size", true, with ({ { "reset", 0 }, { "in", 2 }, { "block", 0 } }), numInputsChanged },
        { "changes with reset", true, with ({ { "in", 2 }, { "length", 200 }, { "latency", 9 } }), initOk },
        { "block size 0", false, with ({ { "block", 0 } }), badBlockSize },
        { "impulse length 0", false, with ({ { "length", 0 } }), badImpulseLength },
        { "block size before length", false, with ({ { "block", 0 }, { "length", 0 } }), badBlockSize },
        { "64 inputs", false, with ({ { "in", maxChannels } }), tooManyInputs },
        { "block size before 64 inputs", false, with ({ { "in", maxChannels }, { "block", 0 } }), badBlockSize },
        { "length before 64 inputs", false, with ({ { "in", maxChannels }, { "length", 0 } }), badImpulseLength },
        { "64 impulses", false, with ({ { "imp", maxChannels } }), tooManyImpulses },
        { "64 outputs", false, with ({ { "out", maxChannels } }), tooManyOutputs },
        { "inputs before impulses", false,
          with ({ { "in", maxChannels }, { "imp", maxChannels }, { "out", maxChannels } }), tooManyInputs },
        { "impulses before outputs", false, with ({ { "imp", maxChannels }, { "out", maxChannels } }), tooManyImpulses },
        { "unused output", false, with ({ { "out", 2 } }), outputNotRouted },
        { "no inputs", false, with ({ { "in", 0 } }), outputNotRouted },
        { "no outputs", false, with ({ { "out", 0 } }), outputNotRouted },
        { "first init without reset builds", false, with ({ { "reset", 0 } }), initOk },
        { "block size without reset", true, with ({ { "reset", 0 }, { "block", 999 } }), initOk },
    };

    // 300 samples cover the 200-sample cases; every entry of the maxChannels pointers shares it,
    // so the cases with 64 impulses have data to read.
    std::vector<float> h (300, 0.0f);
    h[0] = 1.0f;
    std::vector<const float*> impulses (maxChannels, h.data());

    for (const ErrorCase& c : cases)
    {
        // A fresh engine per case, with only (0, 0, 0) routed, so earlier cases cannot leak in,
        // and the cases with 2 outputs or 0 inputs fail on routing.
        SConvolution engine;
        engine.setRouting (0, 0, 0);
        if (c.initialisedBefore)
        {
            ASSERT_EQ (engine.init (1, 1, 1, 64, -1, 100, impulses.data(), 1, true, 0), 0) << c.name;
        }

        const InitArgs& a = c.args;
        EXPECT_EQ (engine.init (a.numInputs, a.numImpulses, a.numOutputs, a.blockSize, -1, a.impulseLength,
                                impulses.data(), a.vectorLayout, a.reset, a.latencyMode),
                   c.expected)
            << c.name;
        // The block size is stored before anything is checked.
        EXPECT_EQ (engine.getBlockSize(), a.blockSize) << c.name;
    }
}

// A fresh engine reports 0 inputs and block size -1; a failed init leaves the counts of the last
// successful one.
TEST (EngineInit, CountsAreStoredOnlyByChecksThatPass)
{
    const auto h = unitImpulse (100);
    const float* impulses[] = { h.data(), h.data() };

    SConvolution engine;
    EXPECT_EQ (engine.getNumInputs(), 0);
    EXPECT_EQ (engine.getBlockSize(), -1);

    engine.setRouting (0, 0, 0);
    engine.setRouting (1, 1, 1);
    ASSERT_EQ (engine.init (2, 2, 2, 64, -1, 100, impulses, 1, true, 0), initOk);
    EXPECT_EQ (engine.getNumInputs(), 2);
    EXPECT_EQ (engine.getNumOutputs(), 2);

    // tooManyOutputs is refused before the output count is stored, so it stays 2.
    EXPECT_EQ (engine.init (2, 2, maxChannels, 64, -1, 100, impulses, 1, true, 0), tooManyOutputs);
    EXPECT_EQ (engine.getNumOutputs(), 2);
}

namespace
{
// One expected segment of a plan; for a disabled one, exponent, start and length are not checked.
struct Part
{
    bool enabled;
    int exponent, start, length;
};

// exponent is the latency exponent passed to planPartitions; planned is its expected return;
// headBlockSize is checked only when the head is enabled.
struct PlanCase
{
    const char* name;
    int mode, blockSize, exponent, impulseLength;
    bool planned;
    int headBlockSize;
    Part head, middle, tail;
};

constexpr Part off{ false, 0, 0, 0 };
constexpr int32_t zeroLatency = PartitionPlan::zeroLatency;
constexpr int32_t fixedLatency = PartitionPlan::fixedLatency;
} // namespace

// With zero latency the tail always starts at 16384 with exponent 14, e.g. B64 at 48000: head
// 0..1023 with exponent 7, middle 1024..16383 with length 15360, tail length 48000 - 16384 =
// 31616. Block sizes above 8192 plan as 8192. With latency 2^x there is no head, and the tail
// starts at 16384 - 2^x: for x = 13, 8192 with length 10000 - 8192 = 1808. Short impulses clip the
// head and drop the later segments. An exponent not matching the mode, or mode 4, is refused.
TEST (PartitionPlan, CutsTheImpulsesAsTheBlockSizeAsks)
{
    const PlanCase cases[] = {
        { "B64", zeroLatency, 64, 0, 48000, true, 64, { true, 7, 0, 1024 }, { true, 10, 1024, 15360 }, { true, 14, 16384, 31616 } },
        { "B512", zeroLatency, 512, 0, 48000, true, 512, { true, 10, 0, 16384 }, off, { true, 14, 16384, 31616 } },
        { "B8193", zeroLatency, 8193, 0, 48000, true, 8192, { true, 14, 0, 16384 }, off, { true, 14, 16384, 31616 } },
        { "B8192", zeroLatency, 8192, 0, 48000, true, 8192, { true, 14, 0, 16384 }, off, { true, 14, 16384, 31616 } },
        { "B1", zeroLatency, 1, 0, 48000, true, 1, { true, 6, 0, 512 }, { true, 9, 512, 15872 }, { true, 14, 16384, 31616 } },
        { "B32", zeroLatency, 32, 0, 48000, true, 32, { true, 6, 0, 512 }, { true, 9, 512, 15872 }, { true, 14, 16384, 31616 } },
        { "B33", zeroLatency, 33, 0, 48000, true, 33, { true, 7, 0, 512 }, { true, 9, 512, 15872 }, { true, 14, 16384, 31616 } },
        { "B65", zeroLatency, 65, 0, 48000, true, 65, { true, 8, 0, 1024 }, { true, 10, 1024, 15360 }, { true, 14, 16384, 31616 } },
        { "B128", zeroLatency, 128, 0, 48000, true, 128, { true, 8, 0, 2048 }, { true, 11, 2048, 14336 }, { true, 14, 16384, 31616 } },
        { "B256", zeroLatency, 256, 0, 48000, true, 256, { true, 9, 0, 2048 }, { true, 11, 2048, 14336 }, { true, 14, 16384, 31616 } },
        { "B257", zeroLatency, 257, 0, 48000, true, 257, { true, 10, 0, 16384 }, off, { true, 14, 16384, 31616 } },
        { "huge block", zeroLatency, 1 << 30, 0, 48000, true, 8192, { true, 14, 0, 16384 }, off, { true, 14, 16384, 31616 } },
        { "latency 10", fixedLatency, 64, 10, 48000, true, -1, off, { true, 10, 0, 15360 }, { true, 14, 15360, 32640 } },
        { "latency 13", fixedLatency, 64, 13, 10000, true, -1, off, { true, 13, 0, 8192 }, { true, 14, 8192, 1808 } },
        { "tail starts at the end", zeroLatency, 512, 0, 16384, true, 512, { true, 10, 0, 16384 }, off, off },
        { "head only", zeroLatency, 512, 0, 1000, true, 512, { true, 10, 0, 1000 }, off, off },
        { "head clipped", zeroLatency, 64, 0, 1000, true, 64, { true, 7, 0, 1000 }, off, off },
        { "short tail", zeroLatency, 64, 0, 20000, true, 64, { true, 7, 0, 1024 }, { true, 10, 1024, 15360 }, { true, 14, 16384, 3616 } },
        { "latency mode without exponent", fixedLatency, 64, 0, 48000, false, 0, off, off, off },
        { "exponent without latency", zeroLatency, 64, 9, 48000, false, 0, off, off, off },
        { "unknown mode", 4, 64, 0, 48000, false, 0, off, off, off },
    };

    for (const PlanCase& c : cases)
    {
        PartitionPlan plan;
        EXPECT_EQ (MultiChannelConvolution::planPartitions (plan, c.mode, c.blockSize, c.exponent, c.impulseLength),
                   c.planned)
            << c.name;
        EXPECT_EQ (plan.planned, c.planned) << c.name;
        if (! c.planned)
            continue;

        // Every accepted plan leaves the lead segment disabled or empty.
        const auto& lead = plan.segments[PartitionPlan::leadSegment];
        EXPECT_FALSE (lead.enabled && lead.length > 0) << c.name;
        const Part* expected[] = { &c.head, &c.middle, &c.tail };
        for (int s = PartitionPlan::headSegment; s <= PartitionPlan::tailSegment; ++s)
        {
            const auto& seg = plan.segments[s];
            const Part& e = *expected[s - PartitionPlan::headSegment];
            EXPECT_EQ (seg.enabled, e.enabled) << c.name << " segment " << s;
            if (! e.enabled)
                continue;
            EXPECT_EQ (seg.exponent, e.exponent) << c.name << " segment " << s;
            EXPECT_EQ (seg.start, e.start) << c.name << " segment " << s;
            EXPECT_EQ (seg.length, e.length) << c.name << " segment " << s;
        }
        if (c.head.enabled)
        {
            EXPECT_EQ (plan.segments[PartitionPlan::headSegment].headBlockSize, c.headBlockSize) << c.name;
        }
    }
}

// Scheme 0 routes only input 0 to output 0. Scheme 1 fans input 0 through impulse k to output k.
// Scheme 2 pairs input d, impulse d and output d up to the smallest count. Scheme 3 numbers
// impulses input-major, in * 2 + out, and scheme 4 output-major, out * 2 + in. Scheme 5 sends
// input i to outputs 2i and 2i + 1 through impulses 0 and 1, so a node for output 3 appears with
// only 3 outputs. Scheme 6 and zero inputs give an empty matrix.
TEST (DefaultRouting, SchemesDealTheImpulsesOut)
{
    struct SchemeCase
    {
        int scheme, inputs, outputs, impulses;
        std::string nodes;
    };
    auto node = [] (int in, int out, int ir) {
        return "<node in=\"" + std::to_string (in) + "\" out=\"" + std::to_string (out) + "\" ir=\""
            + std::to_string (ir) + "\" />";
    };

    const SchemeCase cases[] = {
        { 0, 2, 2, 2, node (0, 0, 0) },
        { 1, 1, 3, 4, node (0, 0, 0) + node (0, 1, 1) + node (0, 2, 2) },
        { 2, 3, 2, 3, node (0, 0, 0) + node (1, 1, 1) },
        { 3, 2, 2, 4, node (0, 0, 0) + node (0, 1, 1) + node (1, 0, 2) + node (1, 1, 3) },
        { 4, 2, 2, 4, node (0, 0, 0) + node (0, 1, 2) + node (1, 0, 1) + node (1, 1, 3) },
        { 5, 2, 3, 2, node (0, 0, 0) + node (0, 1, 1) + node (1, 2, 0) + node (1, 3, 1) },
        { 6, 2, 2, 2, "" },
        { 4, 0, 2, 2, "" },
    };

    for (const SchemeCase& c : cases)
        EXPECT_EQ (MultiChannelConvolution::getDefaultRoutingXml (c.scheme, c.inputs, c.outputs, c.impulses),
                   "<matrix>" + c.nodes + "</matrix>")
            << "scheme " << c.scheme;

    // Initialisation drops the outputs beyond the count (scheme 5's 3)...
    const auto h = unitImpulse (100);
    const float* impulses[] = { h.data(), h.data() };
    const int32_t unused[maxChannels][maxChannels] = {};
    MultiChannelConvolution core;
    // Scheme 5 in the scheme position sets the routing, as getRoutingXml() shows below.
    ASSERT_EQ (core.init (2, 2, 3, 64, 5, 100, impulses, 1, true, 0, 0, unused), initOk);
    EXPECT_EQ (core.getRoutingXml(), "<matrix>" + node (0, 0, 0) + node (0, 1, 1) + node (1, 2, 0) + "</matrix>");

    // ... and fails when an output stays unused.
    MultiChannelConvolution scheme0;
    // Scheme 0 routes only output 0, so output 1 of 2 is unused.
    EXPECT_EQ (scheme0.init (2, 2, 2, 64, 0, 100, impulses, 1, true, 0, 0, unused), outputNotRouted);
}

TEST (DefaultRouting, SchemeRoutesConvolveLikeTheirMatrix)
{
    EngineSetup s;
    s.numInputs = 2;
    s.numImpulses = 2;
    s.numOutputs = 2;
    // These routes are used only by the reference; the engine gets its routing from scheme 2 in
    // init() below, with no setRouting() calls.
    s.routes = { { 0, 0, 0 }, { 1, 1, 1 } }; // scheme 2: input d through impulse d to output d
    s.impulses = { sparseImpulse (20000, 1), sparseImpulse (20000, 2) };
    s.inputs = { noise (30000, 3), noise (30000, 4) };

    SConvolution engine;
    const float* impulses[] = { s.impulses[0].data(), s.impulses[1].data() };
    ASSERT_EQ (engine.init (2, 2, 2, 128, 2, 20000, impulses, 1, true, 0), initOk);

    std::vector<std::vector<float>> out (2, std::vector<float> (30000, 0.0f));
    // 30000 = 234 × 128 + 48, so the last call processes 48 samples.
    for (int done = 0; done < 30000; done += 128)
    {
        const float* in[] = { s.inputs[0].data() + done, s.inputs[1].data() + done };
        float* o[] = { out[0].data() + done, out[1].data() + done };
        engine.process (true, std::min (128, 30000 - done), in, o);
    }
    const Comparison c = compare (out, convolve (s, 0));
    EXPECT_LE (c.maxError, 1.0e-5 * c.peak);
}

TEST (EngineProcess, EmptyCallChangesNothingAndTheRingWraps)
{
    const auto h = unitImpulse (100);
    const float* impulses[] = { h.data() };
    int32_t routing[maxChannels][maxChannels];
    for (auto& row : routing)
        for (auto& e : row)
            e = -1;
    routing[0][0] = 0;

    MultiChannelConvolution core;
    ASSERT_EQ (core.init (1, 1, 1, 1000, -1, 100, impulses, 1, true, 0, 0, routing), initOk);

    std::vector<float> in (250000, 0.25f), out (250000, 5.0f);
    const float* ins[] = { in.data() };
    float* outs[] = { out.data() };

    // Calls with 0 or a negative count return 1 and touch neither the output nor the ring
    // position.
    EXPECT_EQ (core.process (true, 0, ins, outs), 1);
    EXPECT_EQ (core.process (true, -3, ins, outs), 1);
    EXPECT_EQ (out[0], 5.0f);
    EXPECT_EQ (core.getRingPosition(), 0);

    for (int i = 0; i < 200; ++i)
        core.process (true, 1000, ins, outs);
    // 200 calls of 1000 samples bring the position back to 0; with the 1 + 250000 → 50001 step
    // below, this fits a ring of 200000 samples.
    EXPECT_EQ (core.getRingPosition(), 0);
    core.process (true, 1, ins, outs);
    EXPECT_EQ (core.getRingPosition(), 1);

    // A call longer than the ring keeps only its last samples.
    core.process (true, 250000, ins, outs);
    EXPECT_EQ (core.getRingPosition(), 50001);
}

TEST (EngineProcess, StatusTellsWhenACallEndsOnAHeadPartition)
{
    const auto h = sparseImpulse (2000, 5);
    const float* impulses[] = { h.data() };
    std::vector<float> in (1000, 0.5f), out (1000);
    const float* ins[] = { in.data() };
    float* outs[] = { out.data() };

    SConvolution engine;
    engine.setRouting (0, 0, 0);
    ASSERT_EQ (engine.init (1, 1, 1, 64, -1, 2000, impulses, 1, true, 0), initOk);
    std::vector<int> status;
    for (int i = 0; i < 8; ++i)
        status.push_back (engine.process (true, 48, ins, outs));
    // Calls of 48 samples end on a multiple of the 64-sample head block every fourth call: 4 × 48
    // = 192 = 3 × 64 and 8 × 48 = 384 = 6 × 64; then 384 + 64 = 448 = 7 × 64.
    EXPECT_EQ (status, (std::vector<int>{ 0, 0, 0, 1, 0, 0, 0, 1 }));
    EXPECT_EQ (engine.process (true, 64, ins, outs), 1);
    EXPECT_EQ (engine.process (true, 200, ins, outs), 0); // 64, 64, 64 and 8

    // With a latency there is no head line.
    ASSERT_EQ (engine.init (1, 1, 1, 64, -1, 2000, impulses, 1, true, 10), initOk);
    // Without a head segment, every call reports 1, even one that is not block-sized.
    EXPECT_EQ (engine.process (true, 48, ins, outs), 1);
}

TEST (EngineProcess, WithoutOverwriteTheLinesAddToTheOutputs)
{
    EngineSetup s;
    s.numInputs = 1;
    s.numImpulses = 1;
    s.numOutputs = 1;
    s.routes = { { 0, 0, 0 } };
    s.impulses = { sparseImpulse (20000, 8) };
    s.inputs = { noise (24000, 9) };

    SConvolution engine;
    engine.setRouting (0, 0, 0);
    const float* impulses[] = { s.impulses[0].data() };
    ASSERT_EQ (engine.init (1, 1, 1, 64, -1, 20000, impulses, 1, true, 0), initOk);

    // The outputs start at 0.5 and, with overwrite false, the engine adds to them; the 0.5 is
    // subtracted before comparing.
    std::vector<std::vector<float>> out (1, std::vector<float> (24000, 0.5f));
    for (int done = 0; done < 24000; done += 64)
    {
        const float* in[] = { s.inputs[0].data() + done };
        float* o[] = { out[0].data() + done };
        engine.process (false, 64, in, o);
    }
    for (float& v : out[0])
        v -= 0.5f;
    const Comparison c = compare (out, convolve (s, 0));
    EXPECT_LE (c.maxError, 1.0e-5 * c.peak);
}

TEST (EngineMemory, TailPartitionsAndRingsAreCountedWithoutOverflow)
{
    // One input, one impulse: the tail holds 2 x 10 blocks of 128 KiB, the ring 931072 bytes.
    const int length = 16384 + 10 * 8192;
    // length = 16384 + 10 × 8192 = 98304: exactly ten tail partitions after the start at 16384.
    std::vector<float> h ((size_t) length, 0.0f);
    h[0] = 1.0f;
    const float* impulses[] = { h.data(), h.data() };

    SConvolution one;
    one.setRouting (0, 0, 0);
    ASSERT_EQ (one.init (1, 1, 1, 512, -1, length, impulses, 1, true, 0), initOk);
    const int64_t base = one.getMemoryUsage64();
    // The lower bound is the ring plus 20 blocks of 131072 bytes; the 4 MiB margin leaves room for
    // the head, middle and bookkeeping.
    EXPECT_GE (base, 931072 + 20 * 131072);
    EXPECT_LT (base, 931072 + 20 * 131072 + 4 * 1024 * 1024);
    // The int form matches the 64-bit value while it fits.
    EXPECT_EQ (one.getMemoryUsage(), (int) base);

    // A second input adds its ring and its tail delay line.
    SConvolution two;
    two.setRouting (0, 0, 0);
    two.setRouting (1, 0, 0);
    ASSERT_EQ (two.init (2, 1, 1, 512, -1, length, impulses, 1, true, 0), initOk);
    // Only the second input's ring and 10 tail blocks are required of the growth; the impulse data
    // is shared.
    EXPECT_GE (two.getMemoryUsage64() - base, 931072 + 10 * 131072);

    // 30 s impulses at 192 kHz need more than an int can count.
    EXPECT_EQ (SConvolution::saturatingBytes (int64_t (126) * 703 * 131072), std::numeric_limits<int>::max());
    EXPECT_EQ (SConvolution::saturatingBytes (int64_t (std::numeric_limits<int>::max()) + 1),
               std::numeric_limits<int>::max());
    EXPECT_EQ (SConvolution::saturatingBytes (12345), 12345);
}
