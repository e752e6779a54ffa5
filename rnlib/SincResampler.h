#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

namespace RnLib
{

/** Changes the length of a multichannel buffer by band-limited interpolation
    with a Blackman-windowed sinc read from a 2048-times oversampled table.

    Shrinking widens the kernel and lowers its gain by the length ratio, so the
    result is low-passed at the new Nyquist frequency; growing uses the plain
    full-band kernel. The table is kept between calls and rebuilt only when the
    ratio changes. Not thread-safe: callers serialise their calls.
*/
class SincResampler
{
public:
    /** Asked between chunks of work; true gives up the resampling. */
    using StopCheck = std::function<bool()>;

    /** Output samples of one channel computed between two stop checks: well
        under a millisecond of work. */
    static constexpr int stopCheckInterval = 8192;

    /** Makes a resampler whose kernel spans zeroCrossings input samples; no table yet. */
    explicit SincResampler (int zeroCrossings);
    ~SincResampler();

    /** Returns a new buffer of floor(ratio x input length) samples per channel
        (clamped to 0 .. INT_MAX; a ratio that is not a number gives 0 samples).
        Null only when shouldStop answered true. */
    std::unique_ptr<juce::AudioSampleBuffer> resampleByRatio (const juce::AudioSampleBuffer& input, double ratio,
                                                              const StopCheck& shouldStop = {});

    /** Returns a new buffer with the input's channels and newLength samples each;
        a target below 1 sample or an input without channels gives an empty result.
        shouldStop, when given, is asked before every stopCheckInterval output
        samples of a channel; when it answers true the result is null. */
    std::unique_ptr<juce::AudioSampleBuffer> resampleToLength (const juce::AudioSampleBuffer& input, int newLength,
                                                               const StopCheck& shouldStop = {});

    /** Returns a one-channel table of length entries holding the windowed sinc
        for the given ratio, oversampled by the given factor. */
    std::unique_ptr<juce::AudioSampleBuffer> buildTable (int length, float oversamplingFactor, float ratio) const;

    /** The number of input samples one output sample is computed from. */
    int getZeroCrossings() const noexcept { return zeroCrossings; }

    /** The ratio the current table was built for, -1.0 when there is none. */
    double getTableRatio() const noexcept { return lastRatio; }

    /** The number of entries of the kernel table. */
    int getTableLength() const noexcept { return tableLength; }

    /** How many tables were built so far. */
    int getNumTableBuilds() const noexcept { return numTableBuilds; }

private:
    // Spare input-sample distances on each side of the kernel in the table.
    static constexpr int guardCrossings = 2;

    const int zeroCrossings;
    const int oversampling = 2048;
    const int tableLength;
    std::unique_ptr<juce::AudioSampleBuffer> table;
    double lastRatio = -1.0;
    int numTableBuilds = 0;

    JUCE_DECLARE_NON_COPYABLE (SincResampler)
};

} // namespace RnLib
