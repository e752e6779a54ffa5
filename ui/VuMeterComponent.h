#pragma once

#include <JuceHeader.h>

namespace RnLib
{
// One vertical bar meter: a green bar that turns yellow above -6 dB and red
// above 0 dB of full scale, a 2-pixel peak line and a "clip" mark while the
// peak exceeds 1.0. The bar spans 64 dB with 6 dB of headroom at the top.
class VuMeterComponent : public juce::Component
{
public:
    // Makes an empty, opaque meter with a name (drawn by its row).
    explicit VuMeterComponent (const juce::String& meterName);
    ~VuMeterComponent() override;

    // Shows a level gain and a peak gain; repaints only when either changed.
    void setLevels (float newLevel, float newPeak);

    // Bar and peak heights as fractions of the height (may be far below 0).
    float getLevelPosition() const noexcept { return levelPosition; }
    float getPeakPosition() const noexcept { return peakPosition; }
    // Whether the last peak given exceeded 1.0.
    bool isClipping() const noexcept { return clip; }
    // The meter's name.
    const juce::String& getMeterName() const noexcept { return name; }

    void paint (juce::Graphics& g) override;

private:
    float positionOf (float gain) const;
    int heightOf (float position) const;

    float rangeDb = 64.0f;
    float headroomDb = 6.0f;
    float levelPosition = 0.0f;
    float level = 0.0f;
    float peakPosition = 0.0f;
    float peak = 0.0f;
    float redThreshold = 0.90625f;
    float yellowThreshold = 0.8125f;
    bool clip = false;
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeterComponent)
};
} // namespace RnLib
