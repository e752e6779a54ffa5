/*
 * Sets the start flags of the four segments: only the lead segment has halfStart, and middle and
 * tail have no fixedStart.
 */
#include "PartitionPlan.h"

namespace SCONVOLUTION
{

PartitionPlan::PartitionPlan()
    : segments{ PartitionSegment (true, true), PartitionSegment (true, false),
                PartitionSegment (false, false), PartitionSegment (false, false) }
{
}

} // namespace SCONVOLUTION
