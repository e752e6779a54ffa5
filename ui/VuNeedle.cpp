/*
 * Turns a gain into a needle angle through a decibel-to-angle table kept sorted by
 * findCalibrationIndex. Each setLevel eases the stored angle towards the new target and repaints
 * only on change. The setLevelFromMeter calls reduce VuMeterData readings to one gain for
 * setLevel. Paint rotates the needle and its shadow about a pivot below the bottom edge and covers
 * the base with the image.
 */
#include "VuNeedle.h"

#include "VuMeterData.h"

namespace
{
constexpr float needleThickness = 2.0f;
// A faint shadow, drawn twice (a wide and a narrow stroke), this many pixels
// down and to the right of the needle.
constexpr float shadowOffset = 7.0f;
constexpr float wideShadowThickness = 5.0f;
constexpr float narrowShadowThickness = 3.0f;
constexpr float shadowAlpha = 0.035f;
} // namespace

namespace RnLib
{
VuNeedle::VuNeedle (const juce::Image& coverImage, float drop, float length, float easing, double offset)
    : needleLength (length), pivotDrop ((double) drop), smoothing (easing), needleImage (coverImage), dbOffset (offset)
{
}

VuNeedle::~VuNeedle() = default;

// Binary search that returns the insertion index for value. With decibels -20, 0, 3: value 0 gives
// 2 (after the equal point), -30 gives 0 and 5 gives 3. An empty table gives 0.
int VuNeedle::findCalibrationIndex (const juce::Array<CalibrationPoint>& table, double value)
{
    int lo = 0, hi = table.size();
    while (lo < hi)
    {
        if (table.getReference (lo).decibels == value)
            return lo + 1;

        const int mid = (lo + hi) / 2;
        if (mid == lo)
            return table.getReference (mid).decibels <= value ? lo + 1 : lo;

        if (table.getReference (mid).decibels > value)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

void VuNeedle::addCalibrationPoint (double decibels, double angle)
{
    calibration.insert (findCalibrationIndex (calibration, decibels), { decibels, angle });
}

void VuNeedle::setLevel (float gain)
{
    const int n = calibration.size();
    if (n == 0)
        return;

    const double value = gainToDecibels (gain) + dbOffset;
    const int i = findCalibrationIndex (calibration, value);
    const double old = position;

    float target;
    // Index 0 lies below the first point and n on or above the last, so both clamp to an end
    // point's angle.
    if (i == 0)
        target = (float) calibration.getReference (0).position;
    else if (i == n)
        target = (float) calibration.getReference (n - 1).position;
    else
    {
        // Linear interpolation between the neighbours: with (-20 dB, -0.8) and (0 dB, 0.4), -10 dB
        // gives 0.5 * 1.2 - 0.8 = -0.2.
        const auto& a = calibration.getReference (i - 1);
        const auto& b = calibration.getReference (i);
        const double span = b.decibels - a.decibels;
        // Between two points of equal decibels there is nothing to interpolate: stay.
        target = span == 0.0 ? (float) old
                             : (float) ((value - a.decibels) / span * (b.position - a.position) + a.position);
    }

    const float keep = 1.0f - smoothing;
    // Moves by the share given by smoothing: with smoothing 0.25, an old angle of 0 and a target
    // of -0.2, the needle goes to -0.05.
    const double next = (double) smoothing * (double) target + (double) keep * old;
    if (next != old)
    {
        position = next;
        repaint();
    }
}

void VuNeedle::reset()
{
    setLevel (0.0f);
}

void VuNeedle::setLevelFromMeter (const VuMeterData& data, bool usePeak)
{
    float g = 0.0f;
    // The maximum runs over every channel of the record, not only those the last block measured.
    for (int c = 0; c < data.getNumChannels(); ++c)
        g = juce::jmax (g, usePeak ? data.getPeak (c) : data.getLevel (c));
    setLevel (g);
}

void VuNeedle::setLevelFromMeterChannel (const VuMeterData& data, int channel)
{
    if (channel >= data.getNumChannels())
        return;
    setLevel (data.getLevel (channel)); // a negative channel reads 0.0
}

void VuNeedle::setLevelFromMeterChannels (const VuMeterData& data, int channel1, int channel2)
{
    if (channel1 >= data.getNumChannels() || channel2 >= data.getNumChannels())
        return;
    setLevel (juce::jmax (data.getLevel (channel1), data.getLevel (channel2)));
}

void VuNeedle::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float cx = (float) w * 0.5f;
    const float cy = (float) h + 0.5f;
    const float px = (float) (w / 2) + 0.5f;
    const float length = needleLength;
    const float drop = (float) pivotDrop;
    const float angle = (float) position;
    const juce::Line<float> line (cx, cy - length, cx, cy);

    // The rotation pivots on the line's bottom end; translating by drop afterwards moves that
    // pivot pivotDrop pixels below the edge.
    const auto turn = juce::AffineTransform::rotation (angle, px, cy);

    juce::Path needle;
    needle.addLineSegment (line, needleThickness);
    g.setColour (juce::Colour (117, 117, 117));
    g.fillPath (needle, turn.translated (0.0f, drop));

    // Shadows are shifted 7 pixels right and down; the narrow stroke lies over the wide one,
    // doubling the darkening along the middle.
    const auto shadowPlace = turn.translated (shadowOffset, drop + shadowOffset);
    juce::Path wideShadow;
    wideShadow.addLineSegment (line, wideShadowThickness);
    g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
    g.fillPath (wideShadow, shadowPlace);
    juce::Path narrowShadow;
    narrowShadow.addLineSegment (line, narrowShadowThickness);
    g.fillPath (narrowShadow, shadowPlace);

    g.setColour (juce::Colours::black);
    g.drawImageAt (needleImage, w / 2 - needleImage.getWidth() / 2, h - needleImage.getHeight());
}
} // namespace RnLib
