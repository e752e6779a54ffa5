#pragma once

#include <JuceHeader.h>

// 10^(decibels / 20): the inverse of gainToDecibels, with no minus-infinity case.
double decibelsToGain (double decibels);

// A level in decibels that can also be minus infinity (the gain 0.0), with
// conversions to and from a gain and a text ("-oo" for minus infinity).
class DecibelValue
{
public:
    // A value in decibels, or minus infinity when the flag is set.
    explicit DecibelValue (float decibels = 0.0f, bool minusInfinity = false);

    // Minus infinity for a gain of exactly 0.0, else 20 * log10(gain) rounded
    // to single precision. Gains are 0.0 or more.
    static DecibelValue fromGain (float gain);
    // "-oo" gives minus infinity; any other text its number (0 dB when it is none).
    static DecibelValue fromString (const juce::String& text);

    bool isMinusInfinity() const noexcept { return minusInfinity; }
    // The decibels (0.0 for minus infinity).
    double getDecibels() const noexcept { return decibels; }
    // The linear gain: 0.0 for minus infinity.
    double getGain() const;
    // "-oo" for minus infinity, else the decibels with up to nine significant
    // digits and no trailing zeros (-6.0 gives "-6").
    juce::String toString() const;

private:
    double decibels;
    bool minusInfinity;
};
