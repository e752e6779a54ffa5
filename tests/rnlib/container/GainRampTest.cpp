// The fade ramp: gains of every sample across blocks, resting shortcuts, jumps
// and the degenerate buffers, each checked against the closed form of a
// linear fade computed in double precision.
#include "GainRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

juce::AudioSampleBuffer ones (int channels, int samples)
{
    juce::AudioSampleBuffer b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, samples);
    return b;
}

// Runs a buffer of ones through the ramp in blocks and returns the gain that
// each sample received (channel 0), after checking all channels agree.
std::vector<float> gainsInBlocks (GainRamp& ramp, int total, int block, int channels = 2)
{
    std::vector<float> gains;
    for (int done = 0; done < total; done += block)
    {
        const int n = std::min (block, total - done);
        auto b = ones (channels, n);
        ramp.process (b);
        for (int i = 0; i < n; ++i)
        {
            for (int c = 1; c < channels; ++c)
                EXPECT_EQ (b.getSample (c, i), b.getSample (0, i));
            gains.push_back (b.getSample (0, i));
        }
    }
    return gains;
}

double expectedGain (double start, double target, int length, int k)
{
    return k < length ? start + (target - start) * k / length : target;
}

} // namespace

TEST (GainRamp, EverySampleOfAFadeOutAndInAcrossBlocks)
{
    // 90 ms at 44100 Hz is 3969 samples: seven full blocks of 512, 385 ramp
    // samples in the eighth, whose last 127 samples get the target gain.
    GainRamp ramp (90, 44100.0, 1.0f);
    ramp.setTarget (0.0f);
    const auto out = gainsInBlocks (ramp, 8 * 512 + 512, 512);
    for (int k = 0; k < (int) out.size(); ++k)
        ASSERT_NEAR (out[(size_t) k], expectedGain (1.0, 0.0, 3969, k), 1e-6) << "sample " << k;
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_GT (out[3968], 0.0f);
    for (int k = 3969; k < 8 * 512; ++k)
        ASSERT_EQ (out[(size_t) k], 0.0f) << "sample " << k;
    EXPECT_FALSE (ramp.isRamping());

    ramp.setTarget (1.0f);
    const auto in = gainsInBlocks (ramp, 5000, 300, 3);
    for (int k = 0; k < (int) in.size(); ++k)
        ASSERT_NEAR (in[(size_t) k], expectedGain (0.0, 1.0, 3969, k), 1e-6) << "sample " << k;
    EXPECT_EQ (in[0], 0.0f);
    EXPECT_EQ (in[4999], 1.0f);
}

TEST (GainRamp, RampLengthFollowsTheRateAtTheTimeOfTheTarget)
{
    struct Case
    {
        double rate;
        int length;
    };
    for (const Case c : { Case{ 44100.0, 3969 }, Case{ 48000.0, 4320 },
                          Case{ 96000.0, 8640 }, Case{ 22050.0, 1984 } })
    {
        GainRamp ramp (90, 1000.0, 1.0f);
        ramp.setSampleRate (c.rate);
        ramp.setTarget (0.0f);
        ramp.setSampleRate (8000.0); // a running (already posted) ramp keeps its length
        const auto g = gainsInBlocks (ramp, c.length + 64, 64, 1);
        EXPECT_GT (g[(size_t) c.length - 1], 0.0f) << c.rate;
        EXPECT_EQ (g[(size_t) c.length], 0.0f) << c.rate;
    }
}

TEST (GainRamp, RestingGainsTakeShortcuts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    juce::AudioSampleBuffer b (2, 5);
    const float data[5] = { 0.25f, -3.0f, nan, 1e-30f, 7.0f };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            b.setSample (c, i, data[i]);

    GainRamp unity (90, 44100.0, 1.0f);
    unity.process (b);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (std::memcmp (b.getReadPointer (1) + i, data + i, sizeof (float)), 0);

    GainRamp half (90, 44100.0, 0.5f);
    half.process (b);
    EXPECT_EQ (b.getSample (0, 0), 0.125f);
    EXPECT_EQ (b.getSample (1, 4), 3.5f);

    GainRamp silent (90, 44100.0, 0.0f);
    silent.process (b);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (b.getSample (c, i), 0.0f) << "NaN must be cleared too";
}

TEST (GainRamp, TooShortARampIsAJump)
{
    // 0 ms, or a rate below 1000 / rampMs Hz, gives less than one sample.
    struct Case
    {
        int ms;
        double rate;
    };
    for (const Case c : { Case{ 0, 44100.0 }, Case{ 90, 11.0 }, Case{ 90, -44100.0 } })
    {
        GainRamp ramp (c.ms, c.rate, 1.0f);
        ramp.setTarget (0.25f);
        const auto g = gainsInBlocks (ramp, 8, 4, 2);
        for (float v : g)
            EXPECT_EQ (v, 0.25f) << c.ms << " ms at " << c.rate;
        EXPECT_FALSE (ramp.isRamping());
    }
}

TEST (GainRamp, EmptyBuffersAndChannelLessBuffers)
{
    GainRamp ramp (1, 8000.0, 1.0f); // 8-sample ramp
    ramp.setTarget (0.0f);

    juce::AudioSampleBuffer noSamples (2, 0);
    ramp.process (noSamples); // changes nothing, does not advance
    juce::AudioSampleBuffer noChannels (0, 3);
    ramp.process (noChannels); // advances by three samples

    const auto g = gainsInBlocks (ramp, 6, 6, 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (g[(size_t) i], expectedGain (1.0, 0.0, 8, i + 3), 1e-7) << i;
}

TEST (GainRamp, TargetsPostedBeforeABlockAndDuringARamp)
{
    // Fade out and straight back in before any block: a ramp from the resting
    // 1.0 to 1.0, so nothing is audible.
    {
        GainRamp ramp (1, 8000.0, 1.0f);
        ramp.setTarget (0.0f);
        ramp.setTarget (1.0f);
        for (float v : gainsInBlocks (ramp, 20, 7))
            EXPECT_EQ (v, 1.0f);
    }
    // A new target while ramping restarts from the ramp's starting gain.
    {
        GainRamp ramp (1, 8000.0, 1.0f);
        ramp.setTarget (0.0f);
        gainsInBlocks (ramp, 4, 4);
        ramp.setTarget (0.5f);
        const auto g = gainsInBlocks (ramp, 12, 5);
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR (g[(size_t) k], expectedGain (1.0, 0.5, 8, k), 1e-7) << k;
    }
}
