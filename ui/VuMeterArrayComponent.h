#pragma once

#include "VuMeterComponent.h"

class VuMeterData;

namespace RnLib
{
// A row of bar meters that follows a VuMeterData: it shows as many meters as
// the record's last block measured, each in a sunken frame, with the names
// "1", "2", ... drawn below them when asked to.
class VuMeterArrayComponent : public juce::Component
{
public:
    // Makes a row of numMeters meters named "1".."n". nameHeight is the height
    // of the name strip below the meters (0 when names are not shown).
    VuMeterArrayComponent (bool showNames, int nameHeight, const juce::Colour& nameColour, int numMeters);
    ~VuMeterArrayComponent() override;

    // Appends a visible meter with the given name and shows all meters.
    void addMeter (const juce::String& meterName);
    // Shows the first count meters; nothing happens for the current count.
    void setNumVisibleMeters (int count);
    // Number of meters shown (may exceed the meter count, which then limits it).
    int getNumVisibleMeters() const noexcept { return visibleCount; }
    // Number of meters in the row.
    int getNumMeters() const noexcept { return meters.size(); }
    // A meter of the row, or nullptr outside it.
    VuMeterComponent* getMeter (int index) const noexcept { return meters[index]; }

    // Gives one meter a level and a peak gain; ignored outside the row.
    void setLevels (int meterIndex, float level, float peak);
    // Shows the record's active channels with their levels and held peaks.
    void setLevelsFromMeter (const VuMeterData& data);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int visibleCount = 0;
    juce::OwnedArray<VuMeterComponent> meters;
    bool showNames;
    int nameHeight;
    juce::Colour nameColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeterArrayComponent)
};
} // namespace RnLib
