/*
 * Holds one patch-bay connection as a source and destination pin reference and matches connections
 * on all four numbers.
 */
#include "PatchBayConnection.h"

PatchBayConnection::PatchBayConnection (int sourceLayer_, int sourceIndex_, int destinationLayer_,
                                        int destinationIndex_)
    : sourceLayer (sourceLayer_), sourceIndex (sourceIndex_), destinationLayer (destinationLayer_),
      destinationIndex (destinationIndex_)
{
}

bool PatchBayConnection::isSameAs (int sl, int si, int dl, int di) const
{
    // Direction counts: a connection does not match its own reverse unless both ends are equal.
    return sourceLayer == sl && sourceIndex == si && destinationLayer == dl && destinationIndex == di;
}
