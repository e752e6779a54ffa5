/*
 * Constructs a patch-bay pin, copying each value without checks and splitting the relative
 * position point into separate x and y fields.
 */
#include "PatchBayPin.h"

namespace RnLib
{
PatchBayPin::PatchBayPin (int index_, int layer_, int side_, juce::Point<double> relativePosition,
                          const juce::String& name_, int textSide_, PatchBay* owner_)
    : side (side_), textSide (textSide_), index (index_), layer (layer_), name (name_),
      relativeX (relativePosition.x), relativeY (relativePosition.y), owner (owner_)
{
}
} // namespace RnLib
