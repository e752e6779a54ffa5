// What the header of an audio file that libsndfile opened announces of the
// file's length, against what the file holds. libsndfile measures a header's
// sizes against the file's length and reads the audio the file holds, so a
// file cut short shows only in what it says of the header: the sizes of the
// chunks of WAV, RF64 and AIFF (its chunk API), which tell where a frame
// takes a fixed number of bytes.
#pragma once

#include <JuceHeader.h>

#include <sndfile.h>

#include <optional>
#include <string>

class RenderInputHeader
{
public:
    /** How many bytes of audio the header announces, against how many the
        file holds. */
    struct Shortfall
    {
        juce::uint64 announced = 0, held = 0;
        int frameBytes = 0; // bytes of a frame
    };

    /** sound and info as sf_open gave them; fileBytes the file's length. */
    RenderInputHeader (SNDFILE* sound, const SF_INFO& info, juce::int64 fileBytes);

    /** Whether the writer left the size of the audio open, as one that
        could not seek back does: 0xFFFFFFFF, 0 (with audio after it), or
        the largest size sox writes in its place (about 2 GB). */
    bool sizeLeftOpen() const;

    /** How the header announces more than the file holds; nothing when it
        does not, when the writer left its sizes open, or when it cannot be
        told. */
    std::optional<Shortfall> shortfall() const;

    /** How many bytes the file holds past the end its header announces for
        it (WAV, RF64, AIFF, W64, AU); 0 when none or not known. */
    juce::uint64 bytesPastEnd() const;

    /** The bytes of a frame where each takes the same number, else 0. */
    int bytesPerFrame() const noexcept;

private:
    int type() const noexcept { return info.format & SF_FORMAT_TYPEMASK; }
    const char* audioChunkId() const noexcept;
    juce::int64 chunkSize (const char* id, void* data = nullptr, unsigned dataBytes = 0) const;
    std::optional<juce::uint64> announcedAudioBytes() const;
    int blockBytes() const;

    SNDFILE* sound;
    SF_INFO info;
    juce::int64 fileBytes;
    std::string log;
};
