// The editor's needle meter: where the needle turns and which angle each
// level reads. The meter face of the background picture is drawn from the
// same numbers, so the needle and the printed scale agree.
#pragma once

namespace NeedleCalibration
{
/** The pivot lies this many pixels below the needle widget's bottom edge. */
constexpr float pivotDrop = 35.0f;

/** The needle's length in pixels from the pivot. */
constexpr float needleLength = 182.0f;

struct Point
{
    double decibels;
    double angle; // radians from straight up, clockwise
};

/** The scale's levels and the needle's angle at each, sorted by decibels;
    the tenth (0 dB) is where the red part of the scale starts. */
constexpr Point points[] = {
    { -20.0, -0.66633 },
    { -10.0, -0.47424 },
    { -7.0, -0.288146 },
    { -6.0, -0.1981 },
    { -5.0, -0.10805 },
    { -4.0, -0.012006 },
    { -3.0, 0.0840426 },
    { -2.0, 0.174088 },
    { -1.0, 0.258 },
    { 0.0, 0.3541795 },
    { 1.0, 0.426216 },
    { 2.0, 0.504255 },
    { 3.0, 0.5943013 },
    { 6.0, 0.66633 },
};

constexpr int numPoints = (int) (sizeof (points) / sizeof (points[0]));
} // namespace NeedleCalibration
