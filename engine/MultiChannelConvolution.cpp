/*
 * Drives multi-channel partitioned convolution. init checks the arguments, builds a matrix routing
 * each input and impulse pair to an output, plans which part of the impulses a head, middle and
 * tail line cover, and builds those lines with their kernels. process writes each input into its
 * latency ring, then runs tail, middle and head in that order, so the first line present replaces
 * the outputs and the others add. A non-resetting zero-latency init rebuilds only head and middle
 * and replays the ring history into them while the tail runs on.
 */
#include "MultiChannelConvolution.h"

#include "EngineUtilities.h"
#include "HDLine.h"
#include "MemoryManager.h"
#include "TDLine.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace SCONVOLUTION
{

// Every entry starts as -1, meaning no route.
MultiChannelConvolution::MultiChannelConvolution()
    : manager (std::make_unique<MemoryManager>())
{
    for (auto& row : routing)
        for (int32_t& entry : row)
            entry = -1;
}

// The rings go back through the manager before the manager itself is destroyed.
MultiChannelConvolution::~MultiChannelConvolution()
{
    for (int32_t i = 0; i < numRings; ++i)
    {
        manager->release (latencyRings[i]);
        latencyRings[i] = nullptr;
    }
    numRings = 0;
    manager.reset();
    deleteLines();
}

void MultiChannelConvolution::deleteLines()
{
    head.reset();
    tail.reset();
    middle.reset();
}

bool MultiChannelConvolution::allocateMissingRings()
{
    // Rings are only ever added: a later init with more inputs than any before
    // needs history for the new ones as well.
    for (; numRings < numInputs; ++numRings)
    {
        // Each ring has ringGuard floats past ringLength; primeLines fills them with a copy of the
        // ring's start, so a read that begins near the end continues across the wrap.
        void* ring = manager->allocate ((ringLength + ringGuard) * (int32_t) sizeof (float),
                                        "Latency_buffer Channel" + numberToString (numRings));
        if (ring == nullptr)
            return false;
        latencyRings[numRings] = static_cast<float*> (ring);
    }
    return true;
}

int32_t MultiChannelConvolution::init (int32_t newNumInputs, int32_t newNumImpulses,
                                       int32_t newNumOutputs, int32_t newBlockSize,
                                       int32_t routingScheme, int32_t newImpulseLength,
                                       const float* const* impulses, int32_t newVectorLayout,
                                       bool reset, int32_t newLatencyMode, int32_t newFftOption,
                                       const int32_t callerRoutingMatrix[maxChannels][maxChannels])
{
    // Stored even when the checks below fail or a latency init returns early.
    blockSize = newBlockSize;

    // Without a previous init there is nothing to continue from.
    if (firstInit)
        reset = true;

    const int32_t failure = checkArguments (newNumInputs, newNumImpulses, newNumOutputs, newBlockSize,
                                            newImpulseLength, newVectorLayout, reset, newLatencyMode);
    if (failure != initOk)
        return failure;

    // With a latency the lines do not depend on the block size.
    if (! reset && newLatencyMode != noLatency)
        return initOk;

    // From here a rebuild follows: either a reset, or a zero-latency init with unchanged counts
    // whose block size may differ.
    fftOption = newFftOption;
    vectorLayout = newVectorLayout;
    numInputs = newNumInputs;
    numImpulses = newNumImpulses;
    numOutputs = newNumOutputs;
    latencyMode = newLatencyMode;
    impulseLength = newImpulseLength;

    // A count below 1 routes nothing and is reported as an unrouted output.
    if (numInputs < 1 || numImpulses < 1 || numOutputs < 1)
        return outputNotRouted;

    buildRouting (routingScheme, callerRoutingMatrix);
    if (! everyOutputRouted())
        return outputNotRouted;

    // Without latency the exponent is 0 (noLatency), as the zero-latency plan asks.
    planPartitions (plan, latencyMode == noLatency ? PartitionPlan::zeroLatency : PartitionPlan::fixedLatency,
                    blockSize, latencyMode, impulseLength);

    if (! buildLines (impulses, reset))
    {
        // What was built is given back at once; the rings stay. Lines that
        // missed a part of their memory must never run, and a tail line left
        // from before no longer fits the others: the next init builds all.
        deleteLines();
        firstInit = true;
        return outOfMemory;
    }

    return initOk;
}

bool MultiChannelConvolution::buildLines (const float* const* impulses, bool reset) noexcept
{
    // The engine's own allocations report failure by result; what the
    // standard library allocates on the way (lines, names, tables) throws.
    try
    {
        // Every input needs its ring, also when an earlier init raised the
        // input count and then failed before its rings were made.
        if (! allocateMissingRings())
            return false;

        // A reset forgets the history: rings zeroed and the write position back at 0 before any
        // line is built.
        if (reset)
        {
            firstInit = false;
            clearLatencyBuffers();
        }

        const PartitionSegment* segments = plan.segments;
        // Head partitions are one head block long and the middle line uses hops; both are built
        // anew, never re-initialised in place.
        if (! buildLine (head, segments[PartitionPlan::headSegment],
                         segments[PartitionPlan::headSegment].headBlockSize, false, impulses)
            || ! buildLine (middle, segments[PartitionPlan::middleSegment], DLine::hopPartitionLength, false,
                            impulses))
            return false;

        if (! reset)
        {
            // The tail line runs on with its kernels and state; the new head
            // and middle lines catch up from the input history.
            primeLines (true);
            return true;
        }

        // The tail line is re-initialised in place when it exists.
        return buildLine (tail, segments[PartitionPlan::tailSegment], DLine::hopPartitionLength, true, impulses);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// Order of checks: latency mode, then, unless resetting, any value that differs from the running
// one, then ranges; each count must stay below maxChannels.
int32_t MultiChannelConvolution::checkArguments (int32_t newNumInputs, int32_t newNumImpulses,
                                                 int32_t newNumOutputs, int32_t newBlockSize,
                                                 int32_t newImpulseLength, int32_t newVectorLayout,
                                                 bool reset, int32_t newLatencyMode) const
{
    if (newLatencyMode != noLatency && (newLatencyMode < minLatencyMode || newLatencyMode > maxLatencyMode))
        return badLatencyMode;

    if (! reset)
    {
        if (newNumInputs != numInputs) return numInputsChanged;
        if (newNumOutputs != numOutputs) return numOutputsChanged;
        if (newNumImpulses != numImpulses) return numImpulsesChanged;
        if (newVectorLayout != vectorLayout) return vectorLayoutChanged;
        if (newLatencyMode != latencyMode) return latencyModeChanged;
        if (newImpulseLength != impulseLength) return impulseLengthChanged;
    }

    if (newBlockSize < 1) return badBlockSize;
    if (newImpulseLength < 1) return badImpulseLength;
    if (newNumInputs >= maxChannels) return tooManyInputs;
    if (newNumImpulses >= maxChannels) return tooManyImpulses;
    if (newNumOutputs >= maxChannels) return tooManyOutputs;
    return initOk;
}

void MultiChannelConvolution::buildRouting (int32_t routingScheme,
                                            const int32_t callerRoutingMatrix[maxChannels][maxChannels])
{
    // A negative scheme takes the caller's matrix as given; the loop below drops what lies outside
    // the counts.
    if (routingScheme < 0)
        std::memcpy (routing, callerRoutingMatrix, sizeof (routing));
    else
        buildDefaultRouting (routing, routingScheme, numInputs, numOutputs, numImpulses);

    // With 2 outputs an entry of 5 or -3 becomes -1, as does every entry of row 4 when there are 3
    // inputs.
    for (int32_t r = 0; r < maxChannels; ++r)
        for (int32_t c = 0; c < maxChannels; ++c)
            if (r >= numInputs || c >= numImpulses || routing[r][c] >= numOutputs || routing[r][c] < -1)
                routing[r][c] = -1;
}

// buildRouting left only outputs below numOutputs, so each entry indexes used in range; a single
// output that no pair feeds fails the init.
bool MultiChannelConvolution::everyOutputRouted() const
{
    bool used[maxChannels] = {};
    for (int32_t r = 0; r < numInputs; ++r)
        for (int32_t c = 0; c < numImpulses; ++c)
            if (routing[r][c] >= 0)
                used[routing[r][c]] = true;

    for (int32_t o = 0; o < numOutputs; ++o)
        if (! used[o])
            return false;
    return true;
}

template<typename Line>
bool MultiChannelConvolution::buildLine (std::unique_ptr<Line>& line, const PartitionSegment& part,
                                         int32_t partitionLength, bool keepExisting,
                                         const float* const* impulses)
{
    // A segment the plan disabled deletes any line from before and counts as success.
    if (! part.enabled)
    {
        line.reset();
        return true;
    }

    // A line built anew releases the old one's memory first.
    const bool reinitialised = keepExisting && line != nullptr;
    if (reinitialised)
    {
        // firstTime false makes init release the line's previous buffers before taking new ones.
        if (! line->init (part.exponent, numInputs, numImpulses, numOutputs, partitionLength, false, vectorLayout,
                          fftOption, routing))
            return false;
    }
    else
    {
        line.reset();
        line = std::make_unique<Line> (part.exponent, numInputs, numImpulses, numOutputs, partitionLength,
                                       vectorLayout, fftOption, routing);
        // The constructor reports missing buffers only through hasMemory.
        if (! line->hasMemory())
            return false;
    }

    if (! line->setKernelLength (part.length))
        return false;
    // Each impulse is passed already advanced by part.start, so the line's kernels cover samples
    // part.start onward; a missing array or channel passes null.
    for (int32_t k = 0; k < numImpulses; ++k)
        line->loadKernel (k, impulses != nullptr && impulses[k] != nullptr ? impulses[k] + part.start : nullptr,
                          part.start);
    line->setReady();

    // A line re-initialised in place keeps its delay line when its dimensions
    // are unchanged; after a reset it must not replay that history through
    // the new kernels.
    if (reinitialised)
        line->reset();
    return true;
}

int32_t MultiChannelConvolution::process (bool overwrite, int32_t n, const float* const* inputs,
                                          float* const* outputs)
{
    // An empty call returns the same status as one ending on a partition boundary.
    if (n < 1)
        return 1;

    // Only the last ringLength samples of a long call can stay in the ring.
    const int32_t skip = n > ringLength ? n - ringLength : 0;
    // Example: ringLength 1024, ringPosition 100, n 3000 give skip 1976 and a first write at (100
    // + 1976) % 1024 = 28; the kept 1024 samples fill 28..1023 and 0..27. The 64-bit sum keeps
    // ringPosition + n from overflowing.
    const int32_t firstPosition = (int32_t) (((int64_t) ringPosition + skip) % ringLength);
    // The minimum keeps an input count larger than the rings made from indexing past them.
    const int32_t rings = std::min (numInputs, numRings);

    for (int32_t i = 0; i < rings; ++i)
    {
        const float* source = inputs[i] + skip;
        float* ring = latencyRings[i];
        int32_t remaining = n - skip;
        int32_t at = firstPosition;
        while (remaining > 0)
        {
            // Copies up to the ring's end, then wraps to 0 for the rest.
            const int32_t count = std::min (remaining, ringLength - at);
            std::memcpy (ring + at, source, sizeof (float) * (size_t) count);
            source += count;
            remaining -= count;
            at = (at + count) % ringLength;
        }
    }

    ringPosition = (int32_t) (((int64_t) ringPosition + n) % ringLength);

    // The history is stored before any line runs, so a later primeLines sees every sample the
    // lines have consumed.
    if (tail != nullptr)
        tail->process (overwrite, n, inputs, outputs);

    if (middle != nullptr)
        middle->process (overwrite && tail == nullptr, n, inputs, outputs);

    int32_t status = 1;
    // With no head the status stays 1; otherwise it tells whether the head ended on a partition
    // boundary.
    if (head != nullptr)
        status = head->processHead (overwrite && tail == nullptr && middle == nullptr, n, inputs,
                                    outputs, true)
            ? 1
            : 0;
    return status;
}

void MultiChannelConvolution::primeLines (bool primeMiddle)
{
    const int32_t rings = std::min (numInputs, numRings);

    // Refreshes each guard with the ring's first ringGuard samples, so a partition read starting
    // near the end runs past ringLength into a copy of the wrapped samples.
    for (int32_t i = 0; i < rings; ++i)
        std::memcpy (latencyRings[i] + ringLength, latencyRings[i], sizeof (float) * (size_t) ringGuard);

    const float* sources[maxChannels] = {};

    if (head != nullptr)
    {
        // The head restarts from silence and is fed its history one partition per call, writing no
        // output.
        head->reset();
        const int32_t P = head->getNumPartitions();
        const int32_t L = head->getPartitionLength();
        for (int32_t p = 0; p < P; ++p)
        {
            // Example: P 4, L 64, ringLength 1024, ringPosition 100 give starts 868, 932, 996 and
            // 36, the last 256 samples in order ending just before position 100; the read from 996
            // runs into the guard. Adding 2 * ringLength keeps the remainder non-negative for
            // look-backs of up to two ring lengths.
            const int32_t start = ((p - P) * L + ringPosition + 2 * ringLength) % ringLength;
            for (int32_t i = 0; i < rings; ++i)
                sources[i] = latencyRings[i] + start;
            head->processHead (true, L, sources, nullptr, false);
        }
    }

    if (primeMiddle && middle != nullptr)
    {
        middle->reset();
        const int32_t P = middle->getNumPartitions();
        const int32_t H = middle->getPartitionLength();
        // The middle line gets P + 2 hops of H samples ending at ringPosition: its partitions'
        // span plus two hops, the 2H samples by which its output trails its input; prime does the
        // work of process without output.
        for (int32_t p = 0; p <= P + 1; ++p)
        {
            const int32_t start = ((p - P - 2) * H + ringPosition + 2 * ringLength) % ringLength;
            for (int32_t i = 0; i < rings; ++i)
                sources[i] = latencyRings[i] + start;
            middle->prime (false, H, sources);
        }
    }
}

void MultiChannelConvolution::clearLatencyBuffers()
{
    // Only ringLength samples are zeroed; primeLines rewrites the guard from the ring's start
    // before reading it.
    ringPosition = 0;
    for (int32_t i = 0; i < numRings; ++i)
        std::memset (latencyRings[i], 0, sizeof (float) * (size_t) ringLength);
}

void MultiChannelConvolution::resetLines()
{
    if (head != nullptr) head->reset();
    if (tail != nullptr) tail->reset();
    if (middle != nullptr) middle->reset();
}

int64_t MultiChannelConvolution::getMemoryUsage() const
{
    // The manager's total counts the latency rings; each line adds its own buffers and transform.
    int64_t total = manager->getTotalBytes();
    if (head != nullptr) total += head->getMemoryUsage();
    if (tail != nullptr) total += tail->getMemoryUsage();
    if (middle != nullptr) total += middle->getMemoryUsage();
    return total;
}

std::string MultiChannelConvolution::routingToXml (const int32_t matrix[maxChannels][maxChannels])
{
    // Example: matrix[1][2] = 0 adds <node in="1" out="0" ir="2" />; the whole maxChannels square
    // is scanned and -1 entries add nothing.
    std::string text = "<matrix>";
    for (int32_t r = 0; r < maxChannels; ++r)
        for (int32_t c = 0; c < maxChannels; ++c)
            if (matrix[r][c] >= 0)
                text += "<node in=\"" + numberToString (r) + "\" out=\"" + numberToString (matrix[r][c])
                    + "\" ir=\"" + numberToString (c) + "\" />";
    return text + "</matrix>";
}

std::string MultiChannelConvolution::getRoutingXml() const
{
    return routingToXml (routing);
}

std::string MultiChannelConvolution::getDefaultRoutingXml (int32_t scheme, int32_t inputs,
                                                           int32_t outputs, int32_t impulses)
{
    int32_t matrix[maxChannels][maxChannels];
    // Built for the given counts without touching the engine's routing; outputs are not clamped
    // here as buildRouting does.
    buildDefaultRouting (matrix, scheme, inputs, outputs, impulses);
    return routingToXml (matrix);
}

bool MultiChannelConvolution::planPartitions (PartitionPlan& p, int32_t mode, int32_t blockSizeToPlan,
                                              int32_t exponent, int32_t length)
{
    // planned is set only at the very end, so each early false leaves it as the fresh plan has it.
    p = PartitionPlan();
    p.mode = mode;
    p.impulseLength = length;

    const bool withLatency = mode == PartitionPlan::fixedLatency;
    // A latency plan needs a nonzero middle exponent; the other modes need 0.
    if ((withLatency && exponent == 0) || (! withLatency && exponent != 0))
        return false;

    // The head transform holds two blocks: the smallest power of two of at
    // least 2B samples, from 2^minHeadExponent to 2^maxHeadExponent. Counted
    // in integers, so that a block of one sample (whose logarithm of B - 1
    // would be minus infinity) and huge blocks plan safely.
    int32_t e = PartitionPlan::minHeadExponent;
    // Example: B 100 needs 2B = 200, so e stops at 8 (256) unless minHeadExponent is above 8; the
    // shift is done in 64 bits and e stays below 31.
    while (e < 31 && (int64_t (1) << e) < 2 * (int64_t) blockSizeToPlan)
        ++e;
    int32_t headBlock = blockSizeToPlan;
    // A block too large for the biggest head transform is cut to half of it, so two blocks still
    // fit.
    if (e > PartitionPlan::maxHeadExponent)
    {
        e = PartitionPlan::maxHeadExponent;
        headBlock = 1 << (PartitionPlan::maxHeadExponent - 1);
    }

    PartitionSegment& lead = p.segments[PartitionPlan::leadSegment];
    PartitionSegment& head = p.segments[PartitionPlan::headSegment];
    PartitionSegment& middle = p.segments[PartitionPlan::middleSegment];
    PartitionSegment& tail = p.segments[PartitionPlan::tailSegment];

    switch (mode)
    {
        case PartitionPlan::zeroLatency:
            lead.exponent = 0;
            head.enabled = true;
            head.exponent = e;
            // Small blocks get a middle line between the short head partitions
            // and the tail; its size grows with the head's block.
            middle.enabled = blockSizeToPlan <= 256;
            // Example: headBlock 100 picks exponent 10 (1024); 128 and over pick 11, under 64 pick
            // 9.
            middle.exponent = middle.enabled ? (headBlock >= 128 ? 11 : (headBlock >= 64 ? 10 : 9)) : 0;
            tail.enabled = true;
            tail.exponent = PartitionPlan::tailExponent;
            break;
        case PartitionPlan::testLayout:
            lead.enabled = true;
            lead.exponent = e;
            head.enabled = true;
            head.exponent = e;
            middle.enabled = true;
            middle.exponent = exponent;
            tail.enabled = true;
            tail.exponent = PartitionPlan::tailExponent;
            break;
        // With latency no head is built: the middle line with the caller's exponent starts at the
        // impulse's first sample.
        case PartitionPlan::fixedLatency:
            lead.exponent = 0;
            head.exponent = 0;
            middle.enabled = true;
            middle.exponent = exponent;
            tail.enabled = true;
            tail.exponent = PartitionPlan::tailExponent;
            break;
        default:
            return false;
    }

    for (PartitionSegment& segment : p.segments)
    {
        // One segment with halfStart but without fixedStart rejects the whole plan.
        segment.valid = ! (segment.halfStart && ! segment.fixedStart);
        if (! segment.valid)
            return false;
    }

    // Without fixedStart a segment starts at its transform size, e.g. 1024 for exponent 10; with
    // it at half that or at 0.
    auto ruleStart = [] (const PartitionSegment& seg) {
        const int32_t size = 1 << seg.exponent;
        if (! seg.fixedStart)
            return size;
        return seg.halfStart ? size / 2 : 0;
    };

    lead.start = 0;
    head.start = ruleStart (head);
    head.headBlockSize = headBlock;
    middle.start = withLatency ? 0 : ruleStart (middle);
    // With latency the tail moves earlier by the middle's start rule: middle exponent 10 and a
    // tail rule of 4096 give 3072.
    tail.start = ruleStart (tail) - (withLatency ? ruleStart (middle) : 0);

    lead.length = std::max (0, head.start);
    // Each segment runs up to where the next enabled one starts; the tail takes the rest of the
    // impulse.
    head.length = std::max (0, (middle.enabled ? middle.start : tail.start) - head.start);
    middle.length = std::max (0, tail.start - middle.start);
    tail.length = std::max (0, length - tail.start);

    // Parts at or beyond the end of the impulse build no line.
    if (lead.length >= length)
    {
        if (length > 0)
            lead.length = length;
        else
            lead.enabled = false;
    }

    // Example: length 2000, middle at 1024, tail at 4096: the middle's 1024 + 3072 passes 2000 and
    // shrinks to 976, and the tail, starting beyond the end, is disabled.
    for (PartitionSegment* segment : { &head, &middle, &tail })
    {
        if (segment->start + segment->length >= length)
        {
            if (length - segment->start > 0)
                segment->length = length - segment->start;
            else
                segment->enabled = false;
        }
    }

    p.planned = true;
    return true;
}

void MultiChannelConvolution::buildDefaultRouting (int32_t matrix[maxChannels][maxChannels], int32_t scheme,
                                                   int32_t inputs, int32_t outputs, int32_t impulses)
{
    for (int32_t r = 0; r < maxChannels; ++r)
        for (int32_t c = 0; c < maxChannels; ++c)
            matrix[r][c] = -1;

    // Clamped to 0..maxChannels so the loops below stay inside the matrix.
    const int32_t impulseColumns = std::min (std::max (impulses, 0), maxChannels);

    switch (scheme)
    {
        // Scheme 0: input 0 through impulse 0 to output 0 only.
        case 0:
            matrix[0][0] = 0;
            break;
        // Scheme 1: input 0 through impulse k to output k while k is below outputs.
        case 1:
            for (int32_t k = 0; k < maxChannels; ++k)
                matrix[0][k] = k < outputs ? k : -1;
            break;
        // Scheme 2: input d through impulse d to output d; inputs past the impulses use impulse 0,
        // and d at or past outputs writes -1.
        case 2:
            for (int32_t d = 0; d < maxChannels; ++d)
                matrix[d][d < impulses ? d : 0] = d < outputs ? d : -1;
            break;
        case 3:
        {
            // The impulses are dealt out: each input fills every output in turn.
            int32_t o = 0, r = 0;
            // Example: 2 inputs, 2 outputs, 4 impulses give [0][0]=0, [0][1]=1, [1][2]=0,
            // [1][3]=1, after which the input wraps to 0.
            for (int32_t c = 0; c < impulseColumns; ++c)
            {
                matrix[r][c] = o;
                if (++o >= outputs)
                {
                    o = 0;
                    if (++r >= inputs || r >= maxChannels)
                        r = 0;
                }
            }
            break;
        }
        // Scheme 4: impulse k comes from input k % inputs into output k / inputs, or 0 past the
        // outputs; with 2 inputs, impulses 0..3 feed outputs 0, 0, 1, 1.
        case 4:
            if (inputs >= 1)
                for (int32_t k = 0; k < impulseColumns; ++k)
                    matrix[k % inputs][k] = k / inputs < outputs ? k / inputs : 0;
            break;
        // Scheme 5: each input and impulse pair gets its own output r * impulses + c; with 2
        // impulses, input 1 and impulse 1 feed output 3.
        case 5:
            if (inputs >= 1 && impulses >= 1)
                for (int32_t r = 0; r < std::min (inputs, maxChannels); ++r)
                    for (int32_t c = 0; c < impulseColumns; ++c)
                        matrix[r][c] = r * impulses + c;
            break;
        default:
            break;
    }

    // Whatever the scheme, only entries within inputs and impulses survive.
    for (int32_t r = 0; r < maxChannels; ++r)
        for (int32_t c = 0; c < maxChannels; ++c)
            if (r >= inputs || c >= impulses)
                matrix[r][c] = -1;
}

} // namespace SCONVOLUTION
