#pragma once

#include <JuceHeader.h>

namespace RnLib
{
class PatchBay;

// One pin of a patch bay: a small labelled square that cables leave (side 0)
// or arrive at (side 1). Pins are found by (layer, index, side); a cable end
// refers to a pin by layer and index only.
class PatchBayPin
{
public:
    // Stores the values as given. Layer 0 marks a free cable end; the patch
    // bay never keeps a pin in layer 0.
    PatchBayPin (int index, int layer, int side, juce::Point<double> relativePosition,
                 const juce::String& name, int textSide, PatchBay* owner);
    virtual ~PatchBayPin() = default;

    // The pin's number within its layer.
    int getIndex() const { return index; }

    int side; // 0: cables leave it, 1: cables arrive at it
    int textSide; // 0: label centred on the pin, 1: left of it, 2: right of it
    int index;
    int layer;
    juce::String name;
    double relativeX; // 0 at the left pin margin, 1 at the right one
    double relativeY; // 0 at the top pin margin, 1 at the bottom one
    PatchBay* owner; // whose pin size applies; not owned
};
} // namespace RnLib
