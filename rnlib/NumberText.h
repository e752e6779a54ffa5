#pragma once

#include <JuceHeader.h>

namespace RnLib
{

/** Text of a number as the persisted model and the bank header store it: up to
    nine significant digits, no trailing zeros, a point as decimal separator
    (the C format "%.9g" in the C locale). 44100.0 gives "44100", 0.1f gives
    "0.100000001", -0.0 gives "-0", 1e-10 gives "1.00000001e-10".
    Pass a float converted to double to get the float's nine-digit text. */
juce::String numberToText (double value);

/** Leading decimal integer of a text: leading white space, an optional sign,
    then digits; 0 when there are no digits. Values beyond the int range are
    clamped to it rather than wrapped. */
int leadingInteger (const juce::String& text);

/** Leading number of a text as juce::String::getDoubleValue reads it, for any
    text: an exponent of more than five significant digits, which JUCE's
    reader multiplies up in an int until it overflows, reads as one of five
    nines, beyond every double just as well (infinity, or zero when negative). */
double leadingDouble (const juce::String& text);

} // namespace RnLib
