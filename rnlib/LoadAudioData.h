#pragma once

#include <JuceHeader.h>

#include <functional>

namespace RnLib
{

/** Reads numSamples samples of every channel of target, from destStart on,
    out of the reader from readerStart on, as floats (integer formats are
    scaled by 2^-31). Channels the reader lacks repeat its leftmost one. */
void readReaderBlock (juce::AudioSampleBuffer& target, juce::AudioFormatReader& reader, int destStart,
                      int numSamples, juce::int64 readerStart);

/**
    Fills a buffer from an audio file reader in blocks of 16384 samples,
    either on a worker thread behind a modal progress window ("busy...",
    with a progress bar and a "Cancel" button) through runThread, or
    directly on the calling thread through run.

    A cancel request stops the reading after the current block; wasComplete
    then answers false. The window needs a display: without one, read with
    readAll on the calling thread instead of making this object.
*/
class LoadAudioData : public juce::ThreadWithProgressWindow
{
public:
    /** Neither target nor reader is owned; both must outlive the object.
        target must hold at least as many samples as the reader has. */
    LoadAudioData (juce::AudioSampleBuffer* target, juce::AudioFormatReader* reader);
    ~LoadAudioData() override;

    /** Reads the reader's whole length into the target. */
    void run() override;

    /** Reads the reader's whole length (at most the target's) into the
        target block by block, telling progress (0 to 1, before each block)
        to keepGoing; stops when that answers false. Returns whether
        everything was read. */
    static bool readAll (juce::AudioSampleBuffer& target, juce::AudioFormatReader& reader,
                         const std::function<bool (double)>& keepGoing);

    /** Whether the last run read everything (it was not cancelled). */
    bool wasComplete() const noexcept { return complete; }

    static constexpr int blockSize = 16384;

private:
    juce::AudioSampleBuffer* target;
    juce::AudioFormatReader* reader;
    std::atomic<bool> complete{ false };
};

} // namespace RnLib
