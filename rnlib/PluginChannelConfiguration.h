#pragma once

#include "ChannelMixerArray.h"

/**
    The user's routing of the plug-in's channels, as three flag matrices:

    - hostToPlugin [host input][virtual loudspeaker]: the host input feeds the loudspeaker;
    - pluginToHost [ear: 0 left, 1 right][host output]: the ear is sent to the host output;
    - bypass [host input][host output]: the host input passes dry (gain 1.0) to the output.

    Stored as a tree with one child per matrix, named after it.
*/
class PluginChannelConfiguration
{
public:
    /** Three empty matrices whose missing cells read false. */
    PluginChannelConfiguration();

    PluginChannelConfiguration (const PluginChannelConfiguration&) = default;
    PluginChannelConfiguration& operator= (const PluginChannelConfiguration&) = default;
    ~PluginChannelConfiguration() = default;

    /** True when all three matrices hold the same stored rows; cells that only
        read the same (a stored false against a missing cell) differ. */
    bool operator== (const PluginChannelConfiguration& other) const;
    bool operator!= (const PluginChannelConfiguration& other) const { return ! operator== (other); }

    /** A new tree of the given type with the children "hostToPlugin",
        "pluginToHost" and "bypass", in that order. */
    juce::ValueTree createTree (const juce::Identifier& type);

    /** Restores each matrix whose child is present in a valid tree; a missing
        child keeps its matrix, an invalid tree changes nothing. */
    void restoreFromTree (const juce::ValueTree& tree);

    RnLib::ChannelMixerArray<bool> hostToPlugin{ false };
    RnLib::ChannelMixerArray<bool> pluginToHost{ false };
    RnLib::ChannelMixerArray<bool> bypass{ false };
};

namespace RnLib
{
// Also reachable inside the support library's namespace.
using ::PluginChannelConfiguration;
}
