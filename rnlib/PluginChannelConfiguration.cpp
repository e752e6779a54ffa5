/*
 * Writes the three routing matrices as children of one tree, under the names PluginStateNames
 * fixes, and reads them back by those names, so the children's order does not matter on restore.
 */
#include "PluginChannelConfiguration.h"
#include "PluginStateNames.h"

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
    tree.appendChild (hostToPlugin.createTree (PluginStateNames::hostToPlugin), nullptr);
    tree.appendChild (pluginToHost.createTree (PluginStateNames::pluginToHost), nullptr);
    tree.appendChild (bypass.createTree (PluginStateNames::bypass), nullptr);
    return tree;
}

void PluginChannelConfiguration::restoreFromTree (const juce::ValueTree& tree)
{
    // An invalid tree leaves all three matrices as they were.
    if (! tree.isValid())
        return;

    // A child that is missing leaves its matrix unchanged, so a state lacking one matrix keeps the
    // current routing for it.
    const auto restoreMember = [&tree] (const char* name, RnLib::ChannelMixerArray<bool>& member) {
        auto child = tree.getChildWithName (name);

        if (child.isValid())
            member.restoreFromTree (child);
    };

    restoreMember (PluginStateNames::hostToPlugin, hostToPlugin);
    restoreMember (PluginStateNames::pluginToHost, pluginToHost);
    restoreMember (PluginStateNames::bypass, bypass);
}
