#include "PluginChannelConfiguration.h"

PluginChannelConfiguration::PluginChannelConfiguration() = default;

bool PluginChannelConfiguration::operator== (const PluginChannelConfiguration& other) const
{
    return hostToPlugin == other.hostToPlugin
        && pluginToHost == other.pluginToHost
        && bypass == other.bypass;
}

juce::ValueTree PluginChannelConfiguration::createTree (const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    tree.appendChild (hostToPlugin.createTree ("hostToPlugin"), nullptr);
    tree.appendChild (pluginToHost.createTree ("pluginToHost"), nullptr);
    tree.appendChild (bypass.createTree ("bypass"), nullptr);
    return tree;
}

void PluginChannelConfiguration::restoreFromTree (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    const auto restoreMember = [&tree] (const char* name, RnLib::ChannelMixerArray<bool>& member)
    {
        auto child = tree.getChildWithName (name);

        if (child.isValid())
            member.restoreFromTree (child);
    };

    restoreMember ("hostToPlugin", hostToPlugin);
    restoreMember ("pluginToHost", pluginToHost);
    restoreMember ("bypass", bypass);
}
