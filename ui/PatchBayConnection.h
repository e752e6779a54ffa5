#pragma once

#include <JuceHeader.h>

// One connection of a patch bay, from a start pin (source) to an end pin
// (destination), each named by layer and index. Two connections are the same
// connection when all four numbers are equal.
class PatchBayConnection
{
public:
    // Stores the four numbers; the connection starts out selected.
    PatchBayConnection (int sourceLayer, int sourceIndex, int destinationLayer, int destinationIndex);

    // True when all four numbers are equal to the given ones.
    bool isSameAs (int sourceLayer, int sourceIndex, int destinationLayer, int destinationIndex) const;

    int sourceLayer;
    int sourceIndex;
    int destinationLayer;
    int destinationIndex;
    juce::Path outline1; // kept for subclasses; the patch bay neither fills nor reads them
    juce::Path outline2;
    bool selected = true;
};
