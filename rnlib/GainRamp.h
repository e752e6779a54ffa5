#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cstdint>

/** A linear fade of a whole buffer between two gains over a fixed time.

    Over a ramp of L samples the gain of ramp sample k (counted from the ramp's
    start, across blocks) is start + (target - start) * k / L for k = 0..L-1;
    the target gain itself is first applied on the sample after the ramp.
    Outside a ramp every block is scaled by the resting gain (1.0 leaves it
    untouched, 0.0 clears it).

    Threads: setTarget and setSampleRate may be called on any thread while
    process runs on the audio thread. setTarget only posts the new ramp into a
    one-slot mailbox that process takes at the start of its next block, so the
    audio thread always works on a ramp state of its own and never sees one
    half written. When several targets are posted before a block, the last one
    wins. No lock is taken anywhere. */
class GainRamp
{
public:
    /** A ramp of rampTimeMs milliseconds at the given rate, resting at startGain. */
    GainRamp (int rampTimeMs, double sampleRate, float startGain);

    /** Sets the rate that turns the ramp time into samples for later targets;
        a ramp already running keeps its sample counts. */
    void setSampleRate (double newSampleRate) noexcept;

    /** Starts a ramp from the current starting (or resting) gain to gain, taking
        effect at the next process call. A ramp shorter than one sample is a jump. */
    void setTarget (float gain) noexcept;

    /** Applies the ramp in place to all channels and samples of the buffer and
        advances it by the buffer's length. Audio thread; allocates nothing. */
    void process (juce::AudioSampleBuffer& buffer) noexcept;

    /** True while a ramp runs (as seen by the thread that calls process). */
    bool isRamping() const noexcept { return samplesLeft > 0; }

private:
    void takePendingTarget() noexcept;

    // A posted target: flag bit 63, ramp length in bits 32..62, gain bits 0..31.
    static constexpr std::uint64_t mailFull = std::uint64_t (1) << 63;

    std::atomic<double> sampleRate;
    const int rampMs;

    // Owned by the thread that calls process.
    int samplesLeft = 0;
    int totalSamples = 1;
    float currentGain;
    float targetGain = 1.0f;

    std::atomic<std::uint64_t> pendingTarget{ 0 };

    JUCE_DECLARE_NON_COPYABLE (GainRamp)
};
