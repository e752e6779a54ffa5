#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

// Converts a linear gain to decibels: 20 * log10(gain). A gain of exactly 0.0
// gives -99999997952.0 (the float -1e11) in place of minus infinity, so that
// callers can add offsets and compare without special cases.
double gainToDecibels (double gain);

// Per-channel levels, held peaks and their ballistics, written by the audio
// thread once per block and read by the editor's timer on the message thread.
//
// There is no lock: every value that crosses threads (the active channel
// count, each level, each peak and the idle time) is a single lock-free
// 32-bit atomic accessed with relaxed ordering. A reader may therefore see
// values of different blocks side by side; the display tolerates that.
// The arrays are allocated in the constructor and never resized, so process()
// allocates nothing.
class VuMeterData
{
public:
    // Makes a record for numChannels channels (none for 0 or less), all silent.
    explicit VuMeterData (int numChannels);
    ~VuMeterData();

    VuMeterData (const VuMeterData&) = delete;
    VuMeterData& operator= (const VuMeterData&) = delete;

    // Stores the ballistics: the fraction of a level left after one second of
    // quieter signal, the fraction of a held peak left after one second past
    // its hold time, the hold time and the largest magnitude a block reports.
    // Per-block factors follow at the next block whose length or rate differs
    // from the last one. Call before blocks are processed.
    void setBallistics (double levelDecay, double peakDecay, float holdSeconds, float clampLevel);

    // Measures one block (audio thread): the first numChannelsToMeasure
    // channels of the buffer (at most the record's and the buffer's channel
    // count) update their levels and peaks; every other channel of the record
    // is measured as silence, so a channel that is no longer fed falls back
    // to zero instead of showing a stale level. Resets the idle time.
    void process (const juce::AudioSampleBuffer& buffer, int numChannelsToMeasure, double sampleRate);

    // Adds seconds to the idle time and returns the new value (reader side):
    // the time since the last block, as counted by the reader.
    float advanceIdleTime (float seconds);

    // Number of channels the record was made for.
    int getNumChannels() const noexcept { return numChannels; }
    // Number of channels the last block measured (0 before the first block).
    int getActiveChannels() const noexcept { return activeChannels.load (std::memory_order_relaxed); }
    // Level of a channel as a linear magnitude; 0.0 outside the record.
    float getLevel (int channel) const noexcept;
    // Held peak of a channel as a linear magnitude; 0.0 outside the record.
    float getPeak (int channel) const noexcept;
    // A copy of all held peaks, in channel order (message thread).
    juce::Array<float> getPeakLevels() const;
    // A copy of all levels, in channel order (message thread).
    juce::Array<float> getLevels() const;

    // Ballistics and block information, as last derived (for inspection).
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    float getLevelFactor() const noexcept { return levelFactor; }
    float getPeakFactor() const noexcept { return peakFactor; }
    int getHoldSamples() const noexcept { return holdSamples; }
    float getIdleSeconds() const noexcept { return idleSeconds.load (std::memory_order_relaxed); }

private:
    static_assert (std::atomic<float>::is_always_lock_free, "meter values must be lock-free");
    static_assert (std::atomic<int>::is_always_lock_free, "meter values must be lock-free");

    void measureChannel (int channel, float magnitude, int numSamples) noexcept;

    const int numChannels;
    double sampleRate = -1.0;
    int blockSize = -1;
    float levelFactor = 1.0f;
    float peakFactor = 1.0f;
    int holdSamples = 88200;
    float holdSeconds = 2.0f;
    std::atomic<int> activeChannels{ 0 };
    std::unique_ptr<std::atomic<float>[]> levels;
    std::unique_ptr<std::atomic<float>[]> peaks;
    std::unique_ptr<int[]> holdCounters;
    double levelDecay = 0.125;
    double peakDecay = 0.5;
    float clampLevel = 10.0f;
    std::atomic<float> idleSeconds{ 0.0f };
};
