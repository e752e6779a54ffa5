// Saved states for the plug-in, written as a host hands them back.
#pragma once

#include <JuceHeader.h>
#include "PluginStateNames.h"

#include <string>

namespace TestStates
{
/** The state text that chooses a bank file and preset and leaves the
        routing and arrangement to the plug-in. */
inline std::string forBank (const juce::File& bank, int preset)
{
    juce::XmlElement state (PluginStateNames::state);
    state.setAttribute (PluginStateNames::presetBankFile, bank.getFullPathName());
    state.setAttribute (PluginStateNames::currentPresetNumber, preset);
    return state.toString().toStdString();
}
}
