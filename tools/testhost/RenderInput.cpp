#include "RenderInput.h"

#include <cmath>
#include <memory>

namespace
{
// A rate as written in a header: whole numbers in full, without exponent.
juce::String rateText (double rate)
{
    return rate == std::floor (rate) && std::abs (rate) < 1.0e15 ? juce::String ((juce::int64) rate) : juce::String (rate);
}
}

// A file stream that remembers whether a read delivered fewer bytes than
// asked for: the WAV and AIFF readers ask for exactly the bytes of the
// samples they are to read and fill what the file lacks with silence.
class RenderInput::WatchedStream : public juce::FileInputStream
{
public:
    using juce::FileInputStream::FileInputStream;

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const int got = juce::FileInputStream::read (destBuffer, maxBytesToRead);
        if (got < maxBytesToRead)
            cameShort = true;
        return got;
    }

    bool cameShort = false;
};

juce::int64 RenderInput::samplesPresent (juce::AudioFormatReader& reader, WatchedStream& stream)
{
    juce::AudioBuffer<float> probe ((int) reader.numChannels, 1);

    // The samples of a WAV or AIFF file lie one after the other: when one is
    // there, so are all before it.
    auto present = [&] (juce::int64 sample) {
        stream.cameShort = false;
        reader.read (&probe, 0, 1, sample, true, true);
        return ! stream.cameShort;
    };

    const juce::int64 length = reader.lengthInSamples;
    if (length <= 0 || present (length - 1))
        return juce::jmax ((juce::int64) 0, length);

    juce::int64 low = 0, high = length - 1; // [0, low) present, [high, length) missing
    while (low < high)
    {
        const juce::int64 mid = low + (high - low) / 2;
        if (present (mid))
            low = mid + 1;
        else
            high = mid;
    }

    return low;
}

juce::Result RenderInput::read (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
{
    const auto name = file.getFileName();
    auto opened = std::make_unique<WatchedStream> (file);
    auto& stream = *opened;

    if (opened->failedToOpen())
        return juce::Result::fail ("cannot open " + file.getFullPathName() + ": " + opened->getStatus().getErrorMessage());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (opened)));

    if (reader == nullptr)
        return juce::Result::fail ("cannot read " + file.getFullPathName() + " as audio");

    if (! (reader->sampleRate >= minRate && reader->sampleRate <= maxRate))
        return juce::Result::fail (name + " gives a sample rate of " + rateText (reader->sampleRate) + " Hz; the plug-in is run at "
                                   + rateText (minRate) + " to " + rateText (maxRate) + " Hz");

    if (reader->numChannels < 1 || reader->numChannels > 8)
        return juce::Result::fail (name + " has " + juce::String (reader->numChannels) + " channels; the plug-in takes 1 to 8");

    // The reader fills what the file lacks with silence; that is not what
    // the header says the file holds. Decoders of compressed formats read
    // ahead, so only the formats read sample by sample are checked.
    const auto format = reader->getFormatName();
    const bool readsExactly = format == juce::WavAudioFormat().getFormatName() || format == juce::AiffAudioFormat().getFormatName();

    if (readsExactly)
    {
        const juce::int64 present = samplesPresent (*reader, stream);

        if (present < reader->lengthInSamples)
        {
            const juce::int64 bytesPerFrame = (juce::int64) reader->numChannels * reader->bitsPerSample / 8;
            return juce::Result::fail (name + " is cut short: its header announces " + juce::String (reader->lengthInSamples * bytesPerFrame)
                                       + " bytes of audio, the file holds " + juce::String (present * bytesPerFrame) + " ("
                                       + juce::String ((double) reader->lengthInSamples / reader->sampleRate, 3) + " s announced, "
                                       + juce::String ((double) present / reader->sampleRate, 3) + " s there)");
        }
    }

    if (reader->lengthInSamples > maxLength)
        return juce::Result::fail (name + " holds " + juce::String (reader->lengthInSamples) + " samples per channel; the tool takes "
                                   + juce::String (maxLength) + " (an hour at 192 kHz)");

    rate = reader->sampleRate;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    stream.cameShort = false;

    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
        return juce::Result::fail ("cannot read the audio of " + name);

    if (readsExactly && stream.cameShort)
        return juce::Result::fail (name + " is cut short: it changed while it was read");

    return juce::Result::ok();
}
