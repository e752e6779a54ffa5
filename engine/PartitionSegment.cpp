/*
 * Keeps a segment's two start flags; every other field stays at its unplanned default.
 */
#include "PartitionSegment.h"

namespace SCONVOLUTION
{

PartitionSegment::PartitionSegment (bool fixedStartFlag, bool halfStartFlag)
    : fixedStart (fixedStartFlag), halfStart (halfStartFlag)
{
}

} // namespace SCONVOLUTION
