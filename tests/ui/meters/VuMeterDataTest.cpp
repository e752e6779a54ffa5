// Level records: ballistics per block, the hold time, inactive channels and
// the decibel conversion the meters share.
#include "VuMeterData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Builds a cleared buffer with one non-zero sample per channel, at index samples / 2, set to minus
// the magnitude. With zero samples no sample is written, since index 0 would lie outside the
// buffer. For example, block (2, 512, 0.7f) puts -0.7 at index 256 of both channels, and the
// record then reads 0.7 for each of them.
juce::AudioSampleBuffer block (int channels, int samples, float magnitude)
{
    juce::AudioSampleBuffer b (channels, samples);
    b.clear();
    for (int c = 0; c < channels; ++c)
        if (samples > 0)
            b.setSample (c, samples / 2, -magnitude); // the magnitude counts negative samples too
    return b;
}

// The processor's output record.
void outputBallistics (VuMeterData& d) { d.setBallistics (0.425, 0.5, 1.0f, 1.0f); }
} // namespace

TEST (VuMeterData, FreshRecordIsSilentAndInactive)
{
    // Before the first block, a rate of -1.0 and a block size of -1 mark that no block shape has
    // been seen yet. The hold is already 88200 samples whatever the ballistics are.
    VuMeterData d (8);
    EXPECT_EQ (d.getNumChannels(), 8);
    EXPECT_EQ (d.getActiveChannels(), 0);
    EXPECT_EQ (d.getSampleRate(), -1.0);
    EXPECT_EQ (d.getBlockSize(), -1);
    EXPECT_EQ (d.getHoldSamples(), 88200);
    // Channels -1 and 8 lie outside the record, and reading them must answer 0 rather than index
    // out of range.
    for (int c = -1; c <= 8; ++c)
    {
        EXPECT_EQ (d.getLevel (c), 0.0f);
        EXPECT_EQ (d.getPeak (c), 0.0f);
    }
    EXPECT_EQ (VuMeterData (0).getPeakLevels().size(), 0);
    // A negative channel count is clamped to an empty record.
    EXPECT_EQ (VuMeterData (-3).getNumChannels(), 0);
}

// Each factor is the decay per second raised to N / rate seconds. For example, 0.425^(512 / 44100)
// ≈ 0.99011 multiplies the level once for every 512-sample block. A zero-length block gives an
// exponent of 0 and so a factor of 1.
TEST (VuMeterData, FactorsDerivedOnFirstBlockAndOnlyWhenTheBlockShapeChanges)
{
    struct Case
    {
        int samples;
        double rate;
        double levelFactor;
        double peakFactor;
        int holdSamples;
    };
    // Reference values from the per-second decays 0.425 and 0.5 over N / rate seconds.
    const Case cases[] = {
        { 512, 44100.0, std::pow (0.425, 512.0 / 44100.0), std::pow (0.5, 512.0 / 44100.0), 44100 },
        { 64, 48000.0, std::pow (0.425, 64.0 / 48000.0), std::pow (0.5, 64.0 / 48000.0), 48000 },
        { 0, 48000.0, 1.0, 1.0, 48000 }, // a zero-length block decays nothing
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.samples);
        VuMeterData d (2);
        outputBallistics (d);
        d.process (block (2, k.samples, 0.0f), 2, k.rate);
        EXPECT_NEAR (d.getLevelFactor(), k.levelFactor, 1e-6);
        EXPECT_NEAR (d.getPeakFactor(), k.peakFactor, 1e-6);
        EXPECT_EQ (d.getHoldSamples(), k.holdSamples);
    }
    EXPECT_NEAR (std::pow (0.425, 512.0 / 44100.0), 0.99011, 1e-5);

    // New ballistics wait for the next change of block length or rate.
    VuMeterData d (1);
    outputBallistics (d);
    d.process (block (1, 512, 0.0f), 1, 44100.0);
    // These ballistics are only stored, and the factors are recomputed only when the block length
    // or the rate differs from the last block.
    d.setBallistics (0.1, 0.1, 0.5f, 1.0f);
    d.process (block (1, 512, 0.0f), 1, 44100.0);
    EXPECT_NEAR (d.getLevelFactor(), std::pow (0.425, 512.0 / 44100.0), 1e-6);
    EXPECT_EQ (d.getHoldSamples(), 44100);
    // The block length changes from 512 to 256, so the pending ballistics apply here. The level
    // factor becomes 0.1^(256 / 44100), and the hold becomes 0.5 s × 44100 = 22050 samples.
    d.process (block (1, 256, 0.0f), 1, 44100.0);
    EXPECT_NEAR (d.getLevelFactor(), std::pow (0.1, 256.0 / 44100.0), 1e-6);
    EXPECT_EQ (d.getHoldSamples(), 22050);
}

TEST (VuMeterData, LevelRisesOnlyOnStrictlyLargerMagnitudeAndIsClamped)
{
    VuMeterData d (1);
    outputBallistics (d);
    // f ≈ 0.99011 is the per-block level factor for 512 samples at 44100 Hz. Each step below
    // either takes the new magnitude or multiplies the previous level by f.
    const float f = (float) std::pow (0.425, 512.0 / 44100.0);

    struct Step
    {
        float magnitude;
        float level;
        float peak;
    };
    const Step steps[] = {
        { 0.5f, 0.5f, 0.5f }, // first block sets both
        { 0.5f, 0.5f * f, 0.5f }, // equal magnitude: the level decays, the peak holds
        { 0.49f, 0.5f * f * f, 0.5f }, // between level * factor and level: still decays
        { 2.0f, 1.0f, 1.0f }, // clamped to 1.0
        { 0.0f, f, 1.0f },
    };
    for (const auto& s : steps)
    {
        d.process (block (1, 512, s.magnitude), 1, 44100.0);
        EXPECT_FLOAT_EQ (d.getLevel (0), s.level) << s.magnitude;
        EXPECT_FLOAT_EQ (d.getPeak (0), s.peak) << s.magnitude;
    }
}

// The hold is counted in samples since the peak was last raised, and it is checked once per block.
TEST (VuMeterData, PeakHoldsForTheHoldTimeThenDecaysEveryBlock)
{
    VuMeterData d (1);
    outputBallistics (d);
    const float pf = (float) std::pow (0.5, 512.0 / 44100.0);
    d.process (block (1, 512, 0.8f), 1, 44100.0); // block k raises the peak

    // 87 x 512 is the first multiple of 512 that reaches 44100 samples.
    for (int k = 1; k < 87; ++k)
    {
        d.process (block (1, 512, 0.1f), 1, 44100.0);
        ASSERT_EQ (d.getPeak (0), 0.8f) << k;
    }
    // The 87th quiet block brings the count to 87 × 512 = 44544, which is at least the
    // 44100-sample hold. The peak therefore decays for the first time here, by pf = 0.5^(512 /
    // 44100) ≈ 0.992, and it decays again on every later block.
    d.process (block (1, 512, 0.1f), 1, 44100.0);
    EXPECT_FLOAT_EQ (d.getPeak (0), 0.8f * pf);
    d.process (block (1, 512, 0.1f), 1, 44100.0);
    EXPECT_FLOAT_EQ (d.getPeak (0), 0.8f * pf * pf);

    // A louder block raises the peak again and restarts the hold.
    d.process (block (1, 512, 0.9f), 1, 44100.0);
    d.process (block (1, 512, 0.1f), 1, 44100.0);
    // The 0.9 block restarted the hold count, so the following quiet block leaves the peak at 0.9
    // instead of decaying it.
    EXPECT_EQ (d.getPeak (0), 0.9f);
}

TEST (VuMeterData, ZeroLengthBlocksFreezeLevelsAndPeaks)
{
    VuMeterData d (2);
    outputBallistics (d);
    // Both channels become active here with level and peak 0.7.
    d.process (block (2, 512, 0.7f), 2, 44100.0);
    // Each empty block applies factors of exactly 1 and does not advance the hold, so a thousand
    // of them change nothing. The channel count requested by these blocks is still 2, so both
    // channels stay active.
    for (int i = 0; i < 1000; ++i)
        d.process (block (2, 0, 0.0f), 2, 44100.0);
    EXPECT_EQ (d.getLevel (0), 0.7f);
    EXPECT_EQ (d.getPeak (1), 0.7f);
    EXPECT_EQ (d.getActiveChannels(), 2);
}

TEST (VuMeterData, ChannelsNoLongerMeasuredFallToSilence)
{
    VuMeterData d (8);
    // Level decay 0.15 and peak decay 0.0005 per second, with a hold of 0.001 s, which is about 44
    // samples.
    d.setBallistics (0.15, 0.0005, 0.001f, 1.0f); // the processor's input record
    d.process (block (8, 512, 0.8f), 8, 44100.0);
    EXPECT_EQ (d.getActiveChannels(), 8);

    struct Layout
    {
        int bufferChannels;
        int requested;
        int active;
    };
    // The active count is the smaller of the buffer's channels and the requested count, with
    // negatives clamped to 0. For example, {1, 8} gives 1 active channel, and {8, -4} gives 0.
    const Layout layouts[] = { { 8, 2, 2 }, { 1, 8, 1 }, { 8, 0, 0 }, { 8, -4, 0 } };
    for (const auto& l : layouts)
    {
        VuMeterData r (8);
        outputBallistics (r);
        r.process (block (8, 512, 0.8f), 8, 44100.0);
        r.process (block (l.bufferChannels, 512, 0.8f), l.requested, 44100.0);
        EXPECT_EQ (r.getActiveChannels(), l.active);
        for (int c = 0; c < 8; ++c)
        {
            if (c < l.active)
                EXPECT_EQ (r.getPeak (c), 0.8f) << c;
            else
                EXPECT_LT (r.getLevel (c), 0.8f) << c;
        }
    }

    // With the layout shrunk to two channels, the others fade out while audio plays.
    for (int i = 0; i < 600; ++i) // about 7 s
        d.process (block (2, 512, 0.8f), 2, 44100.0);
    // Over 600 blocks × 512 / 44100 ≈ 6.97 s, the level falls to about 0.8 × 0.15^6.97, which is
    // of the order of 1e-6. After its 0.001 s hold, the peak falls by 0.0005^6.97, so both end
    // below 1e-4.
    for (int c = 2; c < 8; ++c)
    {
        EXPECT_LT (d.getLevel (c), 1.0e-4f) << c;
        EXPECT_LT (d.getPeak (c), 1.0e-4f) << c;
    }
    // Channel 0 is still fed 0.8 in every block, so its peak stays high.
    EXPECT_GT (d.getPeak (0), 0.7f);
}

TEST (VuMeterData, IdleTimeCountsTimerTicksUntilTheNextBlock)
{
    VuMeterData d (2);
    float idle = 0.0f;
    // Each tick adds its seconds to a running total and returns that total: 20 × 0.025 = 0.5.
    for (int tick = 0; tick < 20; ++tick)
        idle = d.advanceIdleTime (0.025f);
    EXPECT_NEAR (idle, 0.5f, 1e-5f);
    // Any processed block, even a 16-sample one, resets the idle time to zero, so counting
    // restarts from the next tick.
    d.process (block (2, 16, 0.1f), 2, 44100.0);
    EXPECT_EQ (d.getIdleSeconds(), 0.0f);
    EXPECT_FLOAT_EQ (d.advanceIdleTime (0.025f), 0.025f);
}

TEST (GainToDecibels, ReferenceValues)
{
    struct Case
    {
        double gain;
        double decibels;
    };
    // The gain is converted as 20·log10(gain); for example, 0.5 gives -6.0206 and 0.001 gives -60.
    // A gain of 0 maps to the fixed finite value listed here instead of negative infinity.
    const Case cases[] = {
        { 0.0, -99999997952.0 },
        { 1.0, 0.0 },
        { 0.5, -6.0205999 },
        { 10.0, 20.0 },
        { 0.001, -60.0 },
        { 2.0, 6.0205999 },
    };
    for (const auto& k : cases)
        EXPECT_NEAR (gainToDecibels (k.gain), k.decibels, 1e-6) << k.gain;
    EXPECT_EQ (gainToDecibels (0.0), -99999997952.0);
}
