// What the render tool says of the input's channels beside its summary: each
// input channel that feeds no loudspeaker of the plug-in (a speaker the
// plug-in has none of, such as a side loudspeaker, or one the preset has no
// impulses for), and a channel mask in the input file that names other
// loudspeakers than the layout the input is rendered as. It reads the routing
// the plug-in made from the plug-in's own state, so it says what was played.
#pragma once

#include <JuceHeader.h>
#include "PluginChannelConfiguration.h"

#include <vector>

class RenderChannelReport
{
public:
    /** Reads the plug-in's state (its chunk) once: the speaker arrangement
        and the routing it uses. */
    explicit RenderChannelReport (const std::vector<uint8_t>& pluginState);

    /** Input channels of the layout (1-based) that feed no loudspeaker, each
        with its speaker name; presetSpeakers is the number of loudspeakers
        the preset has impulses for. */
    juce::String unfedChannels (int numInputs, int presetSpeakers) const;

    /** A note when the channel mask (RenderInput::getChannelMap) names, for
        some channel, another loudspeaker than the layout; "" when they
        agree or the file has no mask. */
    juce::String maskDisagreement (const std::vector<int>& channelMap, const juce::String& fileName, const juce::String& layoutName) const;

private:
    juce::StringArray layoutSpeakers (int numInputs) const;
    static bool maskFits (const juce::String& maskName, const juce::String& speaker);

    juce::String speakerArrangement;
    RnLib::ChannelMixerArray<bool> routing{ false }; // host input to loudspeaker
};
