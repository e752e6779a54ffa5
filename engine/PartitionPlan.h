#pragma once

#include "PartitionSegment.h"

#include <cstdint>

namespace SCONVOLUTION
{

// How the impulses are cut: segment 0 builds no line, 1 is the head, 2 the
// middle and 3 the tail line. Made by MultiChannelConvolution::planPartitions.
struct PartitionPlan
{
    PartitionPlan();

    PartitionSegment segments[4];
    bool planned = false;
    int32_t mode = 0;
    int32_t impulseLength = 0;
};

} // namespace SCONVOLUTION
