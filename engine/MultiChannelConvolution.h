#pragma once

#include "PartitionPlan.h"

#include <cstdint>
#include <memory>
#include <string>

namespace SCONVOLUTION
{

class HDLine;
class TDLine;
class DLine;
class MemoryManager;

/**
    The core of the engine: checks and stores the configuration, sanitises the
    routing, plans the partitions, keeps a history ring of every input and
    creates, loads, runs and re-primes the head, middle and tail lines.
*/
class MultiChannelConvolution
{
public:
    /** Samples of input history each latency ring keeps. */
    static constexpr int32_t ringLength = 200000;
    /** Samples after the ring that repeat its start while lines are primed. */
    static constexpr int32_t ringGuard = 32768;

    /** An engine without lines; blockSize -1 until the first init. */
    MultiChannelConvolution();

    /** Releases the rings and the lines. Safe after a failed or missing init. */
    virtual ~MultiChannelConvolution();

    MultiChannelConvolution (const MultiChannelConvolution&) = delete;
    MultiChannelConvolution& operator= (const MultiChannelConvolution&) = delete;

    /** Builds (reset) or re-blocks (no reset) the engine; 0 or an error code
        as documented with SConvolution::init. routing is the caller's matrix,
        used when routingScheme < 0. */
    int32_t init (int32_t numInputs, int32_t numImpulses, int32_t numOutputs, int32_t blockSize,
                  int32_t routingScheme, int32_t impulseLength, const float* const* impulses,
                  int32_t vectorLayout, bool reset, int32_t latencyMode, int32_t fftOption,
                  const int32_t routing[64][64]);

    /** Records n samples of every input in the rings and runs the lines; see
        SConvolution::process. */
    int32_t process (bool overwrite, int32_t n, const float* const* inputs, float* const* outputs);

    /** Feeds the rebuilt head (and, with primeMiddle, middle) line the recent
        input history so that they continue as if they had always run. */
    void primeLines (bool primeMiddle);

    /** Empties every ring and restarts it at position 0. */
    void clearLatencyBuffers();

    /** Silences the head, tail and middle line. */
    void resetLines();

    /** Bytes held by the rings and every line. */
    int64_t getMemoryUsage() const;

    /** The matrix as text: "<matrix>" then a "<node in=.. out=.. ir=.. />" per
        route, then "</matrix>". */
    static std::string routingToXml (const int32_t matrix[64][64]);
    /** routingToXml of the routing in use. */
    std::string getRoutingXml() const;
    /** routingToXml of a default scheme. */
    static std::string getDefaultRoutingXml (int32_t scheme, int32_t numInputs, int32_t numOutputs,
                                             int32_t numImpulses);

    /** Plans the lines: mode 1 without latency (exponent 0), mode 3 with a
        latency of 2^exponent, mode 2 a test layout. False for another mode or a
        mode and exponent that do not fit together. */
    static bool planPartitions (PartitionPlan& plan, int32_t mode, int32_t blockSize,
                                int32_t exponent, int32_t impulseLength);

    /** Fills the matrix [input][impulse] = output with default scheme 0..5;
        other schemes leave it empty. */
    static void buildDefaultRouting (int32_t matrix[64][64], int32_t scheme, int32_t numInputs,
                                     int32_t numOutputs, int32_t numImpulses);

    int32_t getNumInputs() const { return numInputs; }
    int32_t getNumImpulses() const { return numImpulses; }
    int32_t getNumOutputs() const { return numOutputs; }
    int32_t getBlockSize() const { return blockSize; }
    int32_t getLatencyMode() const { return latencyMode; }
    int32_t getRingPosition() const { return ringPosition; }
    const PartitionPlan& getPlan() const { return plan; }
    const DLine* getHeadLine() const;
    const DLine* getMiddleLine() const;
    const DLine* getTailLine() const;

private:
    void deleteLines();
    void allocateMissingRings();

    std::unique_ptr<HDLine> head;
    std::unique_ptr<TDLine> tail;
    std::unique_ptr<TDLine> middle;
    std::unique_ptr<MemoryManager> manager;
    PartitionPlan plan;
    int32_t vectorLayout = 1;
    int32_t fftOption = 0;
    bool firstInit = true;
    int32_t numInputs = 0;
    int32_t numImpulses = 0;
    int32_t numOutputs = 0;
    int32_t latencyMode = 0;
    int32_t routing[64][64];
    int32_t impulseLength = 0;
    float* latencyRings[64] = {};
    int32_t numRings = 0;
    int32_t ringPosition = 0;
    int32_t blockSize = -1;
};

} // namespace SCONVOLUTION
