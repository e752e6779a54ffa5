// Descriptions of imported impulses: an info line per block and the bank's
// report of impulses recorded at another rate than their set.
#include "ImpulseBank.h"
#include "NumberText.h"
#include "ShownName.h"

namespace RnLib
{

namespace
{
// Longest set name repeated on the report's later lines of a set.
constexpr int maxRepeatedNameLength = 100;

juce::String shortenedName (const juce::String& name)
{
    // substring walks at most as far as it keeps: a long name is not measured.
    const auto start = name.substring (0, maxRepeatedNameLength + 1);
    return start.length() > maxRepeatedNameLength ? start.substring (0, maxRepeatedNameLength) + "..." : name;
}
} // namespace

juce::String Impulse::SampleBufferInfoBlock::getInfoText() const
{
    juce::String text;

    if (srcFile.getFileName().isNotEmpty())
        text << "Path: " << shownName (srcFile.getFullPathName()) << "  ";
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
    // A set's name comes from the bank file and may be very long: it is
    // written in full on the set's first line only, and shortened on the
    // lines after it, so the report grows with the file, not with the name
    // times the number of impulses. Written to a stream: appending to one
    // string would copy it for every line.
    juce::MemoryOutputStream report;

    for (auto* set : sets)
    {
        bool named = false;
        for (int i = 0; i < set->getNumImpulses(); ++i)
        {
            const auto& info = set->getImpulse (i)->getInfoBlock();
            if (info.getBuffer() == nullptr || info.getSampleRate() == set->getSamplingRate())
                continue;

            report << "Set '" << shownName (named ? shortenedName (set->getName()) : set->getName()) << "' : SampleRate "
                   << numberToText (set->getSamplingRate()) << " unequal to " << info.getInfoText() << "\n";
            named = true;
        }
    }

    return report.toString();
}

} // namespace RnLib
