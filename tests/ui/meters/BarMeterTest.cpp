// Bar meters and their row: positions, zones, layout and the bevel frame.
#include "BevelBox.h"
#include "VuMeterArrayComponent.h"
#include "VuMeterData.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// The GUI initialiser keeps JUCE alive for the components and snapshots made in each test.
class BarMeterTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

// Position is (dB + 58) / 64. 0 dB gives 58/64 = 0.90625, -6 dB gives 52/64 = 0.8125, +6 dB gives
// 1.0, and -58 dB gives 0. Only +6 dB counts as clipping.
TEST_F (BarMeterTest, PositionsSpan64DecibelsWithSixAboveFullScale)
{
    struct Case
    {
        float gain;
        double position;
        bool clip;
    };
    const Case cases[] = {
        { 1.0f, 0.90625, false }, { 0.501187f, 0.8125, false }, { 1.995262f, 1.0, true }, { 0.00125893f, 0.0, false }, // -58 dB
    };
    for (const auto& k : cases)
    {
        RnLib::VuMeterComponent meter ("m");
        meter.setLevels (k.gain, k.gain);
        EXPECT_NEAR (meter.getLevelPosition(), k.position, 1e-5) << k.gain;
        EXPECT_NEAR (meter.getPeakPosition(), k.position, 1e-5) << k.gain;
        EXPECT_EQ (meter.isClipping(), k.clip) << k.gain;
    }
    RnLib::VuMeterComponent silent ("m");
    silent.setLevels (0.0f, 0.0f); // the first call with the initial zeros changes nothing
    EXPECT_EQ (silent.getLevelPosition(), 0.0f);
    // With a zero peak the peak position is not clamped at 0; it falls far below the bottom of the
    // scale.
    silent.setLevels (0.5f, 0.0f);
    EXPECT_LT (silent.getPeakPosition(), -1.0e8f);
    // An opaque meter tells JUCE it paints every pixel itself, so nothing behind it needs
    // painting.
    EXPECT_TRUE (silent.isOpaque());
}

TEST_F (BarMeterTest, BarTurnsYellowAboveMinusSixAndRedAboveZeroDecibels)
{
    // Probes on even rows (the odd rows carry the scan-line pattern), x 5.
    struct Case
    {
        float level;
        int row;
        juce::Colour expected;
    };
    const auto background = juce::Colours::darkgrey;
    const auto green = juce::Colours::limegreen;
    // The zones stack: yellow is 80 % yellow over the green, and red is 80 % red over that yellow.
    const auto yellow = green.overlaidWith (juce::Colours::yellow.withMultipliedAlpha (0.8f));
    const auto red = yellow.overlaidWith (juce::Colours::red.withMultipliedAlpha (0.8f));
    // In a 100-row bar, -6 dB sits at 81.25 rows and 0 dB at 90.6, so zone edges fall near rows 19
    // and 9 counted from the top. 4.0 is past +6 dB and fills the whole bar, crossing all three
    // zones.
    const Case cases[] = {
        { 0.0f, 98, background },
        { 0.0f, 50, background },
        { 0.5f, 50, green },
        { 0.5f, 18, background }, // -6.02 dB: 81 of 100 rows
        { 1.0f, 12, yellow },
        { 1.0f, 8, background }, // 0 dB: 90 rows, not yet red
        { 4.0f, 4, red },
        { 4.0f, 14, yellow },
        { 4.0f, 50, green },
    };
    for (const auto& k : cases)
    {
        RnLib::VuMeterComponent meter ("m");
        meter.setBounds (0, 0, 10, 100);
        meter.setLevels (k.level, 0.0f);
        const auto shot = meter.createComponentSnapshot (meter.getLocalBounds());
        const auto pixel = shot.getPixelAt (5, k.row);
        EXPECT_NEAR (pixel.getRed(), k.expected.getRed(), 2) << k.level << " row " << k.row;
        EXPECT_NEAR (pixel.getGreen(), k.expected.getGreen(), 2) << k.level << " row " << k.row;
        EXPECT_NEAR (pixel.getBlue(), k.expected.getBlue(), 2) << k.level << " row " << k.row;
    }

    // A peak line 2 rows high at the peak's height, in the colour of its zone.
    RnLib::VuMeterComponent meter ("m");
    meter.setBounds (0, 0, 10, 100);
    meter.setLevels (0.0f, 0.501187f * 1.02f); // just above -6 dB: 81 rows, so rows 19 and 20
    const auto shot = meter.createComponentSnapshot (meter.getLocalBounds());
    // The level is zero, so the peak line is blended over the background rather than over a bar.
    const auto peakYellow = background.overlaidWith (juce::Colours::yellow.withMultipliedAlpha (0.8f));
    EXPECT_NEAR (shot.getPixelAt (5, 20).getBlue(), peakYellow.getBlue(), 2);
    EXPECT_NEAR (shot.getPixelAt (5, 20).getRed(), peakYellow.getRed(), 2);
    // Rows 18 and 22 are the nearest even rows outside the two-row line.
    EXPECT_NEAR (shot.getPixelAt (5, 18).getRed(), background.getRed(), 2);
    EXPECT_NEAR (shot.getPixelAt (5, 22).getRed(), background.getRed(), 2);
}

TEST_F (BarMeterTest, RowLaysOutItsVisibleMeters)
{
    struct Case
    {
        int visible;
        int width;
        std::vector<int> xs;
    };
    // Heights of 1 + 128 + 20 + 1 make up the 150-pixel row with names. With one or two meters the
    // width stops at 50 instead of spreading over the 140-pixel row.
    const Case cases[] = {
        { 8, 12, { 2, 19, 37, 55, 73, 91, 109, 126 } },
        { 4, 26, { 2, 39, 76, 112 } },
        { 2, 50, { 1, 57 } },
        { 1, 50, { 1 } },
    };
    for (const auto& k : cases)
    {
        RnLib::VuMeterArrayComponent row (true, 20, juce::Colours::black, 8);
        row.setBounds (0, 0, 140, 150);
        // A new row shows every meter it was built with.
        EXPECT_EQ (row.getNumVisibleMeters(), 8);
        row.setNumVisibleMeters (k.visible);
        for (int i = 0; i < 8; ++i)
        {
            auto* meter = row.getMeter (i);
            EXPECT_EQ (meter->isVisible(), i < k.visible);
            if (i < k.visible)
            {
                EXPECT_EQ (meter->getBounds(), juce::Rectangle<int> (k.xs[(size_t) i], 1, k.width, 128))
                    << k.visible << " meter " << i;
            }
        }
        // Meter names count from 1, not from 0.
        EXPECT_EQ (row.getMeter (0)->getMeterName(), "1");
        EXPECT_EQ (row.getMeter (7)->getMeterName(), "8");
    }

    // Without names the meters take the full height; a count above the meters is kept.
    RnLib::VuMeterArrayComponent bare (false, 20, juce::Colours::black, 1);
    bare.setBounds (0, 0, 140, 150);
    bare.setNumVisibleMeters (5);
    EXPECT_EQ (bare.getNumVisibleMeters(), 5);
    // Without names the bar spans 150 minus one pixel at the top and one at the bottom.
    EXPECT_EQ (bare.getMeter (0)->getBounds(), juce::Rectangle<int> (1, 1, 50, 148));
}

TEST_F (BarMeterTest, RowFollowsTheRecordsActiveChannels)
{
    VuMeterData data (8);
    RnLib::VuMeterArrayComponent row (true, 20, juce::Colours::black, 8);
    row.setBounds (0, 0, 140, 150);
    // Before any block has been processed, the record reports no channels, so the row hides every
    // meter.
    row.setLevelsFromMeter (data);
    EXPECT_EQ (row.getNumVisibleMeters(), 0); // no block yet

    juce::AudioSampleBuffer block (2, 64);
    block.clear();
    // A single full-scale sample on channel 1 gives that channel a 0 dB peak and leaves channel 0
    // silent.
    block.setSample (1, 3, 1.0f);
    data.setBallistics (0.425, 0.5, 1.0f, 1.0f);
    data.process (block, 2, 48000.0);
    row.setLevelsFromMeter (data);
    EXPECT_EQ (row.getNumVisibleMeters(), 2);
    // 0.90625 is the 0 dB position.
    EXPECT_NEAR (row.getMeter (1)->getLevelPosition(), 0.90625, 1e-6);
    EXPECT_FALSE (row.getMeter (1)->isClipping()); // the clamp keeps 1.0 out of the red
    EXPECT_LE (row.getMeter (0)->getLevelPosition(), 0.0f); // silent: an empty bar

    // Indices outside the row name no meter; loud levels given to them change
    // no meter and nothing drawn.
    auto pixels = [&row] {
        const auto shot = row.createComponentSnapshot (row.getLocalBounds());
        std::vector<juce::uint32> argb;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                argb.push_back (shot.getPixelAt (x, y).getARGB());
        return argb;
    };
    const auto drawnBefore = pixels();
    // These probe one and two past the end, a negative index and both int extremes, which guards
    // against wrap-around in any index check.
    for (int index : { 8, 9, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        EXPECT_EQ (row.getMeter (index), nullptr) << index;
        row.setLevels (index, 4.0f, 4.0f);
    }
    EXPECT_NEAR (row.getMeter (1)->getLevelPosition(), 0.90625, 1e-6);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_LE (row.getMeter (i)->getLevelPosition(), i == 1 ? 0.90625f : 0.0f) << i;
        EXPECT_FALSE (row.getMeter (i)->isClipping()) << i;
    }
    EXPECT_TRUE (pixels() == drawnBefore);

    // A record with more channels than the row has meters: the row keeps the
    // count and fills the meters it has.
    VuMeterData wide (12);
    wide.setBallistics (0.425, 0.5, 1.0f, 1.0f);
    juce::AudioSampleBuffer twelve (12, 64);
    twelve.clear();
    // 0.501187 is -6 dB, which maps to 52/64 = 0.8125 on meter 7.
    twelve.setSample (7, 3, 0.501187f); // -6 dB
    twelve.setSample (11, 3, 1.0f);
    wide.process (twelve, 12, 48000.0);
    row.setLevelsFromMeter (wide);
    EXPECT_EQ (row.getNumVisibleMeters(), 12);
    EXPECT_EQ (row.getNumMeters(), 8);
    EXPECT_NEAR (row.getMeter (7)->getLevelPosition(), 0.8125, 1e-5);
    for (int i = 0; i < 7; ++i)
        EXPECT_LE (row.getMeter (i)->getLevelPosition(), 0.0f) << i;
}

TEST_F (BarMeterTest, BevelBoxGrowsAroundTheAreaUnlessInside)
{
    struct Case
    {
        juce::Rectangle<int> area;
        bool inside;
        juce::Rectangle<int> result;
    };
    // With a bevel of 2, the area grows 2 pixels on every side: 10, 10, 20, 20 becomes 8, 8, 24,
    // 24. Even an empty area grows, to 4 × 4. When inside, the area is left as given.
    const Case cases[] = {
        { { 10, 10, 20, 20 }, false, { 8, 8, 24, 24 } },
        { { 10, 10, 20, 20 }, true, { 10, 10, 20, 20 } },
        { { 5, 5, 0, 0 }, false, { 3, 3, 4, 4 } },
    };
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    for (const auto& k : cases)
    {
        auto area = k.area;
        drawBevelBox (g, area, 2, false, k.inside, true, false);
        EXPECT_EQ (area, k.result);
    }

    // Sunken: dark at the top left, light at the bottom right.
    juce::Image shot (juce::Image::RGB, 40, 40, true);
    juce::Graphics sg (shot);
    sg.fillAll (juce::Colour (128, 128, 128));
    juce::Rectangle<int> area (10, 10, 20, 20);
    drawBevelBox (sg, area, 2, false, false, true, false);
    // The grown area spans columns 8..31, so columns 8 and 31 lie on the left and right bevel. The
    // centre keeps its grey, so this call paints nothing inside the area.
    EXPECT_LT (shot.getPixelAt (8, 20).getRed(), 128);
    EXPECT_GT (shot.getPixelAt (31, 20).getRed(), 128);
    EXPECT_EQ (shot.getPixelAt (20, 20).getRed(), 128);
}
