#pragma once

#include <cstdint>
#include <memory>

namespace SCONVOLUTION
{
class MultiChannelConvolution;
}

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
    /** Creates an engine with an empty routing (every entry -1). */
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

    /** The size of each routing dimension (64); every count must stay below it. */
    int getMaxChannels() const;

    /** Builds the engine for the given counts, block size and impulses.

        routingScheme < 0 uses the matrix filled with setRouting, 0..5 builds a
        default scheme instead, anything above 5 an empty routing. impulses is an
        array of numImpulses pointers to impulseLength samples each, read only
        during this call. vectorLayout 1 uses four-wide vector products, 0 plain
        ones. reset false keeps the input history and the tail line running (the
        counts, layout, latency mode and impulse length must be unchanged) so that
        only the block size changes without a gap. latencyMode 0 or 9..13.

        Returns 0 on success or a negative error code:
        -10 bad latencyMode; -11..-16 (without reset) numInputs, numOutputs,
        numImpulses, vectorLayout, latencyMode or impulseLength differs from the
        previous init; -17 blockSize < 1; -18 impulseLength < 1; -1001, -1002,
        -1003 numInputs, numImpulses or numOutputs >= 64; -20 some output is
        reached by no route (or a count is below 1). */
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
    int32_t routing[64][64];
};
