#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Independent reference and drivers for the engine tests: a double-precision
// direct convolution over the non-zero samples of input and impulse, which
// makes sparse impulses (and sparse inputs) cheap even when they are long.

namespace ConvolutionReference
{

struct Route
{
    int input, impulse, output;
};

struct EngineSetup
{
    int numInputs = 1;
    int numImpulses = 1;
    int numOutputs = 1;
    std::vector<Route> routes;
    std::vector<std::vector<float>> impulses; // numImpulses of equal length
    std::vector<std::vector<float>> inputs; // numInputs of equal length
};

// How the caller slices the signal into process calls.
enum class Calls
{
    exact, // n = block size
    smaller, // n = a third of the block size (at least 1)
    random, // n uniform in 0..block size, 0 included
    longCall // block-sized calls with one call of 20000 samples early on
};

// Decaying noise of `length` samples.
std::vector<float> denseImpulse (int length, uint32_t seed);

// Mostly zeros: taps at 0, at both sides of every partition boundary the
// engine knows, at the end and at a few random places.
std::vector<float> sparseImpulse (int length, uint32_t seed);

// Uniform noise in -1..1.
std::vector<float> noise (int length, uint32_t seed);

// The exact result: outputs[o][t] = sum over routes to o of
// impulse * input, delayed by `delay` samples.
std::vector<std::vector<double>> convolve (const EngineSetup& setup, int delay);

// Runs an engine over the whole input. Returns the init code; on success the
// outputs hold the engine's result (samples never written stay at a huge
// sentinel so that gaps show up as errors).
int runEngine (const EngineSetup& setup, int blockSize, int latencyMode, Calls calls,
               std::vector<std::vector<float>>& outputs, int vectorLayout = 1);

// Largest |engine - reference| over all outputs and samples, and the
// reference's peak.
struct Comparison
{
    double maxError = 0.0;
    double peak = 0.0;
    int worstOutput = -1;
    int64_t worstSample = -1;
};

Comparison compare (const std::vector<std::vector<float>>& engine,
                    const std::vector<std::vector<double>>& reference);

} // namespace ConvolutionReference
