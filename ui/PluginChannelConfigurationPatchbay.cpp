/*
 * Keeps a patch bay's pins and cables in step with a channel configuration. The constructor stores
 * the four pin counts and the per-column layout arrays, then lets setLabels build the pins.
 * setConfiguration turns each of the three boolean matrices into added or removed cables, and
 * getConfiguration reads the cables back into matrices by their layer pair. The cables in the base
 * class's connection list are the only routing state, so both directions must use the same layer
 * numbers: 1 for host inputs, 2 for the plug-in and 3 for host outputs.
 */
#include "PluginChannelConfigurationPatchbay.h"

#include <cmath>

namespace RnLib
{
PluginChannelConfigurationPatchbay::PluginChannelConfigurationPatchbay (
    int numHostInputs_, int numPluginInputs_, int numPluginOutputs_, int numHostOutputs_,
    const juce::StringArray& hostInputNames, const juce::StringArray& pluginInputNames,
    const juce::StringArray& pluginOutputNames, const juce::StringArray& hostOutputNames, ColumnValues columnX_,
    ColumnValues columnSpread_, ColumnValues columnYOffset_)
    : numHostInputs (numHostInputs_), numPluginInputs (numPluginInputs_), numPluginOutputs (numPluginOutputs_),
      numHostOutputs (numHostOutputs_), columnX (columnX_), columnSpread (columnSpread_), columnYOffset (columnYOffset_)
{
    // setLabels also builds the pins, so the constructor needs no pin pass of its own; it relies
    // on the column arrays already being set by the initialisers above.
    setLabels (hostInputNames, pluginInputNames, pluginOutputNames, hostOutputNames);
}

PluginChannelConfigurationPatchbay::~PluginChannelConfigurationPatchbay() = default;

void PluginChannelConfigurationPatchbay::setLabels (juce::StringArray hostInputNames,
                                                    juce::StringArray pluginInputNames,
                                                    juce::StringArray pluginOutputNames,
                                                    juce::StringArray hostOutputNames)
{
    // The pins are rebuilt from scratch each time, and the four calls fix the column order used as
    // indices 0 to 3 into the layout arrays.
    clearPins();
    // Host inputs and plug-in outputs use side 0 with text side 1, while plug-in inputs and host
    // outputs use side 1 with text side 2, so the two plug-in columns on layer 2 differ only by
    // side.
    addPinColumn (numHostInputs, 1, 0, hostInputNames, 1, columnX[0], columnSpread[0], columnYOffset[0]);
    addPinColumn (numPluginInputs, 2, 1, pluginInputNames, 2, columnX[1], columnSpread[1], columnYOffset[1]);
    addPinColumn (numPluginOutputs, 2, 0, pluginOutputNames, 1, columnX[2], columnSpread[2], columnYOffset[2]);
    addPinColumn (numHostOutputs, 3, 1, hostOutputNames, 2, columnX[3], columnSpread[3], columnYOffset[3]);
    repaint();
}

void PluginChannelConfigurationPatchbay::addPinColumn (int n, int layer, int side, const juce::StringArray& names,
                                                       int textSide, double x, double spread, double yOffset)
{
    // The divisor is n - 1 but never below 1, so columns of one or two pins do not divide by zero;
    // a single pin lands at (1 - spread) / 2 + yOffset, the top of its span.
    const double d = n - 1 > 1 ? (double) (n - 1) : 1.0;
    for (int i = 0; i < n; ++i)
    {
        // With 8 pins and spread 0.7, d is 7 and the pins run from 0.15 to 0.85 in steps of 0.1;
        // with 2 pins, spread 0.084 and yOffset -0.25, they sit at 0.208 and 0.292.
        const double y = (double) i / d * spread + (1.0 - spread) * 0.5 + yOffset;
        addPin (new PatchBayPin (i, layer, side, { x, y }, names[i], textSide, this));
    }
}

bool PluginChannelConfigurationPatchbay::setConfiguration (const PluginChannelConfiguration& configuration)
{
    // Returning here leaves every cable as it is.
    if (hasUnreportedUserChange())
        return false;
    // Each matrix is read only within the current pin counts, so any entries beyond them are
    // ignored.
    syncConnections (numHostInputs, numPluginInputs, configuration.hostToPlugin, 1, 2);
    syncConnections (numPluginOutputs, numHostOutputs, configuration.pluginToHost, 2, 3);
    syncConnections (numHostInputs, numHostOutputs, configuration.bypass, 1, 3);
    // The layout is run again so that the changed cables are placed.
    resized();
    return true;
}

void PluginChannelConfigurationPatchbay::syncConnections (int rows, int columns,
                                                          const ChannelMixerArray<bool>& matrix, int sourceLayer,
                                                          int destinationLayer)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
        {
            const bool wanted = matrix.get (i, j);
            // Only cells that differ are touched, so a matrix that already matches changes nothing
            // and existing cables are kept.
            if (wanted == hasConnection (sourceLayer, i, destinationLayer, j))
                continue;
            if (wanted)
                addConnection (new PatchBayConnection (sourceLayer, i, destinationLayer, j), false);
            else
                removeConnection (sourceLayer, i, destinationLayer, j, false);
        }
}

PluginChannelConfiguration PluginChannelConfigurationPatchbay::getConfiguration() const
{
    PluginChannelConfiguration configuration;
    for (int k = 0; k < getNumConnections(); ++k)
    {
        const auto* c = getConnection (k);
        // A duplicate cable just sets the same boolean cell twice.
        if (c->sourceLayer == 1 && c->destinationLayer == 2)
            configuration.hostToPlugin.set (c->sourceIndex, c->destinationIndex, true);
        else if (c->sourceLayer == 2 && c->destinationLayer == 3)
            configuration.pluginToHost.set (c->sourceIndex, c->destinationIndex, true);
        else if (c->sourceLayer == 1 && c->destinationLayer == 3)
            configuration.bypass.set (c->sourceIndex, c->destinationIndex, true);
    }
    return configuration;
}

juce::Rectangle<int> PluginChannelConfigurationPatchbay::getMiddleArea() const
{
    // Both corners are converted separately and then combined with min and abs, so the result does
    // not depend on which converted corner ends up higher or further left.
    const auto a = relativeToPixel (this, 0.6666, 1.0, this);
    const auto b = relativeToPixel (this, 0.3333, 0.0, this);
    return { std::min (a.x, b.x), std::min (a.y, b.y), std::abs (a.x - b.x), std::abs (a.y - b.y) };
}
} // namespace RnLib
