// The audio that lies in a file past what its header's size covers, read by
// libsndfile. libsndfile reads a WAV or AIFF file no further than its 32-bit
// audio size, which a writer that could not seek back leaves open
// (0xFFFFFFFF; sox's placeholder of 2 GB), however long the audio goes on;
// and it reads raw audio only from the start of a file. It is handed a
// window of the file instead: frames of a fixed size as raw audio of the same
// form, and blocks that each start their decoder anew (IMA and MS ADPCM in
// WAV) as the audio of WAV files made of the file's own 'fmt ' chunk and a
// window of its blocks, each within what a 32-bit size holds.
#pragma once

#include <JuceHeader.h>

#include <sndfile.h>

#include <string>

class RenderAudioPastSize
{
public:
    /** The most bytes of blocks one WAV window holds. */
    static constexpr juce::int64 maxWindowBytes = 0x7fff0000;

    RenderAudioPastSize() = default;
    ~RenderAudioPastSize();
    RenderAudioPastSize (const RenderAudioPastSize&) = delete;
    RenderAudioPastSize& operator= (const RenderAudioPastSize&) = delete;

    /** Opens the bytes of the file (descriptor, which stays the caller's)
        from start to its end as frames of the sub-format and byte order
        (libsndfile's SF_FORMAT_ values), channels and rate, each frameBytes
        long. */
    bool openFrames (int descriptor, juce::int64 start, int subFormatAndEndian, int channels, int rate, int frameBytes);

    /** Opens the bytes of the file from start to end as the blocks of a WAV
        file's audio, described by the body of its 'fmt ' chunk (its block
        align, and its samples per block at byte 18), in windows of at most
        windowBytes, rounded down to an even number of bytes of whole
        blocks: libsndfile takes an odd size for one byte more. */
    bool openWavBlocks (int descriptor, juce::int64 start, juce::int64 end, const std::string& wavFormat,
                        juce::int64 windowBytes = maxWindowBytes);

    /** The frames read gives in all, once open: as libsndfile decodes each
        window, a last block cut short (or one byte of one) as a whole. */
    juce::int64 getFrames() const noexcept { return frames; }

    /** Reads up to numFrames interleaved frames; returns how many. */
    int read (float* into, int numFrames);

private:
    bool openWindow();
    void close();

    static sf_count_t length (void* self);
    static sf_count_t seek (sf_count_t offset, int whence, void* self);
    static sf_count_t readBytes (void* into, sf_count_t count, void* self);
    static sf_count_t tell (void* self);

    SNDFILE* sound = nullptr;
    SF_INFO info{};
    int file = -1;
    std::string header; // the bytes a window of blocks is preceded by: a WAV header
    std::string format; // the 'fmt ' chunk's body
    juce::int64 next = 0, end = 0; // the file's bytes not yet in a window
    juce::int64 start = 0, size = 0, position = 0; // the window, after the header
    juce::int64 windowLimit = 0; // 0: one window of raw frames
    juce::int64 frames = 0;
};
