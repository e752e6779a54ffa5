// What the header of an audio file announces of its audio, read from the
// file's own bytes: where the audio starts, how many bytes of it the header
// announces (or that it goes on to the end of the file), where the header
// says the file ends, and whether a writer that could not seek back left the
// size open. libsndfile reads the audio a file holds, whatever its header
// announces, so a file cut short shows only here; its log, which quotes the
// file's own text, is no source of facts.
//
// Told for WAV (RIFF, RIFX and RF64, in every encoding), W64, AIFF and
// AIFF-C, CAF, AU, IFF 8SVX and 16SV, AVR, MAT4 and Psion WVE. Other formats
// (FLAC, Ogg, VOC, NIST, IRCAM, ...) are not told here: their length is what
// libsndfile finds in them.
#pragma once

#include <JuceHeader.h>

#include <functional>
#include <optional>
#include <string>

class RenderInputHeader
{
public:
    /** How much audio the header announces, against how much the file holds. */
    struct Shortfall
    {
        juce::uint64 announced = 0, held = 0; // bytes of audio
    };

    /** Reads the header of the file open on descriptor, fileBytes long, as
        the format libsndfile found in it (its SF_FORMAT_ type); with 0 (it
        found none) the chunks of a WAV, W64 or AIFF file are looked for. */
    RenderInputHeader (int descriptor, juce::int64 fileBytes, int sndfileType);

    /** Whether the header's audio was found: nothing else is said where not. */
    bool isTold() const noexcept { return audioStart >= 0; }

    /** The offset of the first byte of audio; -1 where not told. */
    juce::int64 getAudioStart() const noexcept { return audioStart; }

    /** The bytes of audio the header announces; nothing where it says the
        audio goes on to the end of the file (a size "not known", or one its
        writer left open). */
    std::optional<juce::uint64> getAnnouncedAudioBytes() const noexcept { return announcedAudio; }

    /** Whether a writer that could not seek back left the 32-bit size of a
        WAV or AIFF file's audio open: the size is 0xFFFFFFFF, or it is 0
        (with bytes after it) or the largest sox writes, and the header
        around it is plainly unfinished too (the container's size is
        0xFFFFFFFF, ends before the audio, or ends with the audio where the
        file does not); and no chunks, but audio, follow where the audio is
        said to end. The audio then goes on to the end of the file. */
    bool isSizeLeftOpen() const noexcept { return leftOpen; }

    /** How the header announces more audio than the file holds; nothing
        when it does not, when the audio goes on to the end, or not told. */
    std::optional<Shortfall> shortfall() const;

    /** How many bytes the file holds past the end its header announces for
        it (WAV, RF64, W64, AIFF, IFF and AU); 0 when none or not told. */
    juce::uint64 bytesPastEnd() const;

    /** The bytes of audio the audio chunk's size covers as it is written,
        left open or not (WAV and AIFF); 0 for other formats. */
    juce::uint64 getSizeAsWritten() const noexcept { return sizeAsWritten; }

    /** Whether the audio's numbers are big-endian where the format decides
        (RIFX, AIFF but for AIFF-C's 'sowt'). */
    bool isBigEndian() const noexcept { return bigEndian; }

    /** Whether the chunks before the audio go on past the 64 KB of a header
        that libsndfile reads. */
    bool isLongerThanLibsndfileReads() const noexcept { return pastLibsndfilesHeader; }

    /** The body of a WAV or W64 file's first 'fmt ' chunk (its first 4 KB);
        empty for other formats. */
    const std::string& getWavFormat() const noexcept { return wavFormat; }

    /** The 16-bit number at byte at of the 'fmt ' chunk's body, in the
        file's byte order (channels at 2, block align at 12, samples per
        block at 18); 0 where the body is shorter. */
    int getWavFormatNumber (size_t at) const { return wavFormatNumber (wavFormat, at, bigEndian); }

    /** The same of any 'fmt ' chunk's body, big-endian (RIFX) or not. */
    static int wavFormatNumber (const std::string& body, size_t at, bool big);

    /** Whether a WAV or W64 file holds 'fmt ' chunks that differ: readers
        each take their own of them. */
    bool hasFormatsThatDisagree() const noexcept { return formatsDisagree; }

    /** What makes the header plainly damaged, in words ("its 'data' chunk
        at byte 80 gives a size of 23 bytes, less than ..."); empty where
        nothing does. Told for W64, whose chunks' sizes count their own
        header, and AIFF, whose frames are counted twice. */
    const std::string& getDamage() const noexcept { return damage; }

    /** The most bytes of a header libsndfile reads. */
    static constexpr juce::int64 libsndfileHeaderBytes = 65536;

    class Bytes;

private:
    /** Walks the chunks of a RIFF or IFF file (an id of four letters, then
        a 32-bit size, big-endian where big says, each padded to an even
        length) from byte 12 to the first that is none or whose body the
        file does not hold. chunk is given each one's id, size and where
        its body starts, and returns how many bytes of body to pass (its
        size, unless that is told elsewhere). */
    void walkChunks (Bytes& bytes, bool big,
                     const std::function<juce::uint64 (const std::string& id, juce::uint64 size, juce::uint64 body)>& chunk);
    void readWavFormat (const std::string& body);
    void readRiff (Bytes& bytes);
    void readW64 (Bytes& bytes);
    void readIff (Bytes& bytes);
    void readCaf (Bytes& bytes);
    void readAu (Bytes& bytes);
    void readAvr (Bytes& bytes);
    void readMat4 (Bytes& bytes);
    void readWve (Bytes& bytes);

    struct OpenSize;
    void decideLeftOpen (Bytes& bytes, const OpenSize& size);

    juce::int64 fileBytes = 0, audioStart = -1;
    std::optional<juce::uint64> announcedAudio, announcedEnd;
    juce::uint64 sizeAsWritten = 0;
    bool leftOpen = false, pastLibsndfilesHeader = false, bigEndian = false, formatRead = false, formatsDisagree = false;
    std::string wavFormat, damage;
};
