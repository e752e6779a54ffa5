/*
 * Converts between juce::Colour, CIE XYZ and CIE Lab. XYZ::fromColour decodes sRGB to linear light
 * and applies the sRGB-to-XYZ matrix, and Lab::fromXYZ divides by the D65 white point and applies
 * the Lab curve. The way back runs Lab::toXYZ, then XYZ::toColour. Both scales put full white at
 * 100, alpha passes unchanged through every step, and the Lab adjusters return new values with
 * lightness clamped to 0..100.
 */
#include "ColourSpace.h"

#include <cmath>

namespace ColourSpace
{
namespace
{
// sRGB component 0..255 to linear light, scaled to 0..100.
float decode (juce::uint8 component)
{
    // Linear below 0.04045 and a 2.4 power above it; component 255 gives 100 and 0 gives 0.
    const float c = (float) component / 255.0f;
    const float linear = c > 0.04045f ? (float) std::pow ((double) ((c + 0.055f) / 1.055f), 2.4) : c / 12.92f;
    return linear * 100.0f;
}

// Linear light 0..1 to an sRGB component 0..1.
float encode (float c)
{
    const float v = (double) c > 0.0031308 ? (float) (1.055 * std::pow ((double) c, 1.0 / 2.4) - 0.055) : 12.92f * c;
    // Clipping to 0..1 keeps every channel handed to fromFloatRGBA in range, even for a colour
    // outside the gamut.
    return juce::jlimit (0.0f, 1.0f, v);
}

constexpr float sixteenOver116 = 16.0f / 116.0f;

float labForward (float t)
{
    // A cube root above 0.008856 and a straight line near zero.
    return (double) t > 0.008856 ? std::cbrt (t) : 7.787f * t + sixteenOver116;
}

float labInverse (float f)
{
    const float cube = f * f * f;
    // Undoes labForward: the cube above the threshold, the straight line below it.
    return cube > 0.008856f ? cube : (f - sixteenOver116) / 7.787f;
}
} // namespace

XYZ::XYZ (float xValue, float yValue, float zValue, float alphaValue) : x (xValue), y (yValue), z (zValue), alpha (alphaValue) {}

XYZ::XYZ (juce::Colour colour) : XYZ (fromColour (colour)) {}

XYZ XYZ::fromColour (juce::Colour colour)
{
    const float r = decode (colour.getRed()), g = decode (colour.getGreen()), b = decode (colour.getBlue());
    // Each row sums to the white point's value, so white gives about 95.05, 100 and 108.90.
    return { 0.4124f * r + 0.3576f * g + 0.1805f * b,
             0.2126f * r + 0.7152f * g + 0.0722f * b,
             0.0193f * r + 0.1192f * g + 0.9505f * b,
             (float) colour.getAlpha() / 255.0f };
}

juce::Colour XYZ::toColour() const
{
    const float xs = x / 100.0f, ys = y / 100.0f, zs = z / 100.0f;
    // The inverse matrix; channels outside 0..1 are clipped later by encode.
    const float r = 3.2406f * xs - 1.5372f * ys - 0.4986f * zs;
    const float g = -0.9689f * xs + 1.8758f * ys + 0.0415f * zs;
    const float b = 0.0557f * xs - 0.2040f * ys + 1.0570f * zs;
    return juce::Colour::fromFloatRGBA (encode (r), encode (g), encode (b), alpha);
}

Lab::Lab (float lValue, float aValue, float bValue, float alphaValue) : l (lValue), a (aValue), b (bValue), alpha (alphaValue) {}

Lab::Lab (const XYZ& xyz) : Lab (fromXYZ (xyz)) {}

Lab::Lab (juce::Colour colour) : Lab (fromXYZ (XYZ::fromColour (colour))) {}

Lab Lab::fromXYZ (const XYZ& xyz)
{
    // Dividing by the white point gives white ratios of 1, so white maps to L 100 with a and b at
    // 0.
    const float fx = labForward (xyz.x / 95.047f);
    const float fy = labForward (xyz.y / 100.0f);
    const float fz = labForward (xyz.z / 108.883f);
    return { 116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz), xyz.alpha };
}

XYZ Lab::toXYZ() const
{
    const float fy = (l + 16.0f) / 116.0f;
    const float fx = a / 500.0f + fy;
    const float fz = fy - b / 200.0f;
    // Undoes fromXYZ step by step, scaling back by the same white point.
    return { 95.047f * labInverse (fx), 100.0f * labInverse (fy), 108.883f * labInverse (fz), alpha };
}

juce::Colour Lab::toColour() const
{
    return toXYZ().toColour();
}

Lab Lab::withScaledChroma (float factor) const
{
    // Scales a and b only: a factor of 0 gives the grey of the same lightness.
    return { l, a * factor, b * factor, alpha };
}

Lab Lab::withLightnessOffset (float amount) const
{
    // The amount is a fraction of the full range: l 50 with 0.2 gives 70, and l 90 with 0.2 is
    // clamped to 100.
    return { juce::jlimit (0.0f, 100.0f, l + 100.0f * amount), a, b, alpha };
}

Lab Lab::withLightness (float lightness) const
{
    return { juce::jlimit (0.0f, 100.0f, lightness), a, b, alpha };
}

float getPerceivedBrightness (juce::Colour colour)
{
    const float r = colour.getFloatRed(), g = colour.getFloatGreen(), b = colour.getFloatBlue();
    // The weights sum to 1, so white gives 1 and black gives 0.
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

juce::Colour getContrastingColour (juce::Colour colour)
{
    // Pure red gives sqrt(0.241), about 0.49, and gets white; pure green gives about 0.83 and gets
    // black.
    return getPerceivedBrightness (colour) > 0.5f ? juce::Colours::black : juce::Colours::white;
}
} // namespace ColourSpace
