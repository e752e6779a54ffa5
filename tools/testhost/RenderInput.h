// The input of the render tool: an audio file (WAV in any of its forms, RF64,
// W64, AIFF, FLAC, Ogg Vorbis, ...) read block by block by libsndfile, a
// library made and fuzzed for reading such files, so that memory stays the
// same whatever the input's length. A stream (a pipe, a FIFO, /dev/stdin fed
// by one) is first copied into an unnamed temporary file and read as a file
// of the same bytes. Checked when opened, before any audio is read: a sample
// rate the plug-in can run at, 1 to 8 channels, audio, and a header that
// announces no more audio than the file holds (read from the header's own
// bytes where the format says), unless a writer that could not seek back left
// its size open: the audio then goes on to the end of the file, past what a
// 32-bit size holds. Once read: as many frames as libsndfile found on opening
// (FLAC and Ogg announce theirs) where it knew how many; a file that does not
// say is read to its end. A stream that ends before or after what its header
// announced is rendered as it came, with a note.
#pragma once

#include "RenderAudioPastSize.h"

#include <JuceHeader.h>

#include <sndfile.h>

#include <memory>
#include <vector>

class RenderInputHeader;

class RenderInput
{
public:
    /** The sample rates the tool hands the plug-in: from telephone audio to
        the highest rate audio interfaces and hosts offer. */
    static constexpr double minRate = 8000.0, maxRate = 768000.0;

    RenderInput() = default;
    ~RenderInput();
    RenderInput (const RenderInput&) = delete;
    RenderInput& operator= (const RenderInput&) = delete;

    /** Opens the file; a stream is copied to its end first (see
        RenderStreamCopy). Every message names it by given, the name it was
        given by, shown escaped. Fails when it cannot be read or copied, is
        no audio file libsndfile reads, libsndfile refuses its header, it has
        a rate outside minRate..maxRate or a channel count outside 1..8, its
        header is damaged or (WAV) holds 'fmt ' chunks that disagree or
        numbers libsndfile reads otherwise, it holds no audio, its audio goes on past a size left open in a form
        that cannot be read there, or (a file, not a stream) its header
        announces more audio than it holds (cut short). */
    juce::Result open (const juce::File& file, const juce::String& given);

    /** The input's name in messages: the name it was given by, escaped. */
    const juce::String& getName() const noexcept { return name; }

    int getNumChannels() const noexcept { return info.channels; }
    double getSampleRate() const noexcept { return (double) info.samplerate; }

    /** The frames libsndfile found in the file when it was opened, and
        those past a size left open; -1 when the file does not say how many
        it holds (a FLAC stream without its count, Ogg whose end cannot be
        found): it is then read to its end. */
    juce::int64 getAnnouncedFrames() const noexcept { return framesKnown ? framesOfLibsndfile + framesPastSize : -1; }

    /** The loudspeaker of each channel as the file's channel mask names it
        (libsndfile's SF_CHANNEL_MAP_ values); empty when it names none. */
    const std::vector<int>& getChannelMap() const noexcept { return channelMap; }

    /** Reads the next numFrames frames (at most the block's length) into the
        first channels of block; returns how many were read, fewer only at
        the end of the audio. */
    int read (juce::AudioBuffer<float>& block, int numFrames);

    /** After the last read: fails with a message when no frame came, or
        (a file, not a stream) fewer came than were found on opening (the
        file was cut short while it was read; not known where
        getAnnouncedFrames is -1) or libsndfile could not decode them. */
    juce::Result checkComplete();

    /** What the summary says of a stream that ended before or after what
        its header announced ("note: ..."), once open and checkComplete
        found it. */
    const juce::StringArray& getNotes() const noexcept { return notes; }

    /** The names of the channel map values, as WAV channel masks name them
        ("FL", "BL", ...); "?" for a value with no such name. */
    static juce::String maskName (int channelMapValue);

private:
    juce::Result openSound (const juce::File& file);
    juce::Result checkHeader();
    juce::Result checkFormat (const RenderInputHeader& header) const;
    juce::Result openPastSize (const RenderInputHeader& header);
    juce::Result readAsAnnounced (const RenderInputHeader& header);
    juce::Result readFirstFrames();
    int readInterleaved (float* into, int numFrames);
    juce::String noAudioMessage() const;
    int bytesPerFrame() const noexcept;

    SNDFILE* sound = nullptr;
    std::unique_ptr<RenderAudioPastSize> pastSize; // the audio past libsndfile's end, where a size was left open
    int descriptor = -1; // the file sound reads
    SF_INFO info{};
    juce::String name;
    std::vector<float> interleaved;
    std::vector<float> firstFrames; // read on opening, to know that audio comes
    size_t firstFramesGiven = 0;
    std::vector<int> channelMap;
    juce::StringArray notes;
    juce::int64 framesRead = 0, fileBytes = 0, framesPastSize = 0;
    // The frames taken from libsndfile: those it found, but no more than the
    // header announces (it may read on into what follows the audio), and
    // those of whole blocks where a size left open ends in a block cut short.
    juce::int64 framesOfLibsndfile = 0, framesFromLibsndfile = 0;
    bool framesKnown = true, fromStream = false;
};
