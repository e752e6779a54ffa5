// The frames of PCM audio that lie in a file past what its header's sizes
// cover, read by libsndfile as raw audio of the same form. libsndfile reads
// a WAV or AIFF file no further than its 32-bit audio size, which a writer
// that could not seek back leaves open (0xFFFFFFFF; sox's placeholder of
// 2 GB), however long the audio goes on; and it reads raw audio only from
// the start of a descriptor. It is handed a window of the file instead.
#pragma once

#include <JuceHeader.h>

#include <sndfile.h>

class RenderRawFrames
{
public:
    RenderRawFrames() = default;
    ~RenderRawFrames();
    RenderRawFrames (const RenderRawFrames&) = delete;
    RenderRawFrames& operator= (const RenderRawFrames&) = delete;

    /** Opens the bytes of the file (descriptor, which stays the caller's)
        from start to its end as frames of the sub-format and byte order
        (libsndfile's SF_FORMAT_ values), channels and rate. */
    bool open (int descriptor, juce::int64 start, int subFormatAndEndian, int channels, int rate);

    /** Reads up to numFrames interleaved frames; returns how many. */
    int read (float* into, int numFrames);

private:
    static sf_count_t length (void* self);
    static sf_count_t seek (sf_count_t offset, int whence, void* self);
    static sf_count_t readBytes (void* into, sf_count_t count, void* self);
    static sf_count_t tell (void* self);

    SNDFILE* sound = nullptr;
    int file = -1;
    juce::int64 start = 0, size = 0, position = 0;
};
