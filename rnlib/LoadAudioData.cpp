/*
 * Reads audio from a juce::AudioFormatReader into a float buffer, one block at a time.
 * readReaderBlock reads a single block and scales integer samples. readAll loops over the blocks
 * and asks a callback before each one whether to go on. run calls readAll on the
 * ThreadWithProgressWindow's worker thread and passes progress to the window. complete is atomic
 * because the worker writes it and the caller reads it after runThread returns.
 */
#include "LoadAudioData.h"

namespace RnLib
{

void readReaderBlock (juce::AudioSampleBuffer& target, juce::AudioFormatReader& reader, int destStart,
                      int numSamples, juce::int64 readerStart)
{
    if (numSamples < 1)
        return;

    const int numChannels = target.getNumChannels();
    // The channels are handed over as int pointers into the float buffer; the reader writes
    // integer or float data into that memory.
    juce::HeapBlock<int*> channels ((size_t) numChannels);
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = reinterpret_cast<int*> (target.getWritePointer (ch, destStart));

    reader.read (channels.get(), numChannels, readerStart, numSamples, true);

    // Integer formats arrive as 32-bit integers in the float memory.
    if (! reader.usesFloatingPointData)
    {
        // Maps the full int range onto -1 to 1, so 1073741824 (2^30) becomes 0.5.
        const float scale = 4.656613e-10f; // 2^-31
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // The conversion works in place: each sample's integer is read before its float is
            // written over the same slot.
            int* ints = channels[ch];
            float* floats = target.getWritePointer (ch, destStart);
            for (int i = 0; i < numSamples; ++i)
                floats[i] = (float) ints[i] * scale;
        }
    }
}

// The window has a progress bar and a cancel button, and waits up to 10000 ms for the thread to
// stop after a cancel.
LoadAudioData::LoadAudioData (juce::AudioSampleBuffer* targetBuffer, juce::AudioFormatReader* source)
    : juce::ThreadWithProgressWindow ("busy...", true, true, 10000, "Cancel", nullptr),
      target (targetBuffer),
      reader (source)
{
}

LoadAudioData::~LoadAudioData() = default;

bool LoadAudioData::readAll (juce::AudioSampleBuffer& target, juce::AudioFormatReader& reader,
                             const std::function<bool (double)>& keepGoing)
{
    // Reading stops at the target's length, so a shorter target is not written past its end.
    const juce::int64 total = juce::jmin (reader.lengthInSamples, (juce::int64) target.getNumSamples());
    juce::int64 position = 0;

    while (position < total)
    {
        // jmax keeps the divisor at least 1; the fraction before the first block is 0.
        if (! keepGoing ((double) position / (double) juce::jmax (total, (juce::int64) 1)))
            return false;

        // For 40000 samples, the blocks are 16384, 16384 and 7232.
        const int n = (int) juce::jmin (total - position, (juce::int64) blockSize);
        readReaderBlock (target, reader, (int) position, n, position);
        position += n;
    }

    return true;
}

void LoadAudioData::run()
{
    // The reading thread asks between blocks whether the window's cancel
    // button wants it to stop, so the window never has to kill it.
    complete = readAll (*target, *reader, [this] (double fraction) {
        // Sets the window's progress bar to the fraction done.
        setProgress (fraction);
        return ! threadShouldExit();
    });
}

} // namespace RnLib
