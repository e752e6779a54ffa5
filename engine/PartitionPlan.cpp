#include "PartitionPlan.h"

namespace SCONVOLUTION
{

PartitionSegment::PartitionSegment (bool fixedStartFlag, bool halfStartFlag)
    : fixedStart (fixedStartFlag), halfStart (halfStartFlag)
{
}

PartitionPlan::PartitionPlan()
    : segments { PartitionSegment (true, true), PartitionSegment (true, false),
                 PartitionSegment (false, false), PartitionSegment (false, false) }
{
}

} // namespace SCONVOLUTION
