// The names in the plug-in's saved state, the XML text a host keeps for each
// instance. Hosts store that text in their projects, so these names must never
// change: the plug-in data, the channel routing and the tools that write a
// state for the plug-in all take them from here.
#pragma once

namespace PluginStateNames
{
/** The root element's type. */
constexpr const char* state = "data";

/** Attributes of the root: the chosen bank file (empty for the default
        bank), the preset number and the host arrangement the routing follows. */
constexpr const char* presetBankFile = "presetBankFile";
constexpr const char* currentPresetNumber = "currentPresetNumber";
constexpr const char* speakerArrangement = "speakerArrangement";

/** The routing child of the root, and its three matrices. */
constexpr const char* channelConfiguration = "channelConfiguration";
constexpr const char* hostToPlugin = "hostToPlugin";
constexpr const char* pluginToHost = "pluginToHost";
constexpr const char* bypass = "bypass";
}
