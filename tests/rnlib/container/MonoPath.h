// The container tests' smallest routing, shared by their generators.
#pragma once

#include "ConvBufferSettings.h"

#include <memory>

namespace ContainerTestSupport
{
// Host input 0 through impulse 0 (8 samples, a single tap of `tap` at the
// start) to the output of matrix column `column`, host output 0 for column 0;
// and through the dry path at `dry` onto host output 1.
inline void fillMonoPath (ConvBufferSettings& s, float tap, float dry, int column = 0)
{
    s.numInputChannels = 1;
    s.numOutputChannels = 2;
    s.blockSize = 64;
    s.parameter.matrix.set (0, column, 0);
    s.impulses = std::make_unique<juce::AudioSampleBuffer> (1, 8);
    s.impulses->clear();
    s.impulses->setSample (0, 0, tap);
    s.dryMix.set (0, 1, dry);
}
} // namespace ContainerTestSupport
