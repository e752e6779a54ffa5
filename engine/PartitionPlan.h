#pragma once

#include "PartitionSegment.h"

#include <cstdint>

namespace SCONVOLUTION
{

// How the impulses are cut, one segment per role. Made by
// MultiChannelConvolution::planPartitions.
struct PartitionPlan
{
    // The plan modes: without latency, a fixed latency of 2^exponent samples,
    // and a layout of all four segments that only tests ask for.
    enum Mode : int32_t
    {
        zeroLatency = 1,
        testLayout = 2,
        fixedLatency = 3
    };

    // The role of each segment, its index in segments.
    enum Role : int32_t
    {
        leadSegment = 0, // builds no line
        headSegment = 1,
        middleSegment = 2,
        tailSegment = 3,
        numSegments = 4
    };

    // The tail line's transform is always 2^tailExponent points; the head
    // line's lies between 2^minHeadExponent and 2^maxHeadExponent.
    static constexpr int32_t tailExponent = 14;
    static constexpr int32_t minHeadExponent = 6;
    static constexpr int32_t maxHeadExponent = 14;

    PartitionPlan();

    PartitionSegment segments[numSegments];
    bool planned = false;
    int32_t mode = 0;
    int32_t impulseLength = 0;
};

} // namespace SCONVOLUTION
