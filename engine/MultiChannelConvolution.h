#pragma once

#include "PartitionPlan.h"
#include "SConvolution.h"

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
        used when routingScheme < 0. Never throws: memory that cannot be had
        gives outOfMemory. */
    int32_t init (int32_t numInputs, int32_t numImpulses, int32_t numOutputs, int32_t blockSize,
                  int32_t routingScheme, int32_t impulseLength, const float* const* impulses,
                  int32_t vectorLayout, bool reset, int32_t latencyMode, int32_t fftOption,
                  const int32_t routing[maxChannels][maxChannels]);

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
    static std::string routingToXml (const int32_t matrix[maxChannels][maxChannels]);
    /** routingToXml of the routing in use. */
    std::string getRoutingXml() const;
    /** routingToXml of a default scheme. */
    static std::string getDefaultRoutingXml (int32_t scheme, int32_t numInputs, int32_t numOutputs,
                                             int32_t numImpulses);

    /** Plans the lines in a PartitionPlan::Mode: zeroLatency (exponent 0),
        fixedLatency (a latency of 2^exponent) or testLayout. False for another
        mode or a mode and exponent that do not fit together. */
    static bool planPartitions (PartitionPlan& plan, int32_t mode, int32_t blockSize,
                                int32_t exponent, int32_t impulseLength);

    /** Fills the matrix [input][impulse] = output with default scheme 0..5;
        other schemes leave it empty. */
    static void buildDefaultRouting (int32_t matrix[maxChannels][maxChannels], int32_t scheme, int32_t numInputs,
                                     int32_t numOutputs, int32_t numImpulses);

    int32_t getNumInputs() const { return numInputs; }
    int32_t getNumOutputs() const { return numOutputs; }
    int32_t getBlockSize() const { return blockSize; }
    int32_t getRingPosition() const { return ringPosition; }

private:
    // The steps of init.
    int32_t checkArguments (int32_t newNumInputs, int32_t newNumImpulses, int32_t newNumOutputs,
                            int32_t newBlockSize, int32_t newImpulseLength, int32_t newVectorLayout,
                            bool reset, int32_t newLatencyMode) const;
    void buildRouting (int32_t routingScheme, const int32_t callerRoutingMatrix[maxChannels][maxChannels]);
    bool everyOutputRouted() const;
    bool allocateMissingRings();
    bool buildLines (const float* const* impulses, bool reset) noexcept;
    template<typename Line>
    bool buildLine (std::unique_ptr<Line>& line, const PartitionSegment& part, int32_t partitionLength,
                    bool keepExisting, const float* const* impulses);

    void deleteLines();

    std::unique_ptr<HDLine> head;
    std::unique_ptr<TDLine> tail;
    std::unique_ptr<TDLine> middle;
    std::unique_ptr<MemoryManager> manager;
    PartitionPlan plan;
    int32_t vectorLayout = 1;
    int32_t fftOption = 0;
    // True until an init has built the lines, and again after one ran out of
    // memory: the next init then builds everything anew.
    bool firstInit = true;
    int32_t numInputs = 0;
    int32_t numImpulses = 0;
    int32_t numOutputs = 0;
    int32_t latencyMode = 0;
    int32_t routing[maxChannels][maxChannels];
    int32_t impulseLength = 0;
    float* latencyRings[maxChannels] = {};
    int32_t numRings = 0;
    int32_t ringPosition = 0;
    int32_t blockSize = -1;
};

} // namespace SCONVOLUTION
