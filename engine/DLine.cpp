/*
 * Runs multichannel partitioned FFT convolution: input blocks are forward-transformed and kept as
 * a ring of spectra. The spectra are multiplied with kernel partition spectra along a table of
 * input-impulse-output routes, summed per output, inverse-transformed and overlap-added into the
 * caller's output. Two paths share the same buffers and counters. processHead does a partition's
 * whole work in the call that brings its samples, while runTail spreads the forward transforms,
 * the products (in quarter-spectrum steps) and the inverse transforms evenly over each hop.
 * Buffers mostly pass between stages by swapping pointers, and per-output, per-quarter firstWrite
 * flags decide whether the next product overwrites or adds. The expected order is construction or
 * init, then setKernelLength, then loadKernel for each impulse, then process or prime.
 */
#include "DLine.h"

#include "EngineUtilities.h"
#include "MemoryManager.h"
#include "SampleBlockGrid.h"
#include "SplitRadixFFT.h"
#include "VectorRoutines.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
 #include <xmmintrin.h>
 // x86-64 targets always have SSE, so they get the vector product code as well.
 #define VQM_ENGINE_SSE 1
#endif

namespace SCONVOLUTION
{

// The manager is made in the initialiser list because both spectrum grids are given it and
// allocate from it; init then runs with firstTime true, so there are no old buffers to free.
DLine::DLine (int32_t exponentToUse, int32_t inputs, int32_t impulses, int32_t outputs,
              int32_t partitionLengthToUse, int32_t layout, int32_t option,
              const int32_t routingToUse[maxChannels][maxChannels])
    : manager (std::make_unique<MemoryManager>())
{
    inputSpectra = std::make_unique<SampleBlockGrid> (manager.get());
    kernelSpectra = std::make_unique<SampleBlockGrid> (manager.get());
    init (exponentToUse, inputs, impulses, outputs, partitionLengthToUse, true, layout, option,
          routingToUse);
}

// Teardown follows ownership: the grids' blocks go back first, then the channel buffers, then the
// transform, and the manager last, since every other piece draws its memory from it.
DLine::~DLine()
{
    inputSpectra->free();
    kernelSpectra->free();
    inputSpectra.reset();
    kernelSpectra.reset();
    freeBuffers();
    fft.reset();
    manager.reset();
}

// Sizes follow from the exponent: with exponent 10, fftSize is 1024, a buffer holds 2048 floats, a
// hop is 512 samples and the output scale is 1/1024. Every counter restarts and kernel data is
// marked absent (kernelLength -1, no partitions), so setKernelLength and loadKernel must follow.
// The result tells whether the buffers and the transform tables were all obtained.
bool DLine::init (int32_t exponentToUse, int32_t inputs, int32_t impulses, int32_t outputs,
                  int32_t partitionLengthToUse, bool firstTime, int32_t layout, int32_t option,
                  const int32_t routingToUse[maxChannels][maxChannels])
{
    vectorLayout = layout;
    fftOption = option;
    exponent = exponentToUse;
    fftSize = 1 << exponent;
    bufferFloats = 2 * fftSize;
    hopLength = fftSize / 2;

    // stepsPerTransform is how many steps one buffer's transform is cut into; the tail path runs
    // them a few at a time.
    stepsPerTransform = SplitRadixFFT::stepCount (bufferFloats, stepLeafCount);

    position = 0;
    ringIndex = 0;
    quarterRingBase = 0;
    switchPosition = 0;
    // The hopPartitionLength value asks for partitions as long as a hop.
    partitionLength = partitionLengthToUse == hopPartitionLength ? hopLength : partitionLengthToUse;
    scale = 1.0f / (float) fftSize;
    ready = false;
    disabled = false;

    numInputs = inputs;
    numImpulses = impulses;
    numOutputs = outputs;
    // Channels are transformed two at a time, so an odd count leaves one unpaired: 3 inputs give 2
    // pairs.
    numInputPairs = numInputs / 2 + numInputs % 2;
    numOutputPairs = numOutputs / 2 + numOutputs % 2;

    // On a re-init the old buffers and transform go before new ones are made; freeBuffers uses the
    // channel counts recorded by the previous allocation.
    if (! firstTime)
    {
        freeBuffers();
        fft.reset();
    }

    fft = std::make_unique<SplitRadixFFT> (fftOption, bufferFloats);
    // The buffers are allocated (and their slots cleared) whether or not the
    // transform got its tables, so that no slot keeps a pointer released above.
    const bool buffersComplete = allocateBuffers();
    memoryComplete = buffersComplete && fft->hasTables();

    numPartitions = 0;
    numQuarterSteps = 0;
    quarterStepsDone = 0;
    inputStepsDone = 0;
    outputStepsDone = 0;
    kernelLength = -1;

    std::memcpy (routing, routingToUse, sizeof (routing));

    // Each routing entry maps an input and an impulse to an output; entries outside
    // 0..numOutputs-1 mean no route. Routes are listed input by input, impulse by impulse, and
    // only for the first maxChannels of each.
    numRoutes = 0;
    for (int32_t i = 0; i < std::min (numInputs, maxChannels); ++i)
        for (int32_t k = 0; k < std::min (numImpulses, maxChannels); ++k)
        {
            const int32_t o = routing[i][k];
            if (o >= 0 && o < numOutputs)
            {
                routeInput[numRoutes] = (int16_t) i;
                routeImpulse[numRoutes] = (int16_t) k;
                routeOutput[numRoutes] = (int16_t) o;
                ++numRoutes;
            }
        }

    return memoryComplete;
}

// Returns false at the first failed allocation, leaving the later slots null.
bool DLine::allocateBuffers()
{
    for (int32_t c = 0; c < maxChannels; ++c)
    {
        inputBuffers[c] = nullptr;
        convertBuffers[c] = nullptr;
        workBuffers[c] = nullptr;
        outputBuffers1[c] = nullptr;
        outputBuffers2[c] = nullptr;
        outputConvertBuffers[c] = nullptr;
    }

    // Every quarter of every output starts as a first write, so the first product into a fresh
    // work buffer replaces whatever it holds.
    for (auto& flags : firstWrite)
        for (bool& f : flags)
            f = true;

    // Counted before allocating, so that freeBuffers gives back whatever was
    // had when an allocation fails half-way.
    allocatedInputs = std::max (numInputs, 0);
    allocatedOutputs = std::max (numOutputs, 0);

    const std::string basis = "Basis " + numberToString (exponent);
    const std::string singles = numberToString (bufferFloats);
    const int32_t bufferBytes = bufferFloats * (int32_t) sizeof (float);

    stepWorkArea = static_cast<int32_t*> (manager->allocate (
        fftSize * (int32_t) sizeof (int32_t), basis + " Workarea, Singles: " + numberToString (fftSize)));
    stepTable = static_cast<float*> (manager->allocate (
        fftSize * (int32_t) sizeof (float), basis + " Sintable, Singles: " + numberToString (fftSize)));
    if (stepWorkArea == nullptr || stepTable == nullptr)
        return false;
    stepWorkArea[0] = 0;
    stepTable[0] = 0.0f;

    auto name = [&] (int32_t channel, const char* what) {
        const std::string c = numberToString (channel);
        return basis + "Channel: " + c + " " + what + ", Singles: " + singles + " Channel" + c;
    };

    for (int32_t i = 0; i < numInputs; ++i)
    {
        inputBuffers[i] = static_cast<float*> (manager->allocate (bufferBytes, name (i, "Inputbuffer")));
        convertBuffers[i] = static_cast<float*> (manager->allocate (bufferBytes, name (i, "InConvertbuffer")));
        if (inputBuffers[i] == nullptr || convertBuffers[i] == nullptr)
            return false;
    }

    for (int32_t o = 0; o < numOutputs; ++o)
    {
        workBuffers[o] = static_cast<float*> (manager->allocate (bufferBytes, name (o, "workbuffer")));
        outputBuffers1[o] = static_cast<float*> (manager->allocate (bufferBytes, name (o, "Outputbuffer1")));
        outputBuffers2[o] = static_cast<float*> (manager->allocate (bufferBytes, name (o, "Outputbuffer2")));
        outputConvertBuffers[o] = static_cast<float*> (manager->allocate (bufferBytes, name (o, "OutConverbuffer")));
        if (workBuffers[o] == nullptr || outputBuffers1[o] == nullptr || outputBuffers2[o] == nullptr
            || outputConvertBuffers[o] == nullptr)
            return false;
    }

    return true;
}

// Releases only as many channels as were counted at allocation, so later changes to numInputs or
// numOutputs do not change what is given back. The counts then drop to zero, so a repeated call
// frees no channel buffer twice.
void DLine::freeBuffers()
{
    if (manager == nullptr)
        return;

    manager->release (stepWorkArea);
    manager->release (stepTable);
    stepWorkArea = nullptr;
    stepTable = nullptr;

    for (int32_t i = 0; i < allocatedInputs; ++i)
    {
        manager->release (inputBuffers[i]);
        manager->release (convertBuffers[i]);
        inputBuffers[i] = convertBuffers[i] = nullptr;
    }

    for (int32_t o = 0; o < allocatedOutputs; ++o)
    {
        manager->release (workBuffers[o]);
        manager->release (outputBuffers1[o]);
        manager->release (outputBuffers2[o]);
        manager->release (outputConvertBuffers[o]);
        workBuffers[o] = outputBuffers1[o] = outputBuffers2[o] = outputConvertBuffers[o] = nullptr;
    }

    allocatedInputs = 0;
    allocatedOutputs = 0;
}

// Null slots, left by a failed allocation, are skipped.
void DLine::clearBuffer (float* buffer) const
{
    if (buffer != nullptr)
        std::memset (buffer, 0, sizeof (float) * (size_t) bufferFloats);
}

// Partitions are the kernel length divided by the partition length, rounded up: 1300 samples with
// 512-sample partitions give 3 partitions and 12 quarter steps. A length of zero or less disables
// processing. The two pointer arrays, one entry per partition, hold the operand lists for
// multiplyRun, and both grids get one block per channel and partition.
bool DLine::setKernelLength (int32_t length)
{
    kernelLength = length;

    if (length <= 0)
    {
        disabled = true;
        return memoryComplete;
    }

    numPartitions = length / partitionLength + (length % partitionLength != 0 ? 1 : 0);
    numQuarterSteps = 4 * numPartitions;
    // With nothrow, a failed allocation gives null instead of throwing, and the check below turns
    // that into memoryComplete false.
    spectrumRun.reset (new (std::nothrow) const float*[(size_t) numPartitions]());
    kernelRun.reset (new (std::nothrow) const float*[(size_t) numPartitions]());

    if (spectrumRun == nullptr || kernelRun == nullptr
        || ! inputSpectra->resize (numInputs, numPartitions, bufferFloats)
        || ! kernelSpectra->resize (numImpulses, numPartitions, bufferFloats))
        memoryComplete = false;

    return memoryComplete;
}

// Each partition of the impulse is copied into its own cleared block and forward-transformed, two
// blocks per transform call where possible. The last partition takes only what is left: 1300
// samples in 512-sample partitions leave 276 for partition 2, and the rest of its block stays
// zero. Any rejected call leaves the grid untouched; the result is always 0.
int32_t DLine::loadKernel (int32_t impulse, const float* samples, int32_t /*offset*/)
{
    if (disabled || ! memoryComplete || impulse < 0 || impulse >= numImpulses || numPartitions < 1 || samples == nullptr)
        return 0;

    for (int32_t p = 0; p < numPartitions; ++p)
    {
        float* block = kernelSpectra->getBlock (impulse, p);
        clearBuffer (block);
        const int32_t first = p * partitionLength;
        const int32_t count = std::min (partitionLength, kernelLength - first);
        if (count > 0)
            realToComplex (count, samples + first, block);
    }

    int32_t p = 0;
    for (; p + 1 < numPartitions; p += 2)
        fft->toSpectrumPair (kernelSpectra->getBlock (impulse, p), kernelSpectra->getBlock (impulse, p + 1));
    if (p < numPartitions)
        fft->toSpectrum (kernelSpectra->getBlock (impulse, p));

    return 0;
}

void DLine::setReady()
{
    ready = true;
}

// Only the flag is cleared; the kernel spectra stay in their blocks.
void DLine::clearKernelSources()
{
    ready = false;
}

// Returns the streaming state to silence while keeping the loaded kernel spectra: counters, the
// allocated channel buffers, the first-write flags and the stored input spectra are all cleared.
void DLine::reset()
{
    position = 0;
    quarterStepsDone = 0;
    inputStepsDone = 0;
    outputStepsDone = 0;

    for (int32_t i = 0; i < allocatedInputs; ++i)
    {
        clearBuffer (inputBuffers[i]);
        clearBuffer (convertBuffers[i]);
    }

    for (int32_t o = 0; o < allocatedOutputs; ++o)
    {
        clearBuffer (workBuffers[o]);
        clearBuffer (outputBuffers1[o]);
        clearBuffer (outputBuffers2[o]);
        clearBuffer (outputConvertBuffers[o]);
    }

    for (auto& flags : firstWrite)
        for (bool& f : flags)
            f = true;

    inputSpectra->clearAll();
}

// The transform has its own manager, so its memory is added to this object's total.
int64_t DLine::getMemoryUsage() const
{
    int64_t total = manager->getTotalBytes();
    if (fft != nullptr && fft->getMemoryManager() != nullptr)
        total += fft->getMemoryManager()->getTotalBytes();
    return total;
}

//==============================================================================
// Buffer exchanges

void DLine::exchangeInputAndConvertBuffers()
{
    // The samples just gathered become the block to transform, and the old transform buffer is
    // reused for new input. All maxChannels slots swap, so unused null slots stay paired. A new
    // input block starts, hence position and the input step count go back to zero.
    for (int32_t i = 0; i < maxChannels; ++i)
        std::swap (inputBuffers[i], convertBuffers[i]);
    inputStepsDone = 0;
    position = 0;
}

// The finished spectrum is not copied: its buffer is placed into the ring slot at ringIndex, and
// the buffer that slot held, the oldest spectrum, becomes the next convert buffer. ringIndex then
// points one past the newest slot. numPartitions must be positive here, as the callers check,
// because of the modulo.
void DLine::storeInputSpectra()
{
    for (int32_t i = 0; i < numInputs; ++i)
    {
        float* block = inputSpectra->getBlock (i, ringIndex);
        inputSpectra->setBlock (convertBuffers[i], i, ringIndex);
        convertBuffers[i] = block;
    }
    ringIndex = (ringIndex + 1) % numPartitions;
}

// The finished product sums move to the convert side for the inverse transform, and the old
// convert buffer becomes the work buffer. Resetting firstWrite makes the next products overwrite
// its stale contents instead of adding to them.
void DLine::exchangeWorkAndOutputConvertBuffers()
{
    for (int32_t o = 0; o < maxChannels; ++o)
    {
        std::swap (workBuffers[o], outputConvertBuffers[o]);
        for (bool& f : firstWrite[o])
            f = true;
    }
    quarterStepsDone = 0;
}

// A three-way rotation: the freshly inverse-transformed block becomes the newest, the newest
// becomes the previous one, and the previous block's buffer is recycled as the next convert
// buffer.
void DLine::rotateOutputBuffers()
{
    for (int32_t o = 0; o < maxChannels; ++o)
    {
        float* oldest = outputBuffers2[o];
        outputBuffers2[o] = outputBuffers1[o];
        outputBuffers1[o] = outputConvertBuffers[o];
        outputConvertBuffers[o] = oldest;
    }
    outputStepsDone = 0;
}

// Used when a partition is only extended: the updated block replaces the newest while the previous
// block stays where it is.
void DLine::exchangeNewestOutputBuffers()
{
    for (int32_t o = 0; o < maxChannels; ++o)
        std::swap (outputBuffers1[o], outputConvertBuffers[o]);
    outputStepsDone = 0;
}

// Unknown variants do nothing; storing spectra is skipped without partitions because
// storeInputSpectra divides by their count.
void DLine::rotateBuffers (int32_t variant)
{
    switch (variant)
    {
        case fullRotation:
            rotateOutputBuffers();
            exchangeWorkAndOutputConvertBuffers();
            if (numPartitions > 0)
                storeInputSpectra();
            exchangeInputAndConvertBuffers();
            break;
        case inputExchange: exchangeInputAndConvertBuffers(); break;
        case spectrumStore:
            if (numPartitions > 0) storeInputSpectra();
            break;
        case workExchange: exchangeWorkAndOutputConvertBuffers(); break;
        case outputRotation: rotateOutputBuffers(); break;
        case newestOutputExchange: exchangeNewestOutputBuffers(); break;
        default: break;
    }
}

//==============================================================================
// Input and output conversion

void DLine::convertInput (int32_t at, int32_t count, const float* const* inputs, int32_t inOffset)
{
    // Samples go into the first half of the buffer at their block position, two floats per sample.
    // The matching stretch of the second half, which starts at float 2 * hopLength, is zeroed, so
    // the block is followed by zeros there.
    for (int32_t i = 0; i < numInputs; ++i)
    {
        float* buffer = inputBuffers[i];
        realToComplex (count, inputs[i] + inOffset, buffer + 2 * at);
        std::memset (buffer + 2 * (hopLength + at), 0, sizeof (float) * 2 * (size_t) count);
    }
}

// Clears both halves from at up to hopLength; a count below one, as when the block is already
// full, does nothing.
void DLine::clearInputTail (int32_t at, int32_t count)
{
    if (count < 1)
        return;

    for (int32_t i = 0; i < numInputs; ++i)
    {
        float* buffer = inputBuffers[i];
        std::memset (buffer + 2 * at, 0, sizeof (float) * 2 * (size_t) count);
        std::memset (buffer + 2 * (hopLength + at), 0, sizeof (float) * 2 * (size_t) count);
    }
}

// Forward transforms of the convert buffers in place, two channels per call where possible and an
// odd last channel alone.
void DLine::transformInputs()
{
    int32_t i = 0;
    for (; i + 1 < numInputs; i += 2)
        fft->toSpectrumPair (convertBuffers[i], convertBuffers[i + 1]);
    if (i < numInputs)
        fft->toSpectrum (convertBuffers[i]);
}

void DLine::transformOutputs()
{
    int32_t o = 0;
    for (; o + 1 < numOutputs; o += 2)
        fft->fromSpectrumPair (outputConvertBuffers[o], outputConvertBuffers[o + 1]);
    if (o < numOutputs)
        fft->fromSpectrum (outputConvertBuffers[o]);
}

void DLine::writeOutput (bool overwrite, int32_t at, int32_t count, float* const* outputs,
                         int32_t outOffset, int32_t overlap)
{
    // The newest block plus the overlapping end of the previous block, which
    // lies `overlap` samples further on (a partition in the head line, a hop
    // in the tail line).
    for (int32_t o = 0; o < numOutputs; ++o)
    {
        const float* newest = outputBuffers1[o] + 2 * at;
        const float* previous = outputBuffers2[o] + 2 * (overlap + at);
        // With overwrite the caller's samples are replaced, otherwise the result is added to them;
        // the 1/fftSize scale is applied here in both cases.
        if (overwrite)
            scaleSummedRealParts (count, newest, previous, outputs[o] + outOffset, scale);
        else
            addScaledSummedRealParts (count, newest, previous, outputs[o] + outOffset, scale);
    }
}

//==============================================================================
// Spectral products

namespace
{
// C (+)= sum over j of A[j] x B[j] for the four-bin groups firstGroup..endGroup-1
// of packed spectra. Every element of C receives the products in the order of
// j, each one added to the running sum, whether the sum is kept in registers
// or in C: the result does not depend on the loop order chosen here.
void productRun (const float* const* a, const float* const* b, int32_t count, float* c,
                 int32_t firstGroup, int32_t endGroup, bool overwrite, bool vector)
{
    // An empty product list or group range leaves C untouched even when overwrite is set.
    if (count < 1 || endGroup <= firstGroup)
        return;

#if VQM_ENGINE_SSE
    // Each group is eight floats, four real parts then the four matching imaginary parts, starting
    // at float 8g; the aligned loads need every block and C to start on a 16-byte boundary.
    if (vector)
    {
        if (count <= 8)
        {
            // Few products: the sums stay in registers for the whole run.
            for (int32_t g = firstGroup; g < endGroup; ++g)
            {
                const int32_t at = 8 * g;
                __m128 cr, ci;
                int32_t j = 0;
                // With overwrite the first product initialises the sums, so C's old contents are
                // never read.
                if (overwrite)
                {
                    const __m128 ar = _mm_load_ps (a[0] + at), ai = _mm_load_ps (a[0] + at + 4);
                    const __m128 br = _mm_load_ps (b[0] + at), bi = _mm_load_ps (b[0] + at + 4);
                    cr = _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi));
                    ci = _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br));
                    j = 1;
                }
                else
                {
                    cr = _mm_load_ps (c + at);
                    ci = _mm_load_ps (c + at + 4);
                }
                for (; j < count; ++j)
                {
                    const __m128 ar = _mm_load_ps (a[j] + at), ai = _mm_load_ps (a[j] + at + 4);
                    const __m128 br = _mm_load_ps (b[j] + at), bi = _mm_load_ps (b[j] + at + 4);
                    cr = _mm_add_ps (cr, _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi)));
                    ci = _mm_add_ps (ci, _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br)));
                }
                _mm_store_ps (c + at, cr);
                _mm_store_ps (c + at + 4, ci);
            }
            return;
        }

        // Many products: go through the blocks in slices that keep C in the
        // first-level cache while each block is read front to back.
        constexpr int32_t slice = 64;
        // A slice is 64 groups of 32 bytes, 2 KiB of C; every product is applied to one slice
        // before the next slice starts.
        for (int32_t g0 = firstGroup; g0 < endGroup; g0 += slice)
        {
            const int32_t g1 = std::min (endGroup, g0 + slice);
            for (int32_t j = 0; j < count; ++j)
            {
                // Only the first product of an overwriting run stores; every later one adds onto
                // it.
                const bool replace = overwrite && j == 0;
                for (int32_t g = g0; g < g1; ++g)
                {
                    const int32_t at = 8 * g;
                    const __m128 ar = _mm_load_ps (a[j] + at), ai = _mm_load_ps (a[j] + at + 4);
                    const __m128 br = _mm_load_ps (b[j] + at), bi = _mm_load_ps (b[j] + at + 4);
                    const __m128 re = _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi));
                    const __m128 im = _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br));
                    if (replace)
                    {
                        _mm_store_ps (c + at, re);
                        _mm_store_ps (c + at + 4, im);
                    }
                    else
                    {
                        _mm_store_ps (c + at, _mm_add_ps (_mm_load_ps (c + at), re));
                        _mm_store_ps (c + at + 4, _mm_add_ps (_mm_load_ps (c + at + 4), im));
                    }
                }
            }
        }
        return;
    }
#else
    (void) vector;
#endif

    // Scalar path, taken without SSE or when the vector layout is off; it uses the same layout and
    // the same order of additions.
    for (int32_t j = 0; j < count; ++j)
    {
        const bool replace = overwrite && j == 0;
        for (int32_t g = firstGroup; g < endGroup; ++g)
        {
            const float* x = a[j] + 8 * g;
            const float* y = b[j] + 8 * g;
            float* z = c + 8 * g;
            for (int32_t k = 0; k < 4; ++k)
            {
                // Complex product of one bin: (xr + i xi)(yr + i yi) gives xr yr - xi yi for the
                // real part and xr yi + xi yr for the imaginary part.
                const float re = x[k] * y[k] - x[k + 4] * y[k + 4];
                const float im = x[k] * y[k + 4] + x[k + 4] * y[k];
                if (replace)
                {
                    z[k] = re;
                    z[k + 4] = im;
                }
                else
                {
                    z[k] += re;
                    z[k + 4] += im;
                }
            }
        }
    }
}
} // namespace

// Adds count products into one output's work buffer over quarters firstQuarter..lastQuarter. Each
// quarter keeps its own first-write flag, so the first run to reach it after an exchange
// overwrites and every later one adds.
void DLine::multiplyRun (int32_t output, const float* const* a, const float* const* b, int32_t count,
                         int32_t firstQuarter, int32_t lastQuarter)
{
    // Quarter q covers groups q N/32 .. (q + 1) N/32 - 1; the last quarter also
    // the group of bin N/2.
    if (count < 1)
        return;

    // With fftSize 1024 a quarter is 32 groups: quarter 3 spans groups 96 to 128, the extra group
    // holding bin 512.
    const int32_t groupsPerQuarter = fftSize / 32;
    float* c = workBuffers[output];

    for (int32_t q = firstQuarter; q <= lastQuarter; ++q)
    {
        const bool overwrite = firstWrite[output][q];
        firstWrite[output][q] = false;
        productRun (a, b, count, c, groupsPerQuarter * q, groupsPerQuarter * (q + 1) + (q == 3 ? 1 : 0),
                    overwrite, vectorLayout != 0);
    }
}

// A single product of one stored input spectrum and one kernel partition over a range of quarters.
void DLine::multiplyAccumulate (int32_t input, int32_t impulse, int32_t output, int32_t slot,
                                int32_t partition, int32_t firstQuarter, int32_t lastQuarter)
{
    const float* a = inputSpectra->getBlock (input, slot);
    const float* b = kernelSpectra->getBlock (impulse, partition);
    multiplyRun (output, &a, &b, 1, firstQuarter, lastQuarter);
}

// Computes partitions first..last at once for every route, pairing kernel partition p with the
// spectrum p hops older than the newest. The newest sits at ringIndex - 1 because
// storeInputSpectra has already advanced; adding 3P keeps the index positive: with P = 3 and
// ringIndex 1, partition 2 reads slot 7 % 3 = 1. Afterwards every quarter step counts as done, so
// accumulateQuarter does nothing until the next exchange.
void DLine::accumulatePartitions (int32_t first, int32_t last)
{
    const int32_t P = numPartitions;
    const int32_t count = last - first + 1;

    if (count >= 1)
    {
        for (int32_t r = 0; r < numRoutes; ++r)
        {
            for (int32_t j = 0; j < count; ++j)
            {
                const int32_t p = first + j;
                spectrumRun[j] = inputSpectra->getBlock (routeInput[r], (3 * P + ringIndex - 1 - p) % P);
                kernelRun[j] = kernelSpectra->getBlock (routeImpulse[r], p);
            }
            multiplyRun (routeOutput[r], spectrumRun.get(), kernelRun.get(), count, 0, 3);
        }
    }

    quarterStepsDone = 4 * P;
}

// Moves the spread-out products forward to quarter step target, inclusive. Step s is quarter s % 4
// of group s / 4, and group g multiplies kernel partition P - 1 - g with ring slot
// (quarterRingBase + g) % P, so the oldest spectra come first and kernel partition 0 comes last.
// Steps already done are skipped, and quarterStepsDone ends one past target.
void DLine::accumulateQuarter (int32_t target, bool final)
{
    const int32_t P = numPartitions;

    if (quarterStepsDone > target)
        return;

    // Kernel partition 0 needs the newest spectrum, which only the switch brings.
    if (! final && target / 4 == P - 1)
    {
        if (P == 1)
            return;
        // Before the switch the work stops at the end of group P - 2: with P = 3, a target of 9
        // becomes 7. With one partition nothing can be done early.
        target = 4 * (target / 4) - 1;
    }

    if (quarterStepsDone > target)
        return;

    // Example: from step 6 to target 13, group 1 takes quarters 2-3, group 2 is whole, and group 3
    // takes quarters 0-1.
    const int32_t firstGroup = quarterStepsDone / 4;
    const int32_t lastGroup = target / 4;
    const int32_t firstQuarter = quarterStepsDone % 4;
    const int32_t lastQuarter = target % 4;

    auto spectrum = [&] (int32_t r, int32_t group) {
        return (const float*) inputSpectra->getBlock (routeInput[r], (4 * P + quarterRingBase + group) % P);
    };
    auto kernel = [&] (int32_t r, int32_t group) {
        return (const float*) kernelSpectra->getBlock (routeImpulse[r], P - 1 - group);
    };

    for (int32_t r = 0; r < numRoutes; ++r)
    {
        const int32_t o = routeOutput[r];

        if (firstGroup == lastGroup)
        {
            multiplyAccumulate (routeInput[r], routeImpulse[r], o, (4 * P + quarterRingBase + firstGroup) % P,
                                P - 1 - firstGroup, firstQuarter, lastQuarter);
            continue;
        }

        // A partial first group, the whole groups between, a partial last group;
        // every bin still receives its products in ascending group order.
        int32_t group = firstGroup;
        if (firstQuarter != 0)
        {
            multiplyAccumulate (routeInput[r], routeImpulse[r], o, (4 * P + quarterRingBase + group) % P,
                                P - 1 - group, firstQuarter, 3);
            ++group;
        }

        // A last group ending in quarter 3 counts as whole; count may be zero, which multiplyRun
        // ignores.
        const int32_t wholeEnd = lastQuarter == 3 ? lastGroup + 1 : lastGroup;
        const int32_t count = wholeEnd - group;
        for (int32_t j = 0; j < count; ++j)
        {
            spectrumRun[j] = spectrum (r, group + j);
            kernelRun[j] = kernel (r, group + j);
        }
        multiplyRun (o, spectrumRun.get(), kernelRun.get(), count, 0, 3);

        if (lastQuarter != 3)
            multiplyAccumulate (routeInput[r], routeImpulse[r], o, (4 * P + quarterRingBase + lastGroup) % P,
                                P - 1 - lastGroup, 0, lastQuarter);
    }

    quarterStepsDone = target + 1;
}

//==============================================================================
// Head processing

bool DLine::processHead (bool overwrite, int32_t n, const float* const* inputs,
                         float* const* outputs, bool withOutput)
{
    // Does all of a partition's work in the call that brings its samples, so output follows input
    // without waiting for a hop. A partition still short of L samples is transformed and
    // multiplied as it stands, then redone in later calls as more samples arrive. With nothing to
    // do the result is true.
    if (n < 1 || disabled || numPartitions < 1)
        return true;

    const int32_t L = partitionLength;
    const int32_t P = numPartitions;
    int32_t start = position;
    int32_t remaining = n;
    int32_t inOffset = 0;
    int32_t outOffset = 0;

    for (;;)
    {
        const int32_t chunk = std::min (remaining, L - start);

        convertInput (position, chunk, inputs, inOffset);
        position += chunk;
        // Zeroing up to hopLength keeps stale data of a reused buffer out of the spectrum when the
        // partition is shorter than a hop or not yet full.
        clearInputTail (position, hopLength - position);

        const int32_t filled = position;
        exchangeInputAndConvertBuffers();
        const bool complete = filled == L;

        // The exchange moved the samples to the convert side, so they are copied back and position
        // is restored, letting the next call keep filling the same block.
        if (! complete)
        {
            // The partial block goes on filling in the next call.
            position = start + chunk;
            for (int32_t i = 0; i < numInputs; ++i)
                std::memcpy (inputBuffers[i], convertBuffers[i], sizeof (float) * (size_t) bufferFloats);
        }

        transformInputs();
        storeInputSpectra();
        remaining -= chunk;
        inOffset += chunk;

        // A new partition first gets the products of the older partitions 1..P-1, which overwrite
        // the work buffer. A continued one keeps those sums and clears the flags, so partition 0's
        // new product is added to them.
        if (P >= 2)
        {
            if (start == 0)
                accumulatePartitions (1, P - 1);
            else
                for (auto& flags : firstWrite)
                    for (bool& f : flags)
                        f = false;
        }

        // For an unfinished partition the older-partition sums are copied; after the exchange
        // below this copy is the work buffer, ready for the next version of partition 0.
        if (! complete)
            for (int32_t o = 0; o < numOutputs; ++o)
                std::memcpy (outputConvertBuffers[o], workBuffers[o], sizeof (float) * (size_t) bufferFloats);

        accumulatePartitions (0, 0);

        // Stepping ringIndex back makes the next call store the extended spectrum in the same slot
        // instead of moving the ring on.
        if (! complete)
            ringIndex = ringIndex - 1 < 0 ? P - 1 : ringIndex - 1;

        exchangeWorkAndOutputConvertBuffers();
        transformOutputs();

        // A continued partition replaces the newest block; output buffer 2
        // keeps the previous partition's block.
        if (start == 0)
            rotateOutputBuffers();
        else
            exchangeNewestOutputBuffers();

        if (withOutput)
            writeOutput (overwrite, start, chunk, outputs, outOffset, partitionLength);

        // The loop only runs again after a complete partition, so the next pass starts at the
        // beginning of a new one.
        if (remaining < 1)
            return complete;

        outOffset += chunk;
        start = 0;
    }
}

//==============================================================================
// Tail processing

void DLine::stepTransform (float* const* buffers, int32_t numChannels, int32_t t, int32_t sign)
{
    // Step t counts through the steps of every pair in turn: channels 2 pair
    // and 2 pair + 1, or the last channel alone when it has no partner.
    const int32_t pair = t / stepsPerTransform;
    // Example: with 10 steps per transform, t = 23 is step 3 of pair 2, channels 4 and 5. The sign
    // picks the direction: -1 for the inputs, +1 for the outputs.
    const int32_t step = t % stepsPerTransform;
    float* a = buffers[2 * pair];

    if (2 * pair + 1 < numChannels)
        SplitRadixFFT::steppedTransformPair (step, stepLeafCount, bufferFloats, sign, a, buffers[2 * pair + 1],
                                             stepWorkArea, stepTable);
    else
        SplitRadixFFT::steppedTransform (step, stepLeafCount, bufferFloats, sign, a, stepWorkArea, stepTable);
}

void DLine::stepInputTransform (int32_t t)
{
    stepTransform (convertBuffers, numInputs, t, -1);
}

void DLine::stepOutputTransform (int32_t t)
{
    stepTransform (outputConvertBuffers, numOutputs, t, 1);
}

// All input and output transform steps of a hop are spread over its samples in proportion to pos,
// inputs first. With one input pair, one output pair, 10 steps each and a 512-sample hop, pos 256
// allows 2 * 256 * 10 / 512 = 10 steps, so the input transform finishes by mid-hop. The cap at the
// input total keeps this loop from starting output work.
void DLine::catchUpInputTransforms (int32_t pos)
{
    const int32_t inputSteps = numInputPairs * stepsPerTransform;
    const int32_t target = std::min ((numInputPairs + numOutputPairs) * (pos * stepsPerTransform) / hopLength,
                                     inputSteps);

    while (target > inputStepsDone + outputStepsDone)
    {
        const int32_t t = inputStepsDone + outputStepsDone;
        if (t >= inputSteps)
            break;
        stepInputTransform (t);
        ++inputStepsDone;
    }
}

// Runs only once every input step is done, since a t below the input total stops it; output steps
// are counted from zero. At pos = hopLength the target equals every step, so all transforms finish
// before endOfHop swaps buffers.
void DLine::catchUpOutputTransforms (int32_t pos)
{
    const int32_t inputSteps = numInputPairs * stepsPerTransform;
    const int32_t target = (numInputPairs + numOutputPairs) * (pos * stepsPerTransform) / hopLength;

    while (target > inputStepsDone + outputStepsDone)
    {
        const int32_t t = inputStepsDone + outputStepsDone;
        if (t < inputSteps)
            break;
        stepOutputTransform (t - inputSteps);
        ++outputStepsDone;
    }
}

// Brings the hop's work up to date at the current position: input transform steps, then either the
// switch or the products now due, then output transform steps. The switch happens in the one call
// in which the input steps reach their total.
void DLine::advanceWork()
{
    const int32_t pos = position;
    const int32_t P = numPartitions;
    const int32_t inputSteps = numInputPairs * stepsPerTransform;
    const bool wasComplete = inputStepsDone >= inputSteps;

    catchUpInputTransforms (pos);

    if (! wasComplete && inputStepsDone >= inputSteps)
    {
        // The switch: the new spectra join the delay line, the products of
        // the block are finished and its inverse transform can begin.
        storeInputSpectra();
        accumulateQuarter (4 * P - 1, true);
        exchangeWorkAndOutputConvertBuffers();
        // From here group g of the new cycle reads slot (ringIndex + 1 + g) % P, so group P - 1
        // lands on ringIndex, the slot that the next switch fills with the newest spectrum.
        quarterRingBase = ringIndex + 1;
        switchPosition = pos;
    }
    else
    {
        // Products due so far, spread evenly over the samples between switches.
        const int32_t d = (hopLength + pos - 2 - switchPosition) % (hopLength - 1);
        int32_t target = d * (4 * P - 1) / (hopLength - 1);
        if (switchPosition == 0)
            target = 2 * target < 4 * P ? 2 * target : 4 * P - 1;
        accumulateQuarter (target, false);
    }

    catchUpOutputTransforms (pos);
}

// Called exactly at the hop end: the hop's samples become the next block to transform, and the
// block just inverse-transformed becomes the newest output.
void DLine::endOfHop()
{
    exchangeInputAndConvertBuffers();
    rotateOutputBuffers();
}

// Feeds samples in pieces that never cross a hop boundary, and reaching the boundary runs the
// hop's last work and endOfHop. Example with hop 512, position 500 and n 600: 12 samples close the
// hop, 512 fill another, and 76 start the next. Output for each piece is read before position
// moves, from blocks finished in earlier hops.
void DLine::runTail (bool overwrite, int32_t n, const float* const* inputs, float* const* outputs)
{
    if (n < 1 || disabled || numPartitions < 1)
        return;

    int32_t offset = 0;
    int32_t remaining = n;

    // The strict comparison leaves a piece that ends exactly on the boundary to the code below,
    // which then closes the hop.
    while (position + remaining > hopLength)
    {
        const int32_t chunk = hopLength - position;
        convertInput (position, chunk, inputs, offset);
        if (outputs != nullptr)
            writeOutput (overwrite, position, chunk, outputs, offset, hopLength);
        position += chunk;
        remaining -= chunk;
        advanceWork();
        endOfHop();
        offset += chunk;
    }

    convertInput (position, remaining, inputs, offset);
    if (outputs != nullptr)
        writeOutput (overwrite, position, remaining, outputs, offset, hopLength);
    position += remaining;
    advanceWork();
    if (position >= hopLength)
        endOfHop();
}

void DLine::process (bool overwrite, int32_t n, const float* const* inputs, float* const* outputs)
{
    runTail (overwrite, n, inputs, outputs);
}

// Feeds input through the tail path without writing output, so the delay line fills before any
// output is taken.
void DLine::prime (bool overwrite, int32_t n, const float* const* inputs)
{
    runTail (overwrite, n, inputs, nullptr);
}

} // namespace SCONVOLUTION
