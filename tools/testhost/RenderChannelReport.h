// What the render tool says of the input's channels beside its summary: each
// input channel that feeds no loudspeaker of the plug-in (a speaker the
// plug-in has none of, such as a side loudspeaker, or one the preset has no
// impulses for), and a channel mask in the input file that names other
// loudspeakers than the layout the input is rendered as. It reads the routing
// the plug-in made from the plug-in's own state, so it says what was played.
#pragma once

#include <JuceHeader.h>

#include <vector>

class RenderChannelReport
{
public:
    /** Input channels of the layout (1-based) that feed no loudspeaker, each
        with its speaker name: the plug-in's state (its chunk) gives the
        speaker arrangement and the routing it uses; presetSpeakers is the
        number of loudspeakers the preset has impulses for. */
    static juce::String unfedChannels (const std::vector<uint8_t>& pluginState, int numInputs, int presetSpeakers);

    /** A note when the channel mask (RenderInput::getChannelMap) names, for
        some channel, another loudspeaker than the layout; "" when they
        agree or the file has no mask. */
    static juce::String maskDisagreement (const std::vector<int>& channelMap, const juce::String& fileName,
                                          const std::vector<uint8_t>& pluginState, const juce::String& layoutName);

private:
    static juce::StringArray layoutSpeakers (const std::vector<uint8_t>& pluginState, int numInputs);
    static bool maskFits (const juce::String& maskName, const juce::String& speaker);
};
