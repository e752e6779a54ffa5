#pragma once

#include <JuceHeader.h>

#include "ChannelMixerArray.h"
#include "PatchBay.h"
#include "PluginChannelConfiguration.h"

#include <array>

namespace RnLib
{
// A patch bay whose four pin columns are the host's inputs, the plug-in's
// inputs (its virtual loudspeakers), the plug-in's outputs (the ears) and the
// host's outputs, and whose cables mirror a channel configuration:
//   host input  -> plug-in input : "hostToPlugin" (layers 1 -> 2)
//   plug-in out -> host output   : "pluginToHost" (layers 2 -> 3)
//   host input  -> host output   : "bypass"       (layers 1 -> 3)
// Plug-in inputs and outputs share layer 2 and differ in their side. The
// connections are the whole state; a configuration set from outside sends no
// change message, a cable of the user's does.
class PluginChannelConfigurationPatchbay : public PatchBay
{
public:
    // Per-column numbers, columns 1 to 4: relative x, the share of the height
    // the pins are spread over, and a relative shift of the pins.
    using ColumnValues = std::array<double, 4>;

    // Builds the four columns with the given counts and names; no connections.
    PluginChannelConfigurationPatchbay (int numHostInputs, int numPluginInputs, int numPluginOutputs,
                                        int numHostOutputs, const juce::StringArray& hostInputNames,
                                        const juce::StringArray& pluginInputNames,
                                        const juce::StringArray& pluginOutputNames,
                                        const juce::StringArray& hostOutputNames, ColumnValues columnX,
                                        ColumnValues columnSpread, ColumnValues columnYOffset);
    ~PluginChannelConfigurationPatchbay() override;

    // Rebuilds the pins with new labels; a pin beyond its list gets no label.
    // Connections stay and reattach to the new pins.
    void setLabels (juce::StringArray hostInputNames, juce::StringArray pluginInputNames,
                    juce::StringArray pluginOutputNames, juce::StringArray hostOutputNames);

    // Adds n pins of one layer and side, evenly spread over the middle share
    // of the height, centred on 0.5 and shifted by yOffset.
    void addPinColumn (int n, int layer, int side, const juce::StringArray& names, int textSide, double x,
                       double spread, double yOffset);

    // Makes the connections equal to the configuration within the pin counts,
    // without a change message. While a change of the user's has not yet
    // reached the listeners, the configuration is not applied, so that the
    // user's cable is not lost to a refresh queued before it; returns false then.
    bool setConfiguration (const PluginChannelConfiguration& configuration);

    // Adds or removes the connections (sourceLayer, i) -> (destinationLayer, j)
    // for i < rows and j < columns so that they match the matrix; no messages.
    void syncConnections (int rows, int columns, const ChannelMixerArray<bool>& matrix, int sourceLayer,
                          int destinationLayer);

    // The configuration the connections stand for; cables from a plug-in
    // output to a plug-in input stand for nothing.
    PluginChannelConfiguration getConfiguration() const;

    // The area between the relative points (0.3333, 0) and (0.6666, 1).
    juce::Rectangle<int> getMiddleArea() const;

    int getNumHostInputs() const { return numHostInputs; }
    int getNumPluginInputs() const { return numPluginInputs; }
    int getNumPluginOutputs() const { return numPluginOutputs; }
    int getNumHostOutputs() const { return numHostOutputs; }

private:
    const int numHostInputs;
    const int numPluginInputs;
    const int numPluginOutputs;
    const int numHostOutputs;
    const ColumnValues columnX;
    const ColumnValues columnSpread;
    const ColumnValues columnYOffset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginChannelConfigurationPatchbay)
};
} // namespace RnLib
