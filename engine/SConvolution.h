#pragma once

#include <cstdint>
#include <memory>

namespace SCONVOLUTION
{
class MultiChannelConvolution;

/** Size of each dimension of a routing matrix and of the engine's per-channel
    tables; every channel count must stay below it. */
constexpr int32_t maxChannels = 64;

/** The highest input, impulse or output number a routing entry can name. */
constexpr int32_t lastChannel = maxChannels - 1;

/** What initialisation returns: initOk, or the first failure that applies, in
    the order listed here. */
enum InitResult : int32_t
{
    initOk = 0,
    badLatencyMode = -10, // latencyMode neither noLatency nor minLatencyMode..maxLatencyMode
    numInputsChanged = -11, // without reset: numInputs differs from the previous init
    numOutputsChanged = -12, // without reset: numOutputs differs
    numImpulsesChanged = -13, // without reset: numImpulses differs
    vectorLayoutChanged = -14, // without reset: vectorLayout differs
    latencyModeChanged = -15, // without reset: latencyMode differs
    impulseLengthChanged = -16, // without reset: impulseLength differs
    badBlockSize = -17, // blockSize < 1
    badImpulseLength = -18, // impulseLength < 1
    tooManyInputs = -1001, // numInputs >= maxChannels
    tooManyImpulses = -1002, // numImpulses >= maxChannels
    tooManyOutputs = -1003, // numOutputs >= maxChannels
    outputNotRouted = -20, // some output is reached by no route, or a count is below 1
    outOfMemory = -21 // the memory for the lines or the input history could not be had
};

/** The routingScheme that uses the matrix filled with setRouting (as does any
    other negative scheme). */
constexpr int32_t callerRouting = -1;

/** latencyMode without latency, and the range of latency exponents. */
constexpr int32_t noLatency = 0;
constexpr int32_t minLatencyMode = 9;
constexpr int32_t maxLatencyMode = 13;
} // namespace SCONVOLUTION

/**
    The convolution engine as its user sees it.

    Convolves up to 63 inputs with up to 63 impulse responses and sums the
    results into up to 63 outputs, as the routing matrix says: entry
    [input][impulse] names the output that receives input convolved with
    impulse, or -1 for none. Runs without latency (latencyMode 0) or with a
    fixed latency of 2^latencyMode samples (latencyMode 9 to 13).

    Built and initialised on one thread, then processed by one thread at a
    time. Processing allocates nothing, takes no lock and starts no thread.
*/
class SConvolution
{
public:
    /** Creates an engine with an empty routing (every entry -1). Like any
        new, throws std::bad_alloc when there is no memory for it. */
    SConvolution();

    /** Releases the engine, its partition lines and its input history. */
    virtual ~SConvolution();

    SConvolution (const SConvolution&) = delete;
    SConvolution& operator= (const SConvolution&) = delete;

    /** Routes input through impulse to output. False, and nothing changes,
        when input or impulse is outside 0..63 or output is above 63. An output
        below -1 is stored and counts as no route from the next init on. */
    bool setRouting (int input, int impulse, int output);

    /** Removes the route of input through impulse. False when either index is
        outside 0..63. */
    bool clearRouting (int input, int impulse);

    /** The size of each routing dimension (SCONVOLUTION::maxChannels); every
        count must stay below it. */
    int getMaxChannels() const;

    /** Builds the engine for the given counts, block size and impulses.

        routingScheme < 0 uses the matrix filled with setRouting, 0..5 builds a
        default scheme instead, anything above 5 an empty routing. impulses is an
        array of numImpulses pointers to impulseLength samples each, read only
        during this call. vectorLayout 1 uses four-wide vector products, 0 plain
        ones. reset false keeps the input history and the tail line running (the
        counts, layout, latency mode and impulse length must be unchanged) so that
        only the block size changes without a gap. latencyMode 0 or 9..13.

        Returns SCONVOLUTION::initOk (0) on success, else one of the negative
        codes of SCONVOLUTION::InitResult. Never throws. When the memory the
        engine needs cannot be had, returns SCONVOLUTION::outOfMemory: the
        partition lines are then given back (a process call would leave the
        outputs as they are) and the next init builds everything anew, as a
        first one with reset does; the engine may as well be destroyed. */
    int init (int numInputs, int numImpulses, int numOutputs, int blockSize,
              int routingScheme, int impulseLength, const float* const* impulses,
              int vectorLayout, bool reset, int latencyMode);

    /** Convolves n samples of each of numInputs input arrays into numOutputs
        output arrays, replacing (overwrite) or adding to their contents. Any n
        is allowed; n < 1 does nothing and returns 1. Returns 1 when the call
        ended on a partition boundary of the head line (or there is none), else 0.
        Only call after a successful init. */
    int process (bool overwrite, int n, const float* const* inputs, float* const* outputs);

    /** Input count of the last init that passed the count checks (0 before). */
    int getNumInputs() const;

    /** Output count of the last init that passed the count checks (0 before). */
    int getNumOutputs() const;

    /** Block size given to the last init, even a failed one; -1 before the first. */
    int getBlockSize() const;

    /** Bytes of memory held by the engine; saturates at the largest int. */
    int getMemoryUsage() const;

    /** Bytes of memory held by the engine, without saturation. */
    int64_t getMemoryUsage64() const;

    /** Silences every partition line (the kernels stay). */
    void reset();

    /** A byte count as an int, the largest int when it does not fit. */
    static int saturatingBytes (int64_t bytes);

private:
    std::unique_ptr<SCONVOLUTION::MultiChannelConvolution> core;
    int32_t routing[SCONVOLUTION::maxChannels][SCONVOLUTION::maxChannels];
};
