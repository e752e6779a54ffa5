#include "DecibelValue.h"

#include "NumberText.h"

#include <cmath>

double decibelsToGain (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

DecibelValue::DecibelValue (float value, bool isMinusInfinite)
    : decibels ((double) value), minusInfinity (isMinusInfinite)
{
}

DecibelValue DecibelValue::fromGain (float gain)
{
    if (gain == 0.0f)
        return DecibelValue (0.0f, true);
    return DecibelValue ((float) (20.0 * std::log10 ((double) gain)), false);
}

DecibelValue DecibelValue::fromString (const juce::String& text)
{
    if (text == "-oo")
        return DecibelValue (0.0f, true);
    return DecibelValue (text.getFloatValue(), false);
}

double DecibelValue::getGain() const
{
    return minusInfinity ? 0.0 : std::pow (10.0, decibels / 20.0);
}

juce::String DecibelValue::toString() const
{
    // Nine significant digits, as JUCE's text of a double used to give: the
    // single-precision decibels then read back exactly (JUCE 7 keeps only six).
    return minusInfinity ? juce::String ("-oo") : RnLib::numberToText (decibels);
}
