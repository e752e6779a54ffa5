// Colour spaces: reference values of the published sRGB / CIE formulas and
// round trips over a grid of colours.
#include "ColourSpace.h"

#include <gtest/gtest.h>

// The reference XYZ values are scaled so that white has Y = 100. Lab a and b for the greys stay
// within a hundredth of zero.
TEST (ColourSpace, ReferenceColours)
{
    struct Case
    {
        juce::Colour colour;
        float x, y, z;
        float l, a, b;
    };
    // Grey 128 shows the sRGB transfer curve: 128/255 = 0.502, and ((0.502 + 0.055) / 1.055)^2.4 =
    // 0.2159, which gives Y = 21.59. Then L = 116 * cbrt(0.2159) - 16 = 53.6. Pure red's Y of
    // 21.26 is red's weight in the luminance row.
    const Case cases[] = {
        { juce::Colours::white, 95.05f, 100.0f, 108.9f, 100.0f, 0.005f, -0.010f },
        { juce::Colours::black, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
        { juce::Colour (128, 128, 128), 20.52f, 21.59f, 23.51f, 53.59f, 0.003f, -0.006f },
        { juce::Colour (255, 0, 0), 41.24f, 21.26f, 1.93f, 53.23f, 80.11f, 67.22f },
    };
    for (const auto& k : cases)
    {
        const auto xyz = ColourSpace::XYZ::fromColour (k.colour);
        EXPECT_NEAR (xyz.x, k.x, 0.01f) << k.colour.toString();
        EXPECT_NEAR (xyz.y, k.y, 0.01f) << k.colour.toString();
        EXPECT_NEAR (xyz.z, k.z, 0.01f) << k.colour.toString();
        EXPECT_EQ (xyz.alpha, 1.0f);
        const ColourSpace::Lab lab (k.colour);
        EXPECT_NEAR (lab.l, k.l, 0.01f) << k.colour.toString();
        EXPECT_NEAR (lab.a, k.a, 0.01f) << k.colour.toString();
        EXPECT_NEAR (lab.b, k.b, 0.01f) << k.colour.toString();
    }
    // The low end of the transfer curve is continuous.
    EXPECT_NEAR (ColourSpace::XYZ::fromColour (juce::Colour (10, 10, 10)).y, 0.3035f, 1e-3f);
    // The two greys sit on either side of the curve's break at 0.04045. 10/255 = 0.0392 takes the
    // linear branch: 0.0392 / 12.92 * 100 = 0.3035. 11/255 = 0.0431 takes the power branch, which
    // gives 0.3347, so the two branches meet without a jump.
    EXPECT_NEAR (ColourSpace::XYZ::fromColour (juce::Colour (11, 11, 11)).y, 0.3347f, 1e-3f);
    // Alpha 0x80 is carried through as 128/255, here through the constructor rather than
    // fromColour.
    EXPECT_NEAR (ColourSpace::XYZ (juce::Colour (0x80ffffff)).alpha, 128.0f / 255.0f, 1e-6f);
}

TEST (ColourSpace, RoundTripsOverAGrid)
{
    int worst = 0;
    // Steps of 15 reach exactly 255, so each channel takes 18 values and 5832 colours are checked.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15)
            {
                // The alpha r ^ g varies across the grid (for example, 15 ^ 30 = 17), so every
                // round trip must carry alpha through unchanged.
                const juce::Colour c ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b, (juce::uint8) (r ^ g));
                const auto viaXyz = ColourSpace::XYZ::fromColour (c).toColour();
                const auto viaLab = ColourSpace::Lab (c).toColour();
                for (const auto& back : { viaXyz, viaLab })
                {
                    worst = juce::jmax (worst, std::abs (back.getRed() - r), std::abs (back.getGreen() - g));
                    worst = juce::jmax (worst, std::abs (back.getBlue() - b));
                    EXPECT_EQ (back.getAlpha(), c.getAlpha());
                }
                const auto lab = ColourSpace::Lab (c);
                // Lab to XYZ and back to Lab must stay within a hundredth for L and two hundredths
                // for a and b.
                const auto again = ColourSpace::Lab (lab.toXYZ());
                EXPECT_NEAR (again.l, lab.l, 0.01f);
                EXPECT_NEAR (again.a, lab.a, 0.02f);
                EXPECT_NEAR (again.b, lab.b, 0.02f);
            }
    EXPECT_LE (worst, 1) << "largest component error in 8-bit steps";
}

TEST (ColourSpace, AdjustmentsClampAndOutOfGamutClips)
{
    const ColourSpace::Lab lab (50.0f, 20.0f, -30.0f, 0.5f);
    struct Case
    {
        ColourSpace::Lab result;
        float l, a, b;
    };
    // The lightness offset is a fraction of the 0 to 100 scale: 50 + 0.1 * 100 = 60, while 50 - 2
    // * 100 is clamped to 0. withLightness clamps its absolute value into 0 to 100.
    // withScaledChroma multiplies a and b only: 20 * 0.5 = 10 and -30 * 0.5 = -15.
    const Case cases[] = {
        { lab.withLightnessOffset (0.1f), 60.0f, 20.0f, -30.0f },
        { lab.withLightnessOffset (-2.0f), 0.0f, 20.0f, -30.0f },
        { lab.withLightness (150.0f), 100.0f, 20.0f, -30.0f },
        { lab.withLightness (-5.0f), 0.0f, 20.0f, -30.0f },
        { lab.withScaledChroma (0.5f), 50.0f, 10.0f, -15.0f },
    };
    for (const auto& k : cases)
    {
        EXPECT_FLOAT_EQ (k.result.l, k.l);
        EXPECT_FLOAT_EQ (k.result.a, k.a);
        EXPECT_FLOAT_EQ (k.result.b, k.b);
        EXPECT_EQ (k.result.alpha, 0.5f);
    }

    // Far outside sRGB (linear blue about 5, green below 0): clamped.
    const auto clipped = ColourSpace::Lab (60.0f, 200.0f, -200.0f).toColour();
    EXPECT_EQ (clipped.getBlue(), 255);
    EXPECT_EQ (clipped.getGreen(), 0);
    EXPECT_NEAR (clipped.getRed(), 221, 1);
    // XYZ values past the gamut on every channel clamp to full white, and negative values clamp to
    // black.
    const auto white = ColourSpace::XYZ (200.0f, 200.0f, 200.0f).toColour();
    EXPECT_EQ (white, juce::Colours::white);
    EXPECT_EQ (ColourSpace::XYZ (-5.0f, -5.0f, -5.0f).toColour(), juce::Colours::black);
}

TEST (ColourSpace, PerceivedBrightnessAndContrast)
{
    struct Case
    {
        juce::Colour colour;
        float brightness;
        juce::Colour contrast;
    };
    const Case cases[] = {
        { juce::Colours::white, 1.0f, juce::Colours::black },
        { juce::Colours::black, 0.0f, juce::Colours::white },
        { juce::Colour (128, 128, 128), 0.50196f, juce::Colours::black },
        { juce::Colour (255, 0, 0), 0.4909f, juce::Colours::white },
        { juce::Colour (0, 0, 255), 0.2608f, juce::Colours::white },
    };
    for (const auto& k : cases)
    {
        EXPECT_NEAR (ColourSpace::getPerceivedBrightness (k.colour), k.brightness, 1e-4f) << k.colour.toString();
        EXPECT_EQ (ColourSpace::getContrastingColour (k.colour), k.contrast) << k.colour.toString();
    }
}
