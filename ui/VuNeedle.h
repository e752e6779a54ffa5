#pragma once

#include <JuceHeader.h>

class VuMeterData;

namespace RnLib
{
// An analogue needle meter. The needle turns about a pivot that lies
// pivotDrop pixels below the widget's bottom edge; a sorted calibration table
// maps decibels to needle angles (radians, 0 = straight up, positive =
// clockwise), and the needle eases towards each new angle by a fixed share.
class VuNeedle : public juce::Component
{
public:
    struct CalibrationPoint
    {
        double decibels;
        double position; // needle angle in radians
    };

    // coverImage is drawn over the needle's base, centred on the bottom edge.
    // smoothing is the share of the way to a new angle taken per update
    // (0 = frozen, 1 = no easing); dbOffset is added to every level in dB.
    VuNeedle (const juce::Image& coverImage, float pivotDrop, float needleLength, float smoothing, double dbOffset);
    ~VuNeedle() override;

    // Adds a calibration point, keeping the table sorted by decibels (a point
    // with the decibels of an existing one goes after it).
    void addCalibrationPoint (double decibels, double angle);
    // Index at which a point with the given decibels would be inserted.
    static int findCalibrationIndex (const juce::Array<CalibrationPoint>& table, double decibels);

    // Moves the needle towards the angle for a linear gain (clamped to the
    // table's ends); repaints only when the angle changed. Nothing happens
    // while the table is empty.
    void setLevel (float gain);
    // Eases the needle towards the rest position (the first point's angle).
    void reset();
    // setLevel with the largest level (or held peak) over the record's channels.
    void setLevelFromMeter (const VuMeterData& data, bool usePeak);
    // setLevel with one channel's level; nothing for a channel beyond the record.
    void setLevelFromMeterChannel (const VuMeterData& data, int channel);
    // setLevel with the larger of two channels' levels; nothing unless both exist.
    void setLevelFromMeterChannels (const VuMeterData& data, int channel1, int channel2);

    // Current needle angle in radians.
    double getPosition() const noexcept { return position; }
    // The calibration table, sorted by decibels.
    const juce::Array<CalibrationPoint>& getCalibration() const noexcept { return calibration; }

    void mouseMove (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;

private:
    double position = 0.0;
    float needleLength;
    double pivotDrop;
    juce::Array<CalibrationPoint> calibration;
    float smoothing;
    juce::Image needleImage;
    double dbOffset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuNeedle)
};
} // namespace RnLib
