#pragma once

#include <JuceHeader.h>

// Colour records in CIE 1931 XYZ and CIE 1976 L*a*b* (D65 white, Y = 100),
// each with an alpha from 0 to 1, converted from and to juce::Colour taken as
// sRGB, with lightness and chroma adjustments for deriving widget colours.
namespace ColourSpace
{
struct XYZ
{
    float x = 0.0f, y = 0.0f, z = 0.0f, alpha = 0.0f;

    XYZ() = default;
    XYZ (float x, float y, float z, float alpha = 1.0f);
    // Same as fromColour.
    explicit XYZ (juce::Colour colour);

    // sRGB to XYZ: white is about (95.05, 100.0, 108.9).
    static XYZ fromColour (juce::Colour colour);
    // XYZ to sRGB, components clamped to 0..1 (colours outside the gamut clip).
    juce::Colour toColour() const;
};

struct Lab
{
    float l = 0.0f, a = 0.0f, b = 0.0f, alpha = 0.0f;

    Lab() = default;
    Lab (float l, float a, float b, float alpha = 1.0f);
    // Same as fromXYZ.
    explicit Lab (const XYZ& xyz);
    // From an sRGB colour through XYZ.
    explicit Lab (juce::Colour colour);

    // XYZ to L*a*b* with the D65 reference white (95.047, 100.0, 108.883).
    static Lab fromXYZ (const XYZ& xyz);
    // L*a*b* back to XYZ.
    XYZ toXYZ() const;
    // L*a*b* to an sRGB colour (through XYZ).
    juce::Colour toColour() const;

    // a and b scaled by a factor.
    Lab withScaledChroma (float factor) const;
    // Lightness raised by 100 * amount, clamped to 0..100.
    Lab withLightnessOffset (float amount) const;
    // Lightness set, clamped to 0..100.
    Lab withLightness (float lightness) const;
};

// sqrt(0.241 r^2 + 0.691 g^2 + 0.068 b^2) of the colour's components (0..1).
float getPerceivedBrightness (juce::Colour colour);
// Black for a colour brighter than 0.5, else white.
juce::Colour getContrastingColour (juce::Colour colour);
} // namespace ColourSpace
