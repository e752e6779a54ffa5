/*
 * Wraps MultiChannelConvolution behind the public interface. It keeps the caller's routing matrix
 * itself, edited by setRouting and clearRouting, and hands it to the core on every init. All other
 * calls forward to the core, which checks, plans and processes; memory usage is narrowed to int by
 * saturatingBytes.
 */
#include "SConvolution.h"

#include "MultiChannelConvolution.h"

#include <limits>

using namespace SCONVOLUTION;

SConvolution::SConvolution()
    : core (std::make_unique<MultiChannelConvolution>())
{
    // Starting at -1 means an init with callerRouting before any setRouting finds no route, and
    // fails with outputNotRouted.
    for (auto& row : routing)
        for (int32_t& entry : row)
            entry = -1;
}

SConvolution::~SConvolution() = default;

bool SConvolution::setRouting (int input, int impulse, int output)
{
    // output has no lower bound, so -1 removes a route just as clearRouting does.
    if (input < 0 || input > lastChannel || impulse < 0 || impulse > lastChannel || output > lastChannel)
        return false;
    routing[input][impulse] = output;
    return true;
}

bool SConvolution::clearRouting (int input, int impulse)
{
    if (input < 0 || input > lastChannel || impulse < 0 || impulse > lastChannel)
        return false;
    routing[input][impulse] = -1;
    return true;
}

int SConvolution::getMaxChannels() const
{
    return maxChannels;
}

int SConvolution::init (int numInputs, int numImpulses, int numOutputs, int blockSize,
                        int routingScheme, int impulseLength, const float* const* impulses,
                        int vectorLayout, bool reset, int latencyMode)
{
    // fftOption is always 0 here. The stored matrix is passed every time, but the core uses it
    // only when routingScheme is negative.
    return core->init (numInputs, numImpulses, numOutputs, blockSize, routingScheme, impulseLength,
                       impulses, vectorLayout, reset, latencyMode, 0, routing);
}

int SConvolution::process (bool overwrite, int n, const float* const* inputs, float* const* outputs)
{
    return core->process (overwrite, n, inputs, outputs);
}

int SConvolution::getNumInputs() const
{
    return core->getNumInputs();
}

int SConvolution::getNumOutputs() const
{
    return core->getNumOutputs();
}

int SConvolution::getBlockSize() const
{
    return core->getBlockSize();
}

int SConvolution::getMemoryUsage() const
{
    // Long impulses at high rates need more than 2 GiB; the count saturates
    // rather than wrapping to a negative size.
    return saturatingBytes (core->getMemoryUsage());
}

int SConvolution::saturatingBytes (int64_t bytes)
{
    // For example, 3 GiB is 3221225472 bytes, which is above 2147483647, so the result is
    // 2147483647; a negative count gives 0.
    if (bytes > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return bytes < 0 ? 0 : (int) bytes;
}

int64_t SConvolution::getMemoryUsage64() const
{
    return core->getMemoryUsage();
}

void SConvolution::reset()
{
    core->resetLines();
}
