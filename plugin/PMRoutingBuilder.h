// The steps that turn the user's channel configuration into the engine's
// routing: adapting the host-to-loudspeaker routing to the host's speaker
// arrangement, keeping one host output per ear, and filling the engine matrix
// and the dry-path gains. The processor runs them at every engine rebuild.
#pragma once

#include <JuceHeader.h>
#include "ChannelMixerArray.h"
#include "PluginChannelConfiguration.h"

class PMRoutingBuilder
{
public:
    /** Number of virtual loudspeakers and of host channels looked at. */
    static constexpr int numVirtualSpeakers = 8;
    static constexpr int maxHostChannels = 8;

    /** The virtual loudspeaker a speaker type feeds (L R C Lfe Ls Rs Lc Rc are 0 to 7), or -1. */
    static int virtualSpeakerFor (int speakerType) noexcept;

    /** Routes each host channel to the loudspeaker of its speaker type in the
        arrangement text, replacing the whole host-to-loudspeaker routing, but only
        while the configuration is the factory one and the text names at least two
        channels. Channels of other types are routed nowhere. Returns true when
        the routing was replaced. */
    static bool adaptToArrangement (PluginChannelConfiguration& configuration,
                                    const PluginChannelConfiguration& factory,
                                    const juce::String& arrangement);

    /** Keeps one host output per ear: the newest connection (the highest output
        connected now but not in 'previous'), else the lowest connected one.
        Writes the chosen outputs (-1 for none) and leaves only them connected. */
    static void keepOneOutputPerEar (PluginChannelConfiguration& configuration,
                                     const PluginChannelConfiguration& previous,
                                     int& leftOutput, int& rightOutput);

    /** Engine routing [host input][impulse] = host output: impulses 2p and 2p + 1
        (left and right ear of loudspeaker p) for every host input routed to p,
        for the loudspeakers the preset has impulses for. */
    static void fillEngineMatrix (RnLib::ChannelMixerArray<int>& matrix,
                                  const PluginChannelConfiguration& configuration,
                                  int numImpulses, int leftOutput, int rightOutput);

    /** Dry-path gains: 1.0 for every routed cell of the bypass matrix. */
    static void fillDryMix (RnLib::ChannelMixerArray<float>& dryMix,
                            const PluginChannelConfiguration& configuration);
};
