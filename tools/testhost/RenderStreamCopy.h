// A stream given as the render tool's input (a pipe, a FIFO, /dev/stdin fed
// by a pipe, a terminal) copied as it arrives into an unnamed temporary file,
// which is then read as a file. A header read from a stream was written by a
// program that could not seek back to complete it, so its sizes are no
// promise: libsndfile, reading a stream, trusts them (it counts frames a size
// announces and makes up those that never come) and stops where a format
// needs to seek. Read from a file, the same bytes are measured against the
// file's length, and a stream is read exactly as a file of its bytes. The
// copy takes the stream's length on disk and a fixed buffer in memory; the
// file has no name, so nothing is left behind however the tool ends.
#pragma once

#include <JuceHeader.h>

class RenderStreamCopy
{
public:
    /** Copies what the descriptor from gives, to its end, into an unnamed
        file in $TMPDIR (or /tmp): made with O_TMPFILE, or where the file
        system refuses that, made with a name that is removed at once. On
        success, copy is the file's descriptor (its own; positioned at its
        start) and bytes its length. Fails with a message naming the stream
        (name) and the folder when reading or writing fails. */
    static juce::Result copy (int from, const juce::String& name, int& copy, juce::int64& bytes);
};
