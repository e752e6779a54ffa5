// Descriptions of imported impulses: an info line per block and the bank's
// report of impulses recorded at another rate than their set.
#include "ImpulseBank.h"
#include "NumberText.h"

namespace RnLib
{

juce::String Impulse::SampleBufferInfoBlock::getInfoText() const
{
    juce::String text;

    if (srcFile.getFileName().isNotEmpty())
        text << "Path: " << srcFile.getFullPathName() << "  ";
    if (sampleRate != -1.0)
        text << "Sampling Rate: " << numberToText (sampleRate) << "  ";
    if (bitsPerSample != -1)
        text << "bits per Sample: " << juce::String (bitsPerSample) << "  ";
    if (numChannels != 0)
        text << "Channels: " << juce::String (numChannels) << "  ";

    return text;
}

juce::String ImpulseBank::checkSampleRates() const
{
    juce::String report;

    for (auto* set : sets)
        for (int i = 0; i < set->getNumImpulses(); ++i)
        {
            const auto& info = set->getImpulse (i)->getInfoBlock();
            if (info.getBuffer() != nullptr && info.getSampleRate() != set->getSamplingRate())
                report << "Set '" << set->getName() << "' : SampleRate " << numberToText (set->getSamplingRate())
                       << " unequal to " << info.getInfoText() << "\n";
        }

    return report;
}

} // namespace RnLib
