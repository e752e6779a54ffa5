// The audio-file import of an impulse's info block.
#include "Impulse.h"
#include "LoadAudioData.h"
#include "PathCompare.h"

namespace RnLib
{

namespace
{
// Longest file the import reads, in samples per channel.
constexpr juce::int64 maxImportLength = (juce::int64) 1 << 30;

// The modal progress window needs the message thread and a display; in a
// tool or on a machine without a screen the import reads without one.
bool canShowWindow()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread()
        && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

void Impulse::SampleBufferInfoBlock::loadAudio (bool showProgress)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (srcFile));

    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1)
        return;

    // A longer file would not fit the buffer; it is refused rather than cut.
    if (reader->lengthInSamples > maxImportLength)
        return;

    const int numFileChannels = (int) reader->numChannels;
    juce::AudioSampleBuffer temporary (numFileChannels, (int) reader->lengthInSamples);
    temporary.clear();

    bool complete = false;
    if (showProgress && canShowWindow())
    {
        LoadAudioData loader (&temporary, reader.get());
        loader.runThread (juce::Thread::Priority::normal);
        complete = loader.wasComplete();
    }
    else
    {
        complete = LoadAudioData::readAll (temporary, *reader, [] (double) { return true; });
    }

    // A cancelled import leaves the block as it was.
    if (! complete)
        return;

    sampleRate = reader->sampleRate;
    bitsPerSample = (juce::int32) reader->bitsPerSample;
    numChannels = numFileChannels;

    // A channel beyond the file's last takes the last; a negative one the first.
    const int channel = juce::jlimit (0, numFileChannels - 1, (int) srcChannel);
    auto audio = std::make_unique<juce::AudioSampleBuffer> (1, temporary.getNumSamples());
    audio->copyFrom (0, 0, temporary, channel, 0, temporary.getNumSamples());
    setBuffer (std::move (audio));
}

void Impulse::SampleBufferInfoBlock::setSourceFile (juce::File file, juce::int32 channel, bool showProgress)
{
    if (pathsNameTheSameFile (file, srcFile))
        return;

    srcFile = file;
    srcChannel = channel;
    loadAudio (showProgress);
}

void Impulse::SampleBufferInfoBlock::setSourceChannel (juce::int32 channel, bool showProgress)
{
    if (channel == srcChannel)
        return;

    srcChannel = channel;
    loadAudio (showProgress);
}

} // namespace RnLib
