#include "StandInProcessor.h"

StandInProcessor::StandInProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::discreteChannels (8), false)
                                .withOutput ("Output", juce::AudioChannelSet::discreteChannels (8), false))
{
}

namespace
{
// An empty window of a fixed size, whose construction fails when asked to.
class StandInEditor : public juce::AudioProcessorEditor
{
public:
    explicit StandInEditor (StandInProcessor& p) : juce::AudioProcessorEditor (p)
    {
        setSize (320, 200);
        p.throwIfAskedTo (StandInProcessor::Throw::inEditorConstructor);
    }
};
}

juce::AudioProcessorEditor* StandInProcessor::createEditor() { return new StandInEditor (*this); }

bool StandInProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const int ins = layout.getMainInputChannels(), outs = layout.getMainOutputChannels();
    // A layout with either side at 0 channels is accepted; any other pair is left to
    // PluginIdentity::isSupportedLayout.
    return (ins == 0 || outs == 0) || PluginIdentity::isSupportedLayout (ins, outs);
}

void StandInProcessor::prepareToPlay (double rate, int block)
{
    throwIfAskedTo (Throw::inPrepare);
    ++prepares;
    preparedRate = rate;
    preparedBlock = block;
}

void StandInProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    throwIfAskedTo (Throw::inProcess);
    ++blocks;
    seenChannels = buffer.getNumChannels();
    seenSamples = buffer.getNumSamples();

    // seenFirstSample has 8 entries, so channels past the eighth are not recorded.
    for (int c = 0; c < juce::jmin (8, seenChannels); ++c)
        seenFirstSample[c] = buffer.getSample (c, 0);

    // The mark is added, not written: with 0.5 in, channel 1 reads 0.5 + 2 * 1000.
    for (int c = 0; c < seenChannels; ++c)
        for (int i = 0; i < seenSamples; ++i)
            buffer.getWritePointer (c)[i] += (float) (c + 1) * mark;
}
