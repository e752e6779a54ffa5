#pragma once
// A stand-in for the convolution engine, linked into the container tests in
// place of the real one: it records how the container builds and drives each
// engine, and convolves with the first sample of every impulse only, so that
// the routing can be checked with exact arithmetic.

#include <array>
#include <vector>

struct EngineRecord
{
    int numInputs = 0, numImpulses = 0, numOutputs = 0, blockSize = 0;
    int routingScheme = 0, impulseLength = 0, vectorLayout = 0, latencyMode = 0;
    bool reset = false;
    std::vector<std::array<int, 3>> routes; // input, impulse, output (entries != -1)
    std::vector<float> firstSamples; // sample 0 of every impulse
    int processCalls = 0; // calls of process so far
    std::vector<int> processSizes; // n of the calls made before the engine went live
    bool destroyed = false;
};

namespace RecordingEngine
{
/** Clears the records and the next init result. */
void resetAll();

/** init of the engines built from now on returns this code (0 = success). */
void setNextInitCode (int code);

/** init of the next engine built throws std::logic_error ("stand-in engine failure"). */
void setNextInitThrows();

/** Number of engines initialised so far. */
int numRecords();

/** Copy of the record of the engine initialised as the index-th (0 = first). */
EngineRecord record (int index);

/** True while the calling thread holds the lock of the records (every engine
    call takes it briefly). */
bool holdsRecordsLock();
} // namespace RecordingEngine
