/*
 * Owns a row of meter components and decides how many show, where they sit and what is drawn
 * around them. setNumVisibleMeters hides the meters past the count and re-runs the layout; resized
 * sizes and places only the visible ones, and paint draws a sunken frame at each visible meter's
 * bounds with its name below. setLevelsFromMeter sets the count from the record before handing out
 * levels, so a changed channel count re-lays out the row first.
 */
#include "VuMeterArrayComponent.h"

#include "BevelBox.h"
#include "VuMeterData.h"

#include <cmath>

namespace RnLib
{
VuMeterArrayComponent::VuMeterArrayComponent (bool shouldShowNames, int nameStripHeight,
                                              const juce::Colour& colourOfNames, int numMeters)
    : showNames (shouldShowNames), nameHeight (shouldShowNames ? nameStripHeight : 0), nameColour (colourOfNames)
{
    for (int i = 1; i <= numMeters; ++i)
        addMeter (juce::String (i));
}

VuMeterArrayComponent::~VuMeterArrayComponent() = default;

void VuMeterArrayComponent::addMeter (const juce::String& meterName)
{
    auto* meter = meters.add (new VuMeterComponent (meterName));
    addAndMakeVisible (meter);
    // Each added meter raises the count to the new size, so the constructor ends with every meter
    // shown.
    setNumVisibleMeters (meters.size());
}

void VuMeterArrayComponent::setNumVisibleMeters (int count)
{
    // setLevelsFromMeter calls this on every update; the early return keeps an unchanged count
    // from re-laying out and repainting.
    if (count == visibleCount)
        return;

    visibleCount = count;
    for (int i = 0; i < meters.size(); ++i)
        meters[i]->setVisible (i < count);
    repaint();
    resized();
}

void VuMeterArrayComponent::setLevels (int meterIndex, float level, float peak)
{
    // OwnedArray yields nullptr for an index outside the array, which is how bad indices are
    // ignored.
    if (auto* meter = meters[meterIndex])
        meter->setLevels (level, peak);
}

void VuMeterArrayComponent::setLevelsFromMeter (const VuMeterData& data)
{
    const int active = data.getActiveChannels();
    setNumVisibleMeters (active);
    for (int i = 0; i < active; ++i)
        setLevels (i, data.getLevel (i), data.getPeak (i));
}

void VuMeterArrayComponent::resized()
{
    const int n = juce::jmin (visibleCount, meters.size());
    if (n <= 0)
        return;

    const int w = getWidth(), h = getHeight();
    // Width 300 with 4 meters gives 75 times 0.8 minus 2 = 58, capped at 50; width 100 gives 20
    // minus 2 = 18.
    const int mw = juce::jmax (0, juce::jmin (50, (int) std::trunc ((float) w / (float) n * 0.8f) - 2));

    for (int i = 0; i < n; ++i)
    {
        int x;
        if (meters.size() < 2 || n < 2)
            x = 1;
        else if (mw == 50)
            x = 1 + 56 * i; // capped meters stand left-aligned, 6 pixels apart
        else
            x = juce::jmin (w - mw - 3, (w - mw - 3) * i / (n - 1) + 1) + 1;

        // The meter leaves 1 pixel at the top and bottom and the name strip below it.
        meters[i]->setBounds (x, 1, mw, juce::jmax (0, h - 2 - nameHeight));
    }
}

void VuMeterArrayComponent::paint (juce::Graphics& g)
{
    const int n = juce::jmin (visibleCount, meters.size());
    for (int i = 0; i < n; ++i)
    {
        auto* meter = meters[i];
        auto frame = meter->getBounds();
        drawBevelBox (g, frame, 2, false, false, true, false);

        if (showNames)
        {
            g.setFont (juce::Font ((float) nameHeight * 0.8f, juce::Font::plain));
            g.setColour (nameColour);
            // The name is centred under its meter in the bottom strip, in a font 80 % of the
            // strip's height.
            g.drawText (meter->getMeterName(), meter->getX(), getHeight() - nameHeight, meter->getWidth(), nameHeight,
                        juce::Justification::centred, false);
        }
    }
}
} // namespace RnLib
