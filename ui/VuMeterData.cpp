#include "VuMeterData.h"

#include <cmath>
#include <limits>

double gainToDecibels (double gain)
{
    if (gain == 0.0)
        return (double) -1.0e11f;

    return 20.0 * std::log10 (gain);
}

VuMeterData::VuMeterData (int numChannelsToMake)
    : numChannels (juce::jmax (0, numChannelsToMake)),
      levels (new std::atomic<float>[(size_t) juce::jmax (0, numChannelsToMake)]),
      peaks (new std::atomic<float>[(size_t) juce::jmax (0, numChannelsToMake)]),
      holdCounters (new int[(size_t) juce::jmax (0, numChannelsToMake)])
{
    for (int c = 0; c < numChannels; ++c)
    {
        levels[(size_t) c].store (0.0f, std::memory_order_relaxed);
        peaks[(size_t) c].store (0.0f, std::memory_order_relaxed);
        holdCounters[(size_t) c] = 0;
    }
}

VuMeterData::~VuMeterData() = default;

void VuMeterData::setBallistics (double newLevelDecay, double newPeakDecay, float newHoldSeconds, float newClampLevel)
{
    levelDecay = newLevelDecay;
    peakDecay = newPeakDecay;
    holdSeconds = newHoldSeconds;
    clampLevel = newClampLevel;
}

void VuMeterData::process (const juce::AudioSampleBuffer& buffer, int numChannelsToMeasure, double rate)
{
    idleSeconds.store (0.0f, std::memory_order_relaxed);
    const int numSamples = buffer.getNumSamples();

    // The per-second decays become per-block factors only when the block
    // shape changes, so the two pow calls stay off the common path. A NaN
    // rate compares unequal and is derived again, harmlessly.
    if (! (rate == sampleRate) || numSamples != blockSize)
    {
        sampleRate = rate;
        blockSize = numSamples;
        const double seconds = (double) numSamples / rate;
        levelFactor = (float) std::pow (levelDecay, seconds);
        peakFactor = (float) std::pow (peakDecay, seconds);

        const double hold = std::trunc ((double) holdSeconds * rate);
        if (std::isnan (hold))
            holdSamples = 0;
        else
            holdSamples = (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                              (double) std::numeric_limits<int>::max(), hold);
    }

    const int active = juce::jmax (0, juce::jmin (numChannels, buffer.getNumChannels(), numChannelsToMeasure));
    activeChannels.store (active, std::memory_order_relaxed);

    for (int c = 0; c < active; ++c)
        measureChannel (c, juce::jmin (clampLevel, buffer.getMagnitude (c, 0, numSamples)), numSamples);

    // Channels the host no longer feeds decay as if silent; otherwise a
    // shrunken layout would leave their last levels on the display for ever.
    for (int c = active; c < numChannels; ++c)
        measureChannel (c, 0.0f, numSamples);
}

void VuMeterData::measureChannel (int channel, float magnitude, int numSamples) noexcept
{
    auto& level = levels[(size_t) channel];
    const float oldLevel = level.load (std::memory_order_relaxed);
    level.store (magnitude > oldLevel ? magnitude : oldLevel * levelFactor, std::memory_order_relaxed);

    auto& peak = peaks[(size_t) channel];
    const float oldPeak = peak.load (std::memory_order_relaxed);
    int& counter = holdCounters[(size_t) channel];

    if (magnitude > oldPeak)
    {
        peak.store (magnitude, std::memory_order_relaxed);
        counter = 0;
        return;
    }

    // The counter keeps running while the peak decays; it saturates rather
    // than wrapping, so a very long quiet stretch never stops the decay.
    counter = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), (juce::int64) counter + numSamples);
    if (counter >= holdSamples)
        peak.store (oldPeak * peakFactor, std::memory_order_relaxed);
}

float VuMeterData::advanceIdleTime (float seconds)
{
    // A compare-exchange, so that a reset by the audio thread between the read
    // and the write is not overwritten with the old, larger idle time.
    float current = idleSeconds.load (std::memory_order_relaxed);
    while (! idleSeconds.compare_exchange_weak (current, current + seconds, std::memory_order_relaxed))
    {
    }
    return current + seconds;
}

float VuMeterData::getLevel (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) ? levels[(size_t) channel].load (std::memory_order_relaxed)
                                                           : 0.0f;
}

float VuMeterData::getPeak (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) ? peaks[(size_t) channel].load (std::memory_order_relaxed)
                                                           : 0.0f;
}

juce::Array<float> VuMeterData::getPeakLevels() const
{
    juce::Array<float> result;
    for (int c = 0; c < numChannels; ++c)
        result.add (getPeak (c));
    return result;
}

juce::Array<float> VuMeterData::getLevels() const
{
    juce::Array<float> result;
    for (int c = 0; c < numChannels; ++c)
        result.add (getLevel (c));
    return result;
}
