/*
 * Resamples each channel of a buffer to a new length by summing input samples weighted with a
 * windowed sinc from a precomputed table, interpolating linearly between neighbouring table
 * entries. resampleByRatio only turns a ratio into a clamped length and calls resampleToLength.
 * That call builds the table through buildTable when there is none or when the shrink ratio
 * differs from the stored one, and keeps both the table and the ratio for later calls. The stop
 * callback can abandon a long run.
 */
#include "SincResampler.h"

#include <climits>
#include <cmath>

namespace RnLib
{

// A negative count is taken as 0; the table adds two spare crossings on each side, so 16 crossings
// give (16 + 4) x 2048 = 40960 entries.
SincResampler::SincResampler (int numZeroCrossings)
    : zeroCrossings (juce::jmax (0, numZeroCrossings)),
      tableLength ((juce::jmax (0, numZeroCrossings) + 2 * guardCrossings) * 2048)
{
}

SincResampler::~SincResampler() = default;

std::unique_ptr<juce::AudioSampleBuffer> SincResampler::resampleByRatio (const juce::AudioSampleBuffer& input,
                                                                         double ratio, const StopCheck& shouldStop)
{
    // A ratio that is not a number makes both comparisons below false, as a negative product does,
    // so either case leaves the length at 0.
    const double product = std::floor (ratio * (double) input.getNumSamples());
    int newLength = 0;

    // The product comes from a rate that may have been read from a file:
    // keep it inside what an int can hold instead of letting it overflow.
    if (product >= (double) INT_MAX)
        newLength = INT_MAX;
    else if (product > 0.0)
        newLength = (int) product;

    return resampleToLength (input, newLength, shouldStop);
}

std::unique_ptr<juce::AudioSampleBuffer> SincResampler::resampleToLength (const juce::AudioSampleBuffer& input,
                                                                          int newLength, const StopCheck& shouldStop)
{
    const int numChannels = input.getNumChannels();
    const int inLength = input.getNumSamples();
    auto output = std::make_unique<juce::AudioSampleBuffer> (numChannels, juce::jmax (0, newLength));
    output->clear();

    // 0 -> 0 samples has no ratio at all; no table may be built from 0 / 0.
    if (numChannels < 1 || newLength < 1)
        return output;

    // Only shrinking narrows the kernel: 48000 input samples to 44100 give r = 0.91875, while
    // growing, or an empty input, uses 1.0.
    const double r = inLength >= newLength ? (double) newLength / (double) inLength : 1.0;

    // The initial -1.0 never equals a real ratio, so the first call always builds a table.
    if (table == nullptr || r != lastRatio)
    {
        table = buildTable (tableLength, (float) oversampling, (float) r);
        lastRatio = r;
        ++numTableBuilds;
    }

    // Fewer than 2 crossings leave no taps, and the cleared buffer comes back as silence.
    const int h = zeroCrossings / 2;

    if (h < 1)
        return output;

    const int half = tableLength / 2;
    const double step = (double) inLength / (double) newLength;
    const double scale = (double) oversampling * r;
    const float gain = (float) r;
    const float* kernel = table->getReadPointer (0);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* in = input.getReadPointer (ch);
        float* out = output->getWritePointer (ch);

        for (int i = 0; i < newLength; ++i)
        {
            // The check also runs at i = 0; when it stops the run, the partly written output is
            // dropped.
            if (i % stopCheckInterval == 0 && shouldStop && shouldStop())
                return nullptr;

            const double pos = (double) i * step;
            const int base = (int) pos;
            const double frac = pos - (double) base;
            float sum = 0.0f;

            for (int j = -h; j < h; ++j)
            {
                const int index = base + j;
                const float s = (index >= 0 && index < inLength) ? in[index] : 0.0f;
                // This is the distance from the output position to input sample base + j, in table
                // entries, counted from the kernel's peak in the table's middle.
                const double t = ((double) j - frac) * scale + (double) half;
                const int ti = (int) t;
                const float f = (float) t - (float) ti;
                const float v = (kernel[ti + 1] - kernel[ti]) * f + kernel[ti];
                sum = sum + v * s;
            }

            // Gain r lowers the level when shrinking, matching the widened kernel, and stays 1
            // when growing.
            out[i] = sum * gain;
        }
    }

    return output;
}

std::unique_ptr<juce::AudioSampleBuffer> SincResampler::buildTable (int length, float oversamplingFactor,
                                                                    float ratio) const
{
    const int n = juce::jmax (0, length);
    auto result = std::make_unique<juce::AudioSampleBuffer> (1, n);
    float* entries = result->getWritePointer (0);

    // Entry i holds sinc at (i - n/2) x pi / factor, so the peak sits at n/2 and zero crossings
    // fall every factor entries.
    const double centre = (double) n * -0.5;
    const double xScale = juce::MathConstants<double>::pi / (double) oversamplingFactor;

    for (int i = 0; i < n; ++i)
    {
        const double x = ((double) i + centre) * xScale;
        // x is 0 only at the centre, where sin x / x would divide 0 by 0; its limit there is 1.
        entries[i] = x == 0.0 ? 1.0f : (float) (std::sin (x) / x);
    }

    // This is the half-width of the window in entries: 16 crossings at ratio 1 give 16 x 2048 / 2
    // = 16384, so in a 40960-entry table the window runs from 4096 to 36863 and the rest is
    // zeroed.
    const int w = (int) ((float) (zeroCrossings * oversampling / 2) * ratio);
    const int c = n / 2;
    const int lo = c - w;
    const int hi = c + w;

    for (int i = 0; i < juce::jmin (lo, n); ++i)
        entries[i] = 0.0f;

    if (w > 0)
    {
        // k from 0 to 2w sweeps a from 0 towards 2 pi, the span of one Blackman window.
        const double a0 = 2.0 * juce::MathConstants<double>::pi / (2.0 * (double) w);

        for (int k = 0; k < 2 * w; ++k)
        {
            const int index = lo + k;

            // A window wider than the table is clipped to the table's ends.
            if (index < 0 || index >= n)
                continue;

            const double a = (double) k * a0;
            entries[index] *= (float) (0.42 - 0.5 * std::cos (a) + 0.08 * std::cos (2.0 * a));
        }
    }

    for (int i = juce::jmax (0, hi); i < n; ++i)
        entries[i] = 0.0f;

    return result;
}

} // namespace RnLib
