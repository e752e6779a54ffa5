#pragma once

#include "SConvolution.h"

#include <cstdint>
#include <memory>

namespace SCONVOLUTION
{

class MemoryManager;
class SampleBlockGrid;
class SplitRadixFFT;

/**
    A partition line: convolves every input with every impulse over one
    contiguous part of the impulses by uniformly partitioned FFT convolution
    with a frequency-domain delay line, and sums the products into the outputs
    its routing matrix names.

    A line has a transform size N = 2^exponent (exponent 6..14) and a partition
    length L (at most N/2). It runs in one of two ways, chosen by the operation
    its owner calls:
    - processHead: every output sample leaves in the call that delivers its
      input sample (the head of the impulses);
    - process / prime: work of a hop of H = N/2 samples is spread over the next
      hop, so the output comes exactly N samples late (the middle and tail of
      the impulses, which therefore start N samples in).

    All memory is taken by init and setKernelLength; processing only exchanges
    pointers and computes. One thread at a time.
*/
class DLine
{
public:
    /** The partitionLength that makes partitions of a hop, N/2 samples. */
    static constexpr int32_t hopPartitionLength = -1;

    /** The buffer exchanges that rotateBuffers gathers. */
    enum Rotation : int32_t
    {
        fullRotation = 0, // all the exchanges of a hop end and a switch
        inputExchange = 1, // input and convert buffers
        spectrumStore = 2, // input spectra into the delay line
        workExchange = 3, // work and output convert buffers
        outputRotation = 4, // three-way output rotation
        newestOutputExchange = 5 // output buffer 1 and output convert buffer
    };

    /** Builds a line; partitionLength hopPartitionLength means N/2. fftOption
        goes to the transform unchanged. routing[input][impulse] = output or -1.
        Whether its buffers could all be had tells hasMemory(); the objects it
        is made of come from new, which may throw std::bad_alloc. */
    DLine (int32_t exponent, int32_t numInputs, int32_t numImpulses, int32_t numOutputs,
           int32_t partitionLength, int32_t vectorLayout, int32_t fftOption,
           const int32_t routing[maxChannels][maxChannels]);

    /** Releases every buffer, grid and the transform. */
    virtual ~DLine();

    DLine (const DLine&) = delete;
    DLine& operator= (const DLine&) = delete;

    /** (Re)configures sizes, counts, routing and transform with fresh zero
        buffers. The grids keep their contents until the next setKernelLength
        resizes them. firstTime false releases the previous buffers first.
        False when some buffer or table could not be had: the line must then
        be initialised again or deleted, neither loaded nor processed. */
    bool init (int32_t exponent, int32_t numInputs, int32_t numImpulses, int32_t numOutputs,
               int32_t partitionLength, bool firstTime, int32_t vectorLayout, int32_t fftOption,
               const int32_t routing[maxChannels][maxChannels]);

    /** Sets how many impulse samples the line covers and sizes the grids;
        0 disables the line until it is initialised again. False when the grids
        could not be had (the line is then as after a failed init). */
    bool setKernelLength (int32_t length);

    /** Cuts kernelLength samples from `samples` into partitions and transforms
        them. Out-of-range impulse, a disabled line or one without its memory:
        nothing. Always 0. The samples are read only during the call; offset
        has no effect. */
    int32_t loadKernel (int32_t impulse, const float* samples, int32_t offset);

    /** Marks the kernels as loaded. */
    void setReady();

    /** Silences the line: every buffer and input spectrum zero, progress
        restarted; the kernels stay. */
    void reset();

    /** Head processing of n samples of every input. withOutput writes n samples
        of every output (replacing them when overwrite, else adding). Returns
        true when the call ended exactly on a partition boundary, also when
        n < 1 or the line is disabled. */
    bool processHead (bool overwrite, int32_t n, const float* const* inputs,
                      float* const* outputs, bool withOutput);

    /** Tail processing of n samples, writing n output samples N samples late. */
    void process (bool overwrite, int32_t n, const float* const* inputs, float* const* outputs);

    /** Tail processing of n samples without writing any output. */
    void prime (bool overwrite, int32_t n, const float* const* inputs);

    /** The buffer exchange of a Rotation; other values do nothing. */
    void rotateBuffers (int32_t variant);

    /** Forgets the kernel sources and clears the ready flag. */
    void clearKernelSources();

    int32_t getPartitionLength() const { return partitionLength; }
    int32_t getNumPartitions() const { return numPartitions; }
    int32_t getKernelLength() const { return kernelLength; }
    int32_t getFftSize() const { return fftSize; }
    int32_t getCoveredLength() const { return numPartitions * partitionLength; }

    /** Bytes held by the line and its transform. */
    int64_t getMemoryUsage() const;

    /** False after an init or setKernelLength that could not get all of its
        memory. */
    bool hasMemory() const { return memoryComplete; }

private:
    bool allocateBuffers();
    void freeBuffers();
    void clearBuffer (float* buffer) const;

    void convertInput (int32_t at, int32_t count, const float* const* inputs, int32_t inOffset);
    void clearInputTail (int32_t at, int32_t count);
    void transformInputs();
    void transformOutputs();
    void storeInputSpectra();
    void exchangeInputAndConvertBuffers();
    void exchangeWorkAndOutputConvertBuffers();
    void rotateOutputBuffers();
    void exchangeNewestOutputBuffers();

    void stepTransform (float* const* buffers, int32_t numChannels, int32_t t, int32_t sign);
    void stepInputTransform (int32_t t);
    void stepOutputTransform (int32_t t);
    void catchUpInputTransforms (int32_t pos);
    void catchUpOutputTransforms (int32_t pos);
    void advanceWork();
    void endOfHop();
    void runTail (bool overwrite, int32_t n, const float* const* inputs, float* const* outputs);

    void multiplyAccumulate (int32_t input, int32_t impulse, int32_t output, int32_t slot,
                             int32_t partition, int32_t firstQuarter, int32_t lastQuarter);
    void multiplyRun (int32_t output, const float* const* a, const float* const* b, int32_t count,
                      int32_t firstQuarter, int32_t lastQuarter);
    void accumulatePartitions (int32_t first, int32_t last);
    void accumulateQuarter (int32_t target, bool final);
    void writeOutput (bool overwrite, int32_t at, int32_t count, float* const* outputs,
                      int32_t outOffset, int32_t overlap);

    std::unique_ptr<MemoryManager> manager;
    std::unique_ptr<SplitRadixFFT> fft;
    int32_t fftOption = 0;
    int32_t vectorLayout = 1;
    int32_t exponent = 0;
    int32_t fftSize = 0;
    int32_t hopLength = 0;
    int32_t bufferFloats = 0;
    int32_t position = 0;
    int32_t* stepWorkArea = nullptr;
    float* stepTable = nullptr;
    float* convertBuffers[maxChannels] = {};
    float* inputBuffers[maxChannels] = {};
    float* workBuffers[maxChannels] = {};
    float* outputConvertBuffers[maxChannels] = {};
    float* outputBuffers1[maxChannels] = {};
    float* outputBuffers2[maxChannels] = {};
    int32_t routing[maxChannels][maxChannels];
    // The routes of `routing` in visiting order (input, then impulse), so that
    // the products skip the empty entries without scanning the matrix.
    int32_t numRoutes = 0;
    int16_t routeInput[maxChannels * maxChannels];
    int16_t routeImpulse[maxChannels * maxChannels];
    int16_t routeOutput[maxChannels * maxChannels];
    int32_t numInputs = 0;
    int32_t numImpulses = 0;
    int32_t numOutputs = 0;
    int32_t numInputPairs = 0;
    int32_t numOutputPairs = 0;
    // Counts the buffers were allocated with, for freeBuffers.
    int32_t allocatedInputs = 0;
    int32_t allocatedOutputs = 0;
    bool ready = false;
    bool disabled = false;
    bool memoryComplete = false;
    int32_t numPartitions = 0;
    int32_t numQuarterSteps = 0;
    int32_t quarterStepsDone = 0;
    bool firstWrite[maxChannels][4];
    int32_t inputStepsDone = 0;
    int32_t outputStepsDone = 0;
    float scale = 1.0f;
    std::unique_ptr<SampleBlockGrid> inputSpectra;
    std::unique_ptr<SampleBlockGrid> kernelSpectra;
    int32_t ringIndex = 0;
    int32_t quarterRingBase = 0;
    int32_t switchPosition = 0;
    int32_t stepsPerTransform = 0;
    int32_t stepLeafCount = 0;
    int32_t kernelLength = -1;
    int32_t partitionLength = 0;
    // Block pointers of one route's products, gathered before a run (P entries).
    std::unique_ptr<const float*[]> spectrumRun;
    std::unique_ptr<const float*[]> kernelRun;
};

} // namespace SCONVOLUTION
