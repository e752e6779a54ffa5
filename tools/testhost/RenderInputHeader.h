// What the header of an audio file that libsndfile opened announces of the
// file's length, against what the file holds. libsndfile measures a header's
// sizes against the file's length and reads the audio the file holds, so a
// file cut short shows only in what it says of the header: the sizes of the
// chunks of WAV, RF64 and AIFF (its chunk API), and for other formats and
// for audio of blocks (ADPCM) the lines its log writes where a header's size
// goes past the file's end. Its log holds 2 KB: where a header's text filled
// it before such a line, a cut is not known.
#pragma once

#include <JuceHeader.h>

#include <sndfile.h>

#include <optional>
#include <string>

class RenderInputHeader
{
public:
    /** How much the header announces, against how much the file holds: bytes
        of audio, or of the whole file (wholeFile). announced is 0 where
        libsndfile says only that the file is truncated (line). */
    struct Shortfall
    {
        juce::uint64 announced = 0, held = 0;
        bool wholeFile = false;
        int frameBytes = 0; // bytes of a frame where that is fixed, else 0
        juce::String line; // libsndfile's log line that says so, shown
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
    std::optional<Shortfall> shortfallInLog() const;
    int blockBytes() const;

    SNDFILE* sound;
    SF_INFO info;
    juce::int64 fileBytes;
    std::string log;
};
