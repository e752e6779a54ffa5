// The input of the render tool: an audio file (WAV in any of its forms, RF64,
// W64, AIFF, FLAC, Ogg Vorbis, ...) read block by block by libsndfile, a
// library made and fuzzed for reading such files, so that memory stays the
// same whatever the input's length. Checked when opened, before any audio is
// read: a sample rate the plug-in can run at, 1 to 8 channels, a header that
// yields the audio the file holds and (WAV, RF64 and AIFF, whose chunk sizes
// libsndfile shows) announces no more than that, unless a writer that could
// not seek back left its sizes open; and once read, as many frames as
// libsndfile found on opening (FLAC and Ogg announce theirs) where it knew
// how many: a file that does not say is read to its end.
#pragma once

#include <JuceHeader.h>

#include <sndfile.h>

#include <optional>
#include <vector>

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

    /** Opens the file. Fails with a message naming it when it is no audio
        file libsndfile reads, its header is damaged, it has a rate outside
        minRate..maxRate or a channel count outside 1..8, or its header
        announces more audio than the file holds (cut short). */
    juce::Result open (const juce::File& file);

    int getNumChannels() const noexcept { return info.channels; }
    double getSampleRate() const noexcept { return (double) info.samplerate; }

    /** The frames libsndfile found in the file when it was opened; -1 when
        the file does not say how many it holds (a size left open by a
        writer that could not seek back, read through a pipe; a FLAC stream
        without its count): it is then read to its end. */
    juce::int64 getAnnouncedFrames() const noexcept { return framesKnown ? info.frames : -1; }

    /** The loudspeaker of each channel as the file's channel mask names it
        (libsndfile's SF_CHANNEL_MAP_ values); empty when it names none. */
    const std::vector<int>& getChannelMap() const noexcept { return channelMap; }

    /** Reads the next numFrames frames (at most the block's length) into the
        first channels of block; returns how many were read, fewer only at
        the end of the audio. */
    int read (juce::AudioBuffer<float>& block, int numFrames);

    /** After the last read: fails with a message when fewer frames came than
        were found on opening (the file was cut short while it was read; not
        known where getAnnouncedFrames is -1) or libsndfile could not decode
        them. */
    juce::Result checkComplete() const;

    /** The names of the channel map values, as WAV channel masks name them
        ("FL", "BL", ...); "?" for a value with no such name. */
    static juce::String maskName (int channelMapValue);

private:
    juce::Result checkHeader() const;
    const char* audioChunkId() const noexcept;
    bool sizeLeftOpen() const;
    std::optional<juce::uint64> announcedAudioBytes() const;
    int bytesPerFrame() const noexcept;

    SNDFILE* sound = nullptr;
    SF_INFO info{};
    juce::String name;
    std::vector<float> interleaved;
    std::vector<int> channelMap;
    juce::int64 framesRead = 0;
    bool framesKnown = true;
};
