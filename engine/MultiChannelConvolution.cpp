#include "MultiChannelConvolution.h"

#include "EngineUtilities.h"
#include "HDLine.h"
#include "MemoryManager.h"
#include "TDLine.h"

#include <algorithm>
#include <cstring>

namespace SCONVOLUTION
{

MultiChannelConvolution::MultiChannelConvolution()
    : manager (std::make_unique<MemoryManager>())
{
    for (auto& row : routing)
        for (int32_t& entry : row)
            entry = -1;
}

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

const DLine* MultiChannelConvolution::getHeadLine() const { return head.get(); }
const DLine* MultiChannelConvolution::getMiddleLine() const { return middle.get(); }
const DLine* MultiChannelConvolution::getTailLine() const { return tail.get(); }

void MultiChannelConvolution::allocateMissingRings()
{
    // Rings are only ever added: a later init with more inputs than any before
    // needs history for the new ones as well.
    for (; numRings < numInputs; ++numRings)
        latencyRings[numRings] = static_cast<float*> (manager->allocate (
            (ringLength + ringGuard) * (int32_t) sizeof (float),
            "Latency_buffer Channel" + numberToString (numRings)));
}

int32_t MultiChannelConvolution::init (int32_t newNumInputs, int32_t newNumImpulses,
                                       int32_t newNumOutputs, int32_t newBlockSize,
                                       int32_t routingScheme, int32_t newImpulseLength,
                                       const float* const* impulses, int32_t newVectorLayout,
                                       bool reset, int32_t newLatencyMode, int32_t newFftOption,
                                       const int32_t callerRouting[64][64])
{
    blockSize = newBlockSize;

    if (newLatencyMode != 0 && (newLatencyMode < 9 || newLatencyMode > 13))
        return -10;

    // Without a previous init there is nothing to continue from.
    if (firstInit)
        reset = true;

    if (! reset)
    {
        if (newNumInputs != numInputs) return -11;
        if (newNumOutputs != numOutputs) return -12;
        if (newNumImpulses != numImpulses) return -13;
        if (newVectorLayout != vectorLayout) return -14;
        if (newLatencyMode != latencyMode) return -15;
        if (newImpulseLength != impulseLength) return -16;
    }

    if (newBlockSize < 1) return -17;
    if (newImpulseLength < 1) return -18;
    if (newNumInputs >= 64) return -1001;
    if (newNumImpulses >= 64) return -1002;
    if (newNumOutputs >= 64) return -1003;

    // With a latency the lines do not depend on the block size.
    if (! reset && newLatencyMode != 0)
        return 0;

    fftOption = newFftOption;
    vectorLayout = newVectorLayout;
    numInputs = newNumInputs;
    numImpulses = newNumImpulses;
    numOutputs = newNumOutputs;
    latencyMode = newLatencyMode;
    impulseLength = newImpulseLength;

    if (numInputs < 1 || numImpulses < 1 || numOutputs < 1)
        return -20;

    if (routingScheme < 0)
        std::memcpy (routing, callerRouting, sizeof (routing));
    else
        buildDefaultRouting (routing, routingScheme, numInputs, numOutputs, numImpulses);

    for (int32_t r = 0; r < 64; ++r)
        for (int32_t c = 0; c < 64; ++c)
            if (r >= numInputs || c >= numImpulses || routing[r][c] >= numOutputs || routing[r][c] < -1)
                routing[r][c] = -1;

    bool used[64] = {};
    for (int32_t r = 0; r < numInputs; ++r)
        for (int32_t c = 0; c < numImpulses; ++c)
            if (routing[r][c] >= 0)
                used[routing[r][c]] = true;
    for (int32_t o = 0; o < numOutputs; ++o)
        if (! used[o])
            return -20;

    if (latencyMode == 0)
        planPartitions (plan, 1, blockSize, 0, impulseLength);
    else
        planPartitions (plan, 3, blockSize, latencyMode, impulseLength);

    // Every input needs its ring, also when an earlier init raised the input
    // count and then failed before its rings were made.
    allocateMissingRings();
    if (reset)
    {
        firstInit = false;
        clearLatencyBuffers();
    }

    const PartitionSegment& headPart = plan.segments[1];
    const PartitionSegment& middlePart = plan.segments[2];
    const PartitionSegment& tailPart = plan.segments[3];

    head.reset();
    if (headPart.enabled)
    {
        head = std::make_unique<HDLine> (headPart.exponent, numInputs, numImpulses, numOutputs,
                                         headPart.headBlockSize, vectorLayout, fftOption, routing);
        head->kind = 0;
        head->setKernelLength (headPart.length);
        for (int32_t k = 0; k < numImpulses; ++k)
            head->loadKernel (k, impulses != nullptr ? impulses[k] : nullptr, headPart.start);
        head->setReady();
    }

    middle.reset();
    if (middlePart.enabled)
    {
        middle = std::make_unique<TDLine> (middlePart.exponent, numInputs, numImpulses, numOutputs, -1,
                                           vectorLayout, fftOption, routing);
        middle->kind = 2;
        middle->setKernelLength (middlePart.length);
        for (int32_t k = 0; k < numImpulses; ++k)
            middle->loadKernel (k, impulses != nullptr && impulses[k] != nullptr
                                       ? impulses[k] + middlePart.start : nullptr, 0);
        middle->setReady();
    }

    if (! reset)
    {
        // The tail line runs on with its kernels and state; the new head and
        // middle lines catch up from the input history.
        primeLines (true);
        return 0;
    }

    if (tailPart.enabled)
    {
        if (tail == nullptr)
            tail = std::make_unique<TDLine> (14, numInputs, numImpulses, numOutputs, -1, vectorLayout,
                                             fftOption, routing);
        else
            tail->init (tailPart.exponent, numInputs, numImpulses, numOutputs, -1, false, vectorLayout,
                        fftOption, routing);

        tail->kind = 1;
        tail->setKernelLength (tailPart.length);
        for (int32_t k = 0; k < numImpulses; ++k)
            tail->loadKernel (k, impulses != nullptr && impulses[k] != nullptr
                                     ? impulses[k] + tailPart.start : nullptr, tailPart.start);
        tail->setReady();

        // A tail line re-initialised in place keeps its delay line when its
        // dimensions are unchanged; after a reset it must not replay that
        // history through the new kernels.
        tail->reset();
    }
    else
    {
        tail.reset();
    }

    return 0;
}

int32_t MultiChannelConvolution::process (bool overwrite, int32_t n, const float* const* inputs,
                                          float* const* outputs)
{
    if (n < 1)
        return 1;

    // Only the last ringLength samples of a long call can stay in the ring.
    const int32_t skip = n > ringLength ? n - ringLength : 0;
    const int32_t firstPosition = (int32_t) (((int64_t) ringPosition + skip) % ringLength);
    const int32_t rings = std::min (numInputs, numRings);

    for (int32_t i = 0; i < rings; ++i)
    {
        const float* source = inputs[i] + skip;
        float* ring = latencyRings[i];
        int32_t remaining = n - skip;
        int32_t at = firstPosition;
        while (remaining > 0)
        {
            const int32_t count = std::min (remaining, ringLength - at);
            std::memcpy (ring + at, source, sizeof (float) * (size_t) count);
            source += count;
            remaining -= count;
            at = (at + count) % ringLength;
        }
    }

    ringPosition = (int32_t) (((int64_t) ringPosition + n) % ringLength);

    if (tail != nullptr)
        tail->process (overwrite, n, inputs, outputs);

    if (middle != nullptr)
        middle->process (overwrite && tail == nullptr, n, inputs, outputs);

    int32_t status = 1;
    if (head != nullptr)
        status = head->processHead (overwrite && tail == nullptr && middle == nullptr, n, inputs,
                                    outputs, true) ? 1 : 0;
    return status;
}

void MultiChannelConvolution::primeLines (bool primeMiddle)
{
    const int32_t rings = std::min (numInputs, numRings);

    for (int32_t i = 0; i < rings; ++i)
        std::memcpy (latencyRings[i] + ringLength, latencyRings[i], sizeof (float) * (size_t) ringGuard);

    const float* sources[64] = {};

    if (head != nullptr)
    {
        head->reset();
        const int32_t P = head->getNumPartitions();
        const int32_t L = head->getPartitionLength();
        for (int32_t p = 0; p < P; ++p)
        {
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
    int64_t total = manager->getTotalBytes();
    if (head != nullptr) total += head->getMemoryUsage();
    if (tail != nullptr) total += tail->getMemoryUsage();
    if (middle != nullptr) total += middle->getMemoryUsage();
    return total;
}

std::string MultiChannelConvolution::routingToXml (const int32_t matrix[64][64])
{
    std::string text = "<matrix>";
    for (int32_t r = 0; r < 64; ++r)
        for (int32_t c = 0; c < 64; ++c)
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
    int32_t matrix[64][64];
    buildDefaultRouting (matrix, scheme, inputs, outputs, impulses);
    return routingToXml (matrix);
}

bool MultiChannelConvolution::planPartitions (PartitionPlan& p, int32_t mode, int32_t blockSizeToPlan,
                                              int32_t exponent, int32_t length)
{
    p = PartitionPlan();
    p.mode = mode;
    p.impulseLength = length;

    if ((mode == 3 && exponent == 0) || (mode != 3 && exponent != 0))
        return false;

    // The head transform holds two blocks: the smallest power of two of at
    // least 2B samples, from 64 to 16384. Counted in integers, so that a block
    // of one sample (whose logarithm of B - 1 would be minus infinity) and huge
    // blocks plan safely.
    int32_t e = 6;
    while (e < 31 && (int64_t (1) << e) < 2 * (int64_t) blockSizeToPlan)
        ++e;
    int32_t headBlock = blockSizeToPlan;
    if (e > 14)
    {
        e = 14;
        headBlock = 8192;
    }

    PartitionSegment* s = p.segments;
    int32_t m = 0;

    switch (mode)
    {
        case 1:
            m = headBlock >= 128 ? 11 : (headBlock >= 64 ? 10 : 9);
            s[0].exponent = 0;
            s[1].enabled = true;
            s[1].exponent = e;
            s[2].enabled = blockSizeToPlan <= 256;
            s[2].exponent = s[2].enabled ? m : 0;
            s[3].enabled = true;
            s[3].exponent = 14;
            break;
        case 2:
            s[0].enabled = true;
            s[0].exponent = e;
            s[1].enabled = true;
            s[1].exponent = e;
            s[2].enabled = true;
            s[2].exponent = exponent;
            s[3].enabled = true;
            s[3].exponent = 14;
            break;
        case 3:
            s[0].exponent = 0;
            s[1].exponent = 0;
            s[2].enabled = true;
            s[2].exponent = exponent;
            s[3].enabled = true;
            s[3].exponent = 14;
            break;
        default:
            return false;
    }

    for (int32_t i = 0; i < 4; ++i)
    {
        s[i].valid = ! (s[i].halfStart && ! s[i].fixedStart);
        if (! s[i].valid)
            return false;
    }

    auto ruleStart = [] (const PartitionSegment& seg)
    {
        const int32_t size = 1 << seg.exponent;
        if (! seg.fixedStart)
            return size;
        return seg.halfStart ? size / 2 : 0;
    };

    s[0].start = 0;
    s[1].start = ruleStart (s[1]);
    s[1].headBlockSize = headBlock;
    s[2].start = mode == 3 ? 0 : ruleStart (s[2]);
    s[3].start = ruleStart (s[3]) - (mode == 3 ? ruleStart (s[2]) : 0);

    s[0].length = std::max (0, s[1].start);
    s[1].length = std::max (0, (s[2].enabled ? s[2].start : s[3].start) - s[1].start);
    s[2].length = std::max (0, s[3].start - s[2].start);
    s[3].length = std::max (0, length - s[3].start);

    // Parts at or beyond the end of the impulse build no line.
    if (s[0].length >= length)
    {
        if (length > 0)
            s[0].length = length;
        else
            s[0].enabled = false;
    }

    for (int32_t i = 1; i < 4; ++i)
    {
        if (s[i].start + s[i].length >= length)
        {
            if (length - s[i].start > 0)
                s[i].length = length - s[i].start;
            else
                s[i].enabled = false;
        }
    }

    p.planned = true;
    return true;
}

void MultiChannelConvolution::buildDefaultRouting (int32_t matrix[64][64], int32_t scheme,
                                                   int32_t inputs, int32_t outputs, int32_t impulses)
{
    for (int32_t r = 0; r < 64; ++r)
        for (int32_t c = 0; c < 64; ++c)
            matrix[r][c] = -1;

    const int32_t impulseColumns = std::min (std::max (impulses, 0), 64);

    switch (scheme)
    {
        case 0:
            matrix[0][0] = 0;
            break;
        case 1:
            for (int32_t k = 0; k < 64; ++k)
                matrix[0][k] = k < outputs ? k : -1;
            break;
        case 2:
            for (int32_t d = 0; d < 64; ++d)
                matrix[d][d < impulses ? d : 0] = d < outputs ? d : -1;
            break;
        case 3:
        {
            // The impulses are dealt out: each input fills every output in turn.
            int32_t o = 0, r = 0;
            for (int32_t c = 0; c < impulseColumns; ++c)
            {
                matrix[r][c] = o;
                if (++o >= outputs)
                {
                    o = 0;
                    if (++r >= inputs || r >= 64)
                        r = 0;
                }
            }
            break;
        }
        case 4:
            if (inputs >= 1)
                for (int32_t k = 0; k < impulseColumns; ++k)
                    matrix[k % inputs][k] = k / inputs < outputs ? k / inputs : 0;
            break;
        case 5:
            if (inputs >= 1 && impulses >= 1)
                for (int32_t r = 0; r < std::min (inputs, 64); ++r)
                    for (int32_t c = 0; c < impulseColumns; ++c)
                        matrix[r][c] = r * impulses + c;
            break;
        default:
            break;
    }

    for (int32_t r = 0; r < 64; ++r)
        for (int32_t c = 0; c < 64; ++c)
            if (r >= inputs || c >= impulses)
                matrix[r][c] = -1;
}

} // namespace SCONVOLUTION
