// The needle meter: calibration lookup, easing, the meter record as its
// source, and where the needle is drawn.
#include "NeedleCalibration.h"
#include "VuMeterData.h"
#include "VuNeedle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The editor's calibration table (decibels, angle).
const std::vector<std::pair<double, double>> editorTable = [] {
    std::vector<std::pair<double, double>> table;
    for (const auto& point : NeedleCalibration::points)
        table.emplace_back (point.decibels, point.angle);
    return table;
}();
constexpr double rest = -0.66633;

std::unique_ptr<RnLib::VuNeedle> makeNeedle (float smoothing, double dbOffset = 6.0)
{
    auto needle = std::make_unique<RnLib::VuNeedle> (juce::Image(), NeedleCalibration::pivotDrop, NeedleCalibration::needleLength, smoothing, dbOffset);
    // Inserted in reverse to show that the table sorts itself.
    for (auto it = editorTable.rbegin(); it != editorTable.rend(); ++it)
        needle->addCalibrationPoint (it->first, it->second);
    return needle;
}

// Straightforward reference: clamp to the ends, interpolate linearly between
// the neighbouring points.
double referenceAngle (double decibels)
{
    if (decibels <= editorTable.front().first)
        return editorTable.front().second;
    for (size_t i = 1; i < editorTable.size(); ++i)
        if (decibels < editorTable[i].first)
        {
            const auto& a = editorTable[i - 1];
            const auto& b = editorTable[i];
            return a.second + (decibels - a.first) / (b.first - a.first) * (b.second - a.second);
        }
    return editorTable.back().second;
}

void settle (RnLib::VuNeedle& needle, float gain)
{
    for (int i = 0; i < 200; ++i)
        needle.setLevel (gain);
}
} // namespace

TEST (VuNeedle, CalibrationTableStaysSortedAndSearchIsAnInsertionIndex)
{
    const auto needle = makeNeedle (1.0f);
    const auto& table = needle->getCalibration();
    ASSERT_EQ (table.size(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (table[i].decibels, editorTable[(size_t) i].first);

    struct Case
    {
        double value;
        int index;
    };
    const Case cases[] = { { -30, 0 }, { -20, 1 }, { -15, 1 }, { -0.5, 9 }, { 0, 10 }, { 5.9, 13 }, { 6, 14 }, { 40, 14 } };
    for (const auto& k : cases)
        EXPECT_EQ (RnLib::VuNeedle::findCalibrationIndex (table, k.value), k.index) << k.value;

    // Repeated decibels: a new point goes after its equal.
    RnLib::VuNeedle twins (juce::Image(), 0.0f, 10.0f, 1.0f, 0.0);
    twins.addCalibrationPoint (0.0, 0.1);
    twins.addCalibrationPoint (0.0, 0.2);
    twins.addCalibrationPoint (-1.0, -0.1);
    ASSERT_EQ (twins.getCalibration().size(), 3);
    const double angles[] = { -0.1, 0.1, 0.2 };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (twins.getCalibration()[i].position, angles[i]);
    EXPECT_EQ (RnLib::VuNeedle::findCalibrationIndex ({}, 3.0), 0);
}

TEST (VuNeedle, GainMapsToTheInterpolatedAngleAndStopsAtTheEnds)
{
    // Without easing the needle stands on its target after one update.
    const auto needle = makeNeedle (1.0f);
    struct Case
    {
        float gain;
        double angle;
    };
    const Case cases[] = {
        { 1.0f, 0.66633 },
        { 0.5f, 0.35220 },
        { 0.1f, -0.55108 },
        { 0.01f, rest },
        { 0.0f, rest },
        { 4.0f, 0.66633 },
    };
    for (const auto& k : cases)
    {
        needle->setLevel (k.gain);
        EXPECT_NEAR (needle->getPosition(), k.angle, 1e-5) << k.gain;
    }

    // A grid of levels against the reference interpolation.
    for (double db = -30.0; db <= 4.0; db += 0.37)
    {
        const float gain = (float) std::pow (10.0, db / 20.0);
        needle->setLevel (gain);
        EXPECT_NEAR (needle->getPosition(), referenceAngle (gainToDecibels (gain) + 6.0), 1e-6) << db;
    }

    // A level exactly on a point aims at that point's angle.
    const auto exact = makeNeedle (1.0f, 0.0);
    for (const auto& [db, angle] : { std::pair<float, double> (1.0f, 0.3541795), { 10.0f, 0.66633 } })
    {
        exact->setLevel (db);
        EXPECT_NEAR (exact->getPosition(), angle, 1e-7);
    }
}

TEST (VuNeedle, EasesFromRestAndNeverJumps)
{
    const auto needle = makeNeedle (0.64f);
    EXPECT_EQ (needle->getPosition(), 0.0);
    needle->reset();
    EXPECT_NEAR (needle->getPosition(), 0.64 * rest, 1e-6); // no jump even to rest
    settle (*needle, 0.0f);
    EXPECT_NEAR (needle->getPosition(), rest, 1e-7);

    needle->setLevel (0.5f);
    EXPECT_NEAR (needle->getPosition(), -0.01447, 1e-5);
    for (int i = 0; i < 10; ++i)
        needle->setLevel (0.5f);
    EXPECT_NEAR (needle->getPosition(), 0.35220, 1e-4);

    // Repeated updates settle on a fixed angle.
    settle (*needle, 0.5f);
    const double settled = needle->getPosition();
    needle->setLevel (0.5f);
    EXPECT_EQ (needle->getPosition(), settled);

    // Smoothing 0 never moves; an empty table ignores levels.
    const auto frozen = makeNeedle (0.0f);
    settle (*frozen, 1.0f);
    EXPECT_EQ (frozen->getPosition(), 0.0);
    RnLib::VuNeedle empty (juce::Image(), 35.0f, 182.0f, 1.0f, 6.0);
    empty.setLevel (1.0f);
    EXPECT_EQ (empty.getPosition(), 0.0);
}

TEST (VuNeedle, StaysPutBetweenPointsOfEqualDecibels)
{
    RnLib::VuNeedle needle (juce::Image(), 0.0f, 10.0f, 1.0f, 0.0);
    needle.addCalibrationPoint (0.0, 0.1);
    needle.addCalibrationPoint (0.0, 0.5);
    needle.setLevel (1.0f); // exactly 0 dB: the search stops between the twins
    EXPECT_EQ (needle.getPosition(), 0.0);
    needle.setLevel (2.0f);
    EXPECT_NEAR (needle.getPosition(), 0.5, 1e-7);
    needle.setLevel (1.0f);
    EXPECT_NEAR (needle.getPosition(), 0.5, 1e-7);
}

TEST (VuNeedle, FollowsTheLoudestChannelAndFallsWhenTheLayoutShrinks)
{
    VuMeterData meter (8);
    meter.setBallistics (0.425, 0.5, 1.0f, 1.0f); // the processor's output record
    juce::AudioSampleBuffer block (8, 512);
    block.clear();
    block.setSample (5, 10, 0.5f);
    block.setSample (1, 10, 0.1f);
    meter.process (block, 8, 44100.0);

    const auto needle = makeNeedle (1.0f);
    needle->setLevelFromMeter (meter, false);
    EXPECT_NEAR (needle->getPosition(), 0.35220, 1e-5);
    needle->setLevelFromMeterChannel (meter, 1);
    EXPECT_NEAR (needle->getPosition(), -0.55108, 1e-5);
    needle->setLevelFromMeterChannels (meter, 1, 5);
    EXPECT_NEAR (needle->getPosition(), 0.35220, 1e-5);

    // Channels outside the record change nothing; a negative one reads silence.
    needle->setLevelFromMeterChannel (meter, 8);
    needle->setLevelFromMeterChannels (meter, 1, 8);
    EXPECT_NEAR (needle->getPosition(), 0.35220, 1e-5);
    needle->setLevelFromMeterChannel (meter, -1);
    EXPECT_NEAR (needle->getPosition(), rest, 1e-7);

    // The host drops to two quiet channels while audio keeps running: the
    // needle must not stay on the loud channel 5 it no longer receives.
    juce::AudioSampleBuffer stereo (2, 512);
    stereo.clear();
    for (int i = 0; i < 430; ++i) // about 5 s
        meter.process (stereo, 2, 44100.0);
    needle->setLevelFromMeter (meter, false);
    EXPECT_NEAR (needle->getPosition(), rest, 1e-7);
    needle->setLevelFromMeter (meter, true);
    EXPECT_NEAR (needle->getPosition(), rest, 1e-7);

    VuMeterData none (0);
    needle->setLevel (1.0f);
    needle->setLevelFromMeter (none, false);
    EXPECT_NEAR (needle->getPosition(), rest, 1e-7);
}

TEST (VuNeedle, DrawsTheNeedleTurnedAboutThePivotBelowTheWidget)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Image cover (juce::Image::ARGB, 10, 4, true);
    cover.clear (cover.getBounds(), juce::Colours::blue);

    // 100 x 100 widget, pivot 20 below the bottom edge at (50.5, 120.5), needle 100 long.
    RnLib::VuNeedle needle (cover, 20.0f, 100.0f, 1.0f, 0.0);
    needle.addCalibrationPoint (-10.0, -0.5);
    needle.addCalibrationPoint (0.0, 0.5);
    needle.setBounds (0, 0, 100, 100);

    const juce::Colour needleGrey (117, 117, 117);
    struct Case
    {
        float gain;
        double angle;
    };
    for (const auto& k : { Case{ 0.0f, -0.5 }, Case{ 1.0f, 0.5 } })
    {
        needle.setLevel (k.gain);
        ASSERT_NEAR (needle.getPosition(), k.angle, 1e-7);
        const auto shot = needle.createComponentSnapshot (needle.getLocalBounds());
        // 60 pixels from the pivot along the needle.
        const int x = (int) std::floor (50.5 + 60.0 * std::sin (k.angle));
        const int y = (int) std::floor (120.5 - 60.0 * std::cos (k.angle));
        EXPECT_NEAR (shot.getPixelAt (x, y).getRed(), needleGrey.getRed(), 6) << k.angle;
        EXPECT_GT (shot.getPixelAt (x, y).getAlpha(), 160) << k.angle;
        // Nothing straight above the pivot, and no needle beyond its length.
        EXPECT_EQ (shot.getPixelAt (50, 40).getAlpha(), 0);
        // The cover sits centred on the bottom edge: x 45..54, y 96..99.
        EXPECT_EQ (shot.getPixelAt (45, 96), juce::Colours::blue);
        EXPECT_EQ (shot.getPixelAt (54, 99), juce::Colours::blue);
        EXPECT_NE (shot.getPixelAt (44, 96), juce::Colours::blue);
    }
}
