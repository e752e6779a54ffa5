/*
 * Applies a linear gain fade to audio buffers, with targets posted from any thread through one
 * 64-bit atomic mailbox. setTarget turns the ramp time into a sample count at the current rate and
 * packs flag, length and gain bits into the slot. process first empties the slot through
 * takePendingTarget, then scales the block by the resting gain or by the ramp's per-sample gain,
 * giving the target to samples after the ramp's end.
 */
#include "GainRamp.h"

#include <cstring>
#include <limits>

GainRamp::GainRamp (int rampTimeMs, double rate, float startGain)
    : sampleRate (rate), rampMs (rampTimeMs), currentGain (startGain)
{
}

void GainRamp::setSampleRate (double newSampleRate) noexcept
{
    sampleRate.store (newSampleRate);
}

void GainRamp::setTarget (float gain) noexcept
{
    // The ramp length is fixed here, with the rate in force now. A rate or time
    // that would not fit the sample counter is clamped instead of overflowing.
    const double length = sampleRate.load() / 1000.0 * (double) rampMs;
    // Example: 48000 Hz and 10 ms give length 480, so n = 480; a length below one sample leaves n
    // at 0, a jump.
    std::int64_t n = 0;
    if (length >= 1.0)
        n = length >= (double) std::numeric_limits<std::int32_t>::max()
            ? std::numeric_limits<std::int32_t>::max()
            : (std::int64_t) length;

    std::uint32_t gainBits;
    std::memcpy (&gainBits, &gain, sizeof (gainBits));
    pendingTarget.store (mailFull | ((std::uint64_t) n << 32) | gainBits, std::memory_order_release);
}

void GainRamp::takePendingTarget() noexcept
{
    // Exchanging with 0 empties the slot, so each posted target is taken once.
    const std::uint64_t mail = pendingTarget.exchange (0, std::memory_order_acquire);
    if ((mail & mailFull) == 0)
        return;

    const std::uint32_t gainBits = (std::uint32_t) (mail & 0xffffffffu);
    float gain;
    std::memcpy (&gain, &gainBits, sizeof (gain));
    const int n = (int) ((mail & ~mailFull) >> 32);

    targetGain = gain;
    samplesLeft = n;
    // A zero-length ramp sets the gain at once, so this block takes the resting path.
    if (n < 1)
    {
        samplesLeft = 0;
        currentGain = gain;
    }
    totalSamples = juce::jmax (n, 1);
}

void GainRamp::process (juce::AudioSampleBuffer& buffer) noexcept
{
    takePendingTarget();

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (samplesLeft == 0)
    {
        if (currentGain == 1.0f)
            return;
        if (currentGain == 0.0f)
            buffer.clear();
        else
            buffer.applyGain (0, numSamples, currentGain);
        return;
    }

    const int m = juce::jmin (samplesLeft, numSamples);
    const float total = totalSamples >= 2 ? (float) totalSamples : 1.0f;
    const float delta = targetGain - currentGain;
    // Ramp samples already done, so the fade continues across blocks: totalSamples 480 and
    // samplesLeft 300 start this block at k = 180.
    const int position = totalSamples - samplesLeft;

    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = buffer.getWritePointer (c);
        for (int i = 0; i < m; ++i)
            samples[i] *= (float) (position + i) / total * delta + currentGain;
    }

    samplesLeft -= m;
    if (samplesLeft == 0)
        currentGain = targetGain;

    if (m < numSamples)
        buffer.applyGain (m, numSamples - m, targetGain);
}
