// A stream given as the render tool's input (a pipe, a FIFO, /dev/stdin fed
// by a pipe, a terminal) copied as it arrives into an unnamed temporary file,
// which is then read as a file. A header read from a stream was written by a
// program that could not seek back to complete it, so its sizes are no
// promise: libsndfile, reading a stream, trusts them (it counts frames a size
// announces and makes up those that never come) and stops where a format
// needs to seek. Read from a file, the same bytes are measured against the
// file's length, and a stream is read exactly as a file of its bytes.
//
// A stream may be endless (/dev/zero, `yes |`): its first bytes are looked
// at before it is copied on, and what libsndfile does not recognise as audio
// is refused at once; the copy leaves the temporary folder's file system a
// reserve, and stops short of it. The copy takes the stream's length on disk
// and a fixed buffer in memory; the file has no name, so nothing is left
// behind however the tool ends.
#pragma once

#include <JuceHeader.h>

class RenderStreamCopy
{
public:
    /** The share of its file system the copy leaves free, in percent. */
    static constexpr int reservePercent = 5;

    /** The most bytes of ID3 tags (headers counted) a stream's look for
        the audio past them goes through. */
    static constexpr juce::int64 maxTagBytes = 64000000;

    /** Copies what the descriptor from gives, to its end, into an unnamed
        file in $TMPDIR (or /tmp): made with O_TMPFILE, or where the file
        system refuses that, made with a name that is removed at once. On
        success, copy is the file's descriptor (its own; positioned at its
        start) and bytes its length.

        Fails with a message naming the stream (name, shown as it is) when
        reading or writing fails; when its first bytes (as many as
        libsndfile looks at to know a format: its first 64 KB, and the 64 KB
        past the ID3 tags it skips) are of no format libsndfile reads, with
        the words a file of them gets; when those tags go on past
        maxTagBytes, saying so; and when the copy would
        leave less than reservePercent of the folder's file system free, with
        how much was copied. On a terminal (standard error), a copy that
        takes more than a moment shows how much came so far. */
    static juce::Result copy (int from, const juce::String& name, int& copy, juce::int64& bytes);

    /** The words for an input of no format libsndfile reads. */
    static juce::String noFormatMessage (const juce::String& name);
};
