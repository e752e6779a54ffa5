// The resampler against analytic sines: what goes in as a sine at one rate
// must come out as the same sine at the other rate.
#include "SincResampler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

juce::AudioSampleBuffer makeSine (int channels, int length, double cyclesPerSample, double amplitude)
{
    juce::AudioSampleBuffer buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, (float) (amplitude * std::sin (2.0 * M_PI * cyclesPerSample * i + ch)));
    return buffer;
}

struct RateCase
{
    double inRate, outRate, frequency, amplitude;
    double maxError; // relative to the amplitude, away from the ends
};

} // namespace

TEST (SincResampler, SineKeepsFrequencyAndAmplitudeAcrossRates)
{
    // 32 crossings as the bank loader uses them. The reference is the input
    // sine evaluated at each output sample's position in input samples
    // (i x L / N), which is where a band-limited interpolator must land.
    const RateCase cases[] = {
        { 44100.0, 48000.0, 1000.0, 0.5, 1e-3 },
        { 44100.0, 48000.0, 15000.0, 0.5, 5e-3 },
        { 96000.0, 44100.0, 1000.0, 0.8, 2e-3 },
        { 96000.0, 44100.0, 12000.0, 0.8, 5e-3 },
    };
    const int inLength = 4000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inRate) + " -> " + juce::String (c.outRate) + " at " + juce::String (c.frequency));
        RnLib::SincResampler resampler (32);
        const auto input = makeSine (2, inLength, c.frequency / c.inRate, c.amplitude);
        const auto output = resampler.resampleByRatio (input, c.outRate / c.inRate);

        const int expectedLength = (int) std::floor (c.outRate / c.inRate * inLength);
        ASSERT_EQ (output->getNumSamples(), expectedLength);
        ASSERT_EQ (output->getNumChannels(), 2);

        const double step = (double) inLength / expectedLength;
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < expectedLength; ++i)
            {
                const double pos = i * step;
                if (pos < 20.0 || pos > inLength - 20.0)
                    continue; // the kernel is cut off near the ends
                const double expected = c.amplitude * std::sin (2.0 * M_PI * c.frequency / c.inRate * pos + ch);
                worst = std::max (worst, std::abs (output->getSample (ch, i) - expected));
            }
        EXPECT_LT (worst / c.amplitude, c.maxError);
    }
}

TEST (SincResampler, DownsamplingRemovesWhatLiesAboveTheNewNyquist)
{
    // 40 kHz at 96 kHz has no place at 44.1 kHz: it must be filtered out,
    // not folded down to 4.1 kHz.
    RnLib::SincResampler resampler (32);
    const auto input = makeSine (1, 4000, 40000.0 / 96000.0, 1.0);
    const auto output = resampler.resampleByRatio (input, 44100.0 / 96000.0);
    float worst = 0.0f;
    for (int i = 20; i < output->getNumSamples() - 20; ++i)
        worst = std::max (worst, std::abs (output->getSample (0, i)));
    EXPECT_LT (worst, 0.01f);
}

TEST (SincResampler, EqualLengthIsTheIdentity)
{
    RnLib::SincResampler resampler (32);
    juce::Random random (7);
    juce::AudioSampleBuffer input (3, 300);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 300; ++i)
            input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    const auto output = resampler.resampleToLength (input, 300);
    ASSERT_EQ (output->getNumSamples(), 300);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_NEAR (output->getSample (ch, i), input.getSample (ch, i), 1e-5f) << ch << " " << i;
}

TEST (SincResampler, TableIsKeptWhileTheRatioStays)
{
    RnLib::SincResampler resampler (32);
    const auto input = makeSine (1, 1000, 0.01, 1.0);

    // 0 -> 0 samples has no ratio: nothing may be built from it.
    const juce::AudioSampleBuffer empty (1, 0);
    EXPECT_EQ (resampler.resampleToLength (empty, 0)->getNumSamples(), 0);
    EXPECT_EQ (resampler.getTableRatio(), -1.0);
    EXPECT_EQ (resampler.getNumTableBuilds(), 0);

    const auto halved = resampler.resampleToLength (input, 500);
    EXPECT_EQ (resampler.getTableRatio(), 0.5);
    EXPECT_EQ (resampler.getNumTableBuilds(), 1);
    // Halving averages neighbouring samples rather than picking every second one:
    // a slow sine keeps its level at the matching position.
    EXPECT_NEAR (halved->getSample (0, 250), std::sin (2.0 * M_PI * 0.01 * 500), 2e-3);

    // The same lengths again, and other lengths in the same ratio, reuse the
    // table and give the same samples.
    const auto again = resampler.resampleToLength (input, 500);
    const auto other = resampler.resampleToLength (makeSine (1, 2000, 0.005, 1.0), 1000);
    EXPECT_EQ (resampler.getNumTableBuilds(), 1);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (again->getSample (0, i), halved->getSample (0, i)) << i;
    EXPECT_NEAR (other->getSample (0, 500), std::sin (2.0 * M_PI * 0.005 * 1000), 2e-3);

    // Growing always uses the full-band kernel, one table for every ratio;
    // odd samples fall between inputs.
    const auto doubled = resampler.resampleToLength (input, 2000);
    EXPECT_EQ (resampler.getTableRatio(), 1.0);
    EXPECT_NEAR (doubled->getSample (0, 1001), std::sin (2.0 * M_PI * 0.01 * 500.5), 1e-3);
    resampler.resampleToLength (input, 1500);
    resampler.resampleToLength (input, 1000);
    EXPECT_EQ (resampler.getNumTableBuilds(), 2);
}

TEST (SincResampler, StopCheckComesEveryIntervalAndEndsTheWork)
{
    // 2 channels of 20000 output samples: a check before each 8192 samples
    // of a channel, 3 per channel.
    const int interval = RnLib::SincResampler::stopCheckInterval;
    ASSERT_EQ (interval, 8192);
    const auto input = makeSine (2, 5000, 0.01, 1.0);

    const struct
    {
        int stopAt; // the check that first answers true; 0: never
        int checks;
    } cases[] = { { 0, 6 }, { 1, 1 }, { 4, 4 }, { 6, 6 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stopAt);
        RnLib::SincResampler resampler (32);
        int checks = 0;
        const auto output = resampler.resampleToLength (input, 20000, [&] { return ++checks == c.stopAt; });
        EXPECT_EQ (checks, c.checks);
        EXPECT_EQ (output == nullptr, c.stopAt > 0);
    }
}

TEST (SincResampler, LengthsFromRatio)
{
    RnLib::SincResampler resampler (32);
    const juce::AudioSampleBuffer input (2, 1000);
    struct
    {
        double ratio;
        int length;
    } const cases[] = { { 0.001, 1 }, { 0.0009, 0 }, { 1.0, 1000 }, { 1.5, 1500 }, { -2.0, 0 }, { std::nan (""), 0 } };
    for (const auto& c : cases)
    {
        const auto output = resampler.resampleByRatio (input, c.ratio);
        EXPECT_EQ (output->getNumSamples(), c.length) << c.ratio;
        EXPECT_EQ (output->getNumChannels(), 2);
    }
}
