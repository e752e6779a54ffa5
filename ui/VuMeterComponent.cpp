/*
 * Shows one vertical meter bar. setLevels turns each gain into a fraction of the height once, so
 * paint only has to scale fractions to pixels. Paint layers a green bar, yellow and red tops above
 * -6 dB and 0 dB, a peak line, scan lines, an edge shadow and a clip label.
 */
#include "VuMeterComponent.h"

#include "VuMeterData.h"

#include <cmath>

namespace RnLib
{
VuMeterComponent::VuMeterComponent (const juce::String& meterName) : name (meterName)
{
    setOpaque (true);
}

VuMeterComponent::~VuMeterComponent() = default;

// Scales dB onto the 64 dB span, with 6 dB above full scale: position = dB/64 + 0.90625. So 0 dB
// gives 0.90625 and +6 dB gives 1.0.
float VuMeterComponent::positionOf (float gain) const
{
    const float headroomShare = headroomDb / rangeDb;
    return (float) (gainToDecibels (gain) / (double) rangeDb + 1.0 - (double) headroomShare);
}

int VuMeterComponent::heightOf (float position) const
{
    // Silence gives a huge negative position: clamp before converting.
    const float h = (float) getHeight();
    // With h = 200, a position of 0.8125 gives 162 pixels.
    return (int) juce::jlimit (0.0f, h, std::trunc (h * position));
}

void VuMeterComponent::setLevels (float newLevel, float newPeak)
{
    // Exact comparison of the raw gains: an unchanged pair skips both log10 calls and the repaint.
    if (newLevel == level && newPeak == peak)
        return;

    levelPosition = positionOf (newLevel);
    level = newLevel;
    peakPosition = positionOf (newPeak);
    clip = newPeak > 1.0f;
    peak = newPeak;
    repaint();
}

void VuMeterComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colours::darkgrey.darker (0.5f));

    g.setColour (juce::Colours::darkgrey);
    for (int y = 0; y < h; y += 2)
        g.drawHorizontalLine (y, 0.0f, (float) w);

    g.setColour (juce::Colours::limegreen);
    const int lh = heightOf (levelPosition);
    g.fillRect (0, h - lh, w, lh);
    // Each warning colour covers only the part of the bar above its threshold. With h = 200 and lh
    // = 190, yellow fills 190 - 162 = 28 pixels at the bar's top.
    if (levelPosition > yellowThreshold)
    {
        g.setColour (juce::Colours::yellow.withMultipliedAlpha (0.8f));
        g.fillRect (0, h - lh, w, lh - (int) std::trunc (yellowThreshold * (float) h));
    }
    if (levelPosition > redThreshold)
    {
        g.setColour (juce::Colours::red.withMultipliedAlpha (0.8f));
        g.fillRect (0, h - lh, w, lh - (int) std::trunc (redThreshold * (float) h));
    }

    // A peak below the bottom is skipped; one at or below the yellow threshold keeps the colour
    // the bar last set.
    if (peakPosition >= 0.0f)
    {
        if (peakPosition > yellowThreshold)
        {
            g.setColour (juce::Colours::yellow.withMultipliedAlpha (0.8f));
            if (peakPosition > redThreshold)
                g.setColour (juce::Colours::red.withMultipliedAlpha (0.8f));
        }
        g.fillRect (0, h - heightOf (peakPosition), w, 2);
    }

    // Scan lines over the bar and a shadow along the left and top edges.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    for (int y = 1; y < h; y += 2)
        g.drawHorizontalLine (y, 0.0f, (float) w);
    g.drawVerticalLine (0, 0.0f, (float) h);
    g.drawHorizontalLine (0, 1.0f, (float) w);
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.drawVerticalLine (1, 1.0f, (float) (h - 1));
    g.setColour (juce::Colours::black.withAlpha (0.15f));
    g.drawVerticalLine (2, 1.0f, (float) (h - 1));

    if (clip)
    {
        g.setFont (juce::Font (10.0f, juce::Font::plain));
        g.setColour (juce::Colours::black);
        g.drawFittedText ("clip", 1, 1, w - 1, 14, juce::Justification::centred, 1, 0.5f);
        g.setColour (juce::Colours::red);
        g.drawFittedText ("clip", 0, 0, w - 1, 14, juce::Justification::centred, 1, 0.5f);
    }
}
} // namespace RnLib
