/*
 * Stands in for the convolution engine while recording how it is driven: each init appends a
 * record of its arguments, its routes and the first sample of every impulse to one shared list
 * under a single mutex, and the engine keeps its record's index so that process and the destructor
 * can update that entry. Process mixes each routed input scaled by the first sample of its
 * impulse. The setters arm the result or the throw of later inits, and resetAll clears both along
 * with the records.
 */
#include "RecordingEngine.h"

#include "SConvolution.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace
{
std::mutex recordsLock;
std::vector<EngineRecord> records;
int nextInitCode = 0;
bool nextInitThrows = false;
// Counts the RecordsGuards alive on this thread, so holdsRecordsLock tells code running here
// whether it is inside a records call.
thread_local int recordsHeld = 0;

// The records' lock, remembered as held by this thread while it is.
struct RecordsGuard
{
    // The mutex is taken before the count rises, and the destructor body lowers the count before
    // the member g unlocks, so the count is nonzero only while the lock is held.
    RecordsGuard() : g (recordsLock) { ++recordsHeld; }
    ~RecordsGuard() { --recordsHeld; }
    std::lock_guard<std::mutex> g;
};
} // namespace

bool RecordingEngine::holdsRecordsLock()
{
    return recordsHeld > 0;
}

void RecordingEngine::resetAll()
{
    RecordsGuard g;
    records.clear();
    nextInitCode = 0;
    nextInitThrows = false;
}

void RecordingEngine::setNextInitCode (int code)
{
    RecordsGuard g;
    nextInitCode = code;
}

void RecordingEngine::setNextInitThrows()
{
    RecordsGuard g;
    nextInitThrows = true;
}

int RecordingEngine::numRecords()
{
    RecordsGuard g;
    return (int) records.size();
}

EngineRecord RecordingEngine::record (int index)
{
    RecordsGuard g;
    return records.at ((size_t) index);
}

namespace SCONVOLUTION
{
class MultiChannelConvolution
{
public:
    int recordIndex = -1;
    int numInputs = 0, numOutputs = 0, blockSize = -1;
    std::vector<std::array<int, 3>> routes;
    std::vector<float> taps;
};
} // namespace SCONVOLUTION

SConvolution::SConvolution() : core (std::make_unique<SCONVOLUTION::MultiChannelConvolution>())
{
    // -1 marks an unrouted pair; init records only the other entries.
    for (auto& row : routing)
        std::fill (std::begin (row), std::end (row), -1);
}

SConvolution::~SConvolution()
{
    // An index of -1 means init never ran; the size check covers records cleared by resetAll while
    // this engine lived.
    if (core->recordIndex >= 0)
    {
        RecordsGuard g;
        if ((size_t) core->recordIndex < records.size())
            records[(size_t) core->recordIndex].destroyed = true;
    }
}

bool SConvolution::setRouting (int input, int impulse, int output)
{
    if (input < 0 || input > 63 || impulse < 0 || impulse > 63 || output > 63)
        return false;
    routing[input][impulse] = output;
    return true;
}

bool SConvolution::clearRouting (int input, int impulse)
{
    return setRouting (input, impulse, -1);
}

int SConvolution::getMaxChannels() const { return 64; }

int SConvolution::init (int numInputs, int numImpulses, int numOutputs, int blockSize, int routingScheme,
                        int impulseLength, const float* const* impulses, int vectorLayout, bool reset,
                        int latencyMode)
{
    {
        RecordsGuard g;
        // exchange clears the flag, so only one init throws, whereas nextInitCode stays in force
        // for every later init.
        if (std::exchange (nextInitThrows, false))
            throw std::logic_error ("stand-in engine failure");
    }

    EngineRecord r;
    r.numInputs = numInputs;
    r.numImpulses = numImpulses;
    r.numOutputs = numOutputs;
    r.blockSize = blockSize;
    r.routingScheme = routingScheme;
    r.impulseLength = impulseLength;
    r.vectorLayout = vectorLayout;
    r.reset = reset;
    r.latencyMode = latencyMode;
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 64; ++k)
            if (routing[i][k] != -1)
                r.routes.push_back ({ i, k, routing[i][k] });
    for (int k = 0; k < numImpulses; ++k)
        r.firstSamples.push_back (impulseLength > 0 ? impulses[k][0] : 0.0f);

    core->numInputs = numInputs;
    core->numOutputs = numOutputs;
    core->blockSize = blockSize;
    core->routes = r.routes;
    core->taps = r.firstSamples;

    RecordsGuard g;
    // The index is taken under the same lock as the push_back, so it names this engine's own
    // entry.
    core->recordIndex = (int) records.size();
    records.push_back (r);
    return nextInitCode;
}

int SConvolution::process (bool overwrite, int n, const float* const* inputs, float* const* outputs)
{
    {
        RecordsGuard g;
        // Expects init to have run, so that recordIndex names an entry.
        auto& r = records[(size_t) core->recordIndex];
        ++r.processCalls;
        if (r.processSizes.size() < 1000)
            r.processSizes.push_back (n);
    }
    // A call with n below 1 is still counted but writes nothing.
    if (n < 1)
        return 1;

    // Sum into a scratch copy first: the container may pass the same arrays
    // as inputs and outputs while it feeds silence.
    static thread_local std::vector<float> scratch;
    scratch.assign ((size_t) (core->numOutputs * n), 0.0f);
    // Routes naming a channel or impulse beyond the built counts are skipped. For example, route
    // {0, 0, 1} with tap 0.5 and input samples of 2 adds 1.0 to each sample of output 1.
    for (const auto& route : core->routes)
        if (route[0] < core->numInputs && route[1] < (int) core->taps.size() && route[2] < core->numOutputs)
            for (int s = 0; s < n; ++s)
                scratch[(size_t) (route[2] * n + s)] += inputs[route[0]][s] * core->taps[(size_t) route[1]];
    for (int o = 0; o < core->numOutputs; ++o)
        for (int s = 0; s < n; ++s)
            outputs[o][s] = (overwrite ? 0.0f : outputs[o][s]) + scratch[(size_t) (o * n + s)];
    return 1;
}

int SConvolution::getNumInputs() const { return core->numInputs; }
int SConvolution::getNumOutputs() const { return core->numOutputs; }
int SConvolution::getBlockSize() const { return core->blockSize; }
int SConvolution::getMemoryUsage() const { return 0; }
int64_t SConvolution::getMemoryUsage64() const { return 0; }
void SConvolution::reset() {}
