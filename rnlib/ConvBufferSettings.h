#pragma once

#include <JuceHeader.h>

#include "ChannelMixerArray.h"
#include "SConvParameter.h"

#include <memory>

/**
    What one engine rebuild is made from. The convolution container makes the
    record empty, sets maxKernelBytes and hands it to its generator to fill.
*/
struct ConvBufferSettings
{
    /** Routing; the generator fills its "matrix" [host input][impulse index] = host output. */
    RnLib::SConvParameter parameter;

    /** Engine block size in samples (the container clamps it to 1..4096, 64 for none). */
    int blockSize = 0;

    /** Host input channels available. */
    int numInputChannels = 0;

    /** Host output channels available. */
    int numOutputChannels = 0;

    /** Largest impulse data the generator should deliver, in bytes. */
    juce::int64 maxKernelBytes = 0;

    /** Set by a generator that had to shorten impulses to respect maxKernelBytes. */
    bool kernelShortened = false;

    /** One channel per impulse response, all of the buffer's length; none when
        nothing could be loaded. Deleted with the record unless the container takes it. */
    std::unique_ptr<juce::AudioSampleBuffer> impulses;

    /** Dry-path gains [host input][host output]. */
    RnLib::ChannelMixerArray<float> dryMix{ 0.0f };
};
