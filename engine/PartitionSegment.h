#pragma once

#include <cstdint>

namespace SCONVOLUTION
{

// One part of the impulses and the line that covers it.
struct PartitionSegment
{
    // A segment that builds no line yet; the flags choose its start rule:
    // fixedStart false starts at 2^exponent (one transform size in),
    // fixedStart with halfStart at 2^exponent / 2, fixedStart alone at 0.
    PartitionSegment (bool fixedStartFlag, bool halfStartFlag);

    bool enabled = false; // a line is built for this segment
    bool fixedStart;
    bool halfStart;
    int32_t exponent = -1; // transform size exponent of the segment's line
    bool valid = false; // the flags form an allowed combination
    int32_t start = -1; // first impulse sample of the segment
    int32_t length = -1; // impulse samples of the segment
    int32_t headBlockSize = -1; // partition length of the head line (segment 1)
};

} // namespace SCONVOLUTION
