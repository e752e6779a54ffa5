// The input of the render tool: an audio file (WAV in any of its forms, AIFF,
// FLAC, Ogg Vorbis) read whole into memory, after checks that need no more
// memory than its header: a sample rate the plug-in can run at, 1 to 8
// channels, audio as long as the header announces, a length the tool takes.
#pragma once

#include <JuceHeader.h>

class RenderInput
{
public:
    /** The sample rates the tool hands the plug-in: from telephone audio to
        the highest rate audio interfaces and hosts offer. */
    static constexpr double minRate = 8000.0, maxRate = 768000.0;

    /** Most samples per channel the tool reads: an hour at 192 kHz. */
    static constexpr juce::int64 maxLength = (juce::int64) 3600 * 192000;

    /** Reads the file into audio (one channel per channel of the file) and
        sets rate. Fails with a message naming the file, before anything of
        the audio's size is allocated, when the file is no audio file, has a
        rate outside minRate..maxRate or a channel count outside 1..8, holds
        less audio than its header announces (WAV and AIFF) or is longer than
        maxLength. */
    static juce::Result read (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate);

private:
    class WatchedStream;

    /** Samples per channel the reader finds in the file, from 0 to the
        length it announces: those whose bytes the stream delivers. */
    static juce::int64 samplesPresent (juce::AudioFormatReader& reader, WatchedStream& stream);
};
