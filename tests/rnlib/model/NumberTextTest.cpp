// The number texts of the persisted model against printf's "%.9g" written out by hand.
#include "NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Each expected text is what printf's "%.9g" gives: nine significant digits, no trailing zeros and
// no bare point. The exponent form appears once the decimal exponent is below -4 or at least 9. So
// 123456789 (exponent 8) stays plain, 1234567890 (exponent 9) becomes 1.23456789e+09, and 1e-10f
// (exponent -10) becomes 1.00000001e-10.
TEST (NumberText, NineSignificantDigitsWithoutTrailingZeros)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        { 44100.0, "44100" },
        { 0.5, "0.5" },
        { (double) 0.1f, "0.100000001" },
        { 0.1, "0.1" },
        { -2.5, "-2.5" },
        { -0.0, "-0" },
        { 0.0, "0" },
        { (double) 1e-10f, "1.00000001e-10" },
        { 123456789.0, "123456789" },
        { 1234567890.0, "1.23456789e+09" },
        { 48000.25, "48000.25" },
        { 1.0 / 3.0, "0.333333333" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RnLib::numberToText (c.value), juce::String (c.text)) << c.text;
}

// Nine significant digits are enough for any float to survive text and back, including the largest
// finite float and the smallest normal one listed here.
TEST (NumberText, NineDigitsBringEveryFloatBackExactly)
{
    const float values[] = { 0.1f, 1.0f / 3.0f, 3.4028235e38f, 1.17549435e-38f, -7.123456e-5f, 0.70710678f };

    // The double read back is narrowed to float before comparing, because the nine-digit text of
    // 0.1f, read as a double, is not exactly 0.1f widened to double.
    for (auto v : values)
        EXPECT_EQ ((float) RnLib::numberToText ((double) v).getDoubleValue(), v);
}

// Leading whitespace is skipped and one sign must touch the digits. Reading stops at the first
// non-digit, and the result is clamped to the int range. So "- 4" gives 0, "3.9" gives 3, and
// eleven nines give the int maximum.
TEST (NumberText, LeadingIntegerOfText)
{
    const struct
    {
        const char* text;
        int value;
    } cases[] = {
        { "", 0 },
        { "x", 0 },
        { "42", 42 },
        { "  42abc", 42 },
        { "\t-5", -5 },
        { "+7", 7 },
        { "3.9", 3 },
        { "- 4", 0 },
        { "99999999999", std::numeric_limits<int>::max() },
        { "-99999999999", std::numeric_limits<int>::min() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RnLib::leadingInteger (c.text), c.value) << "'" << c.text << "'";
}

// For ordinary texts, leadingDouble must agree with juce::String::getDoubleValue, including
// overflow to infinity, underflow to zero, trailing junk and dangling exponents such as "7e+".
TEST (NumberText, LeadingDoubleOfAnyText)
{
    // Ordinary texts read as JUCE reads them.
    for (const char* text : { "", "x", "  1.5", "-2.5e3", "+3", "1e308", "1e309", "1e-400", "4.9e-324", "0.100000001",
                              "1.2.3e4", "7e", "7e+", "-8e000000000000012", "nan", "-inf", "12345678901234567890123e-3" })
    {
        const double expected = juce::String (text).getDoubleValue();
        const double value = RnLib::leadingDouble (text);
        // NaN never compares equal to itself, so a NaN result is only checked to be NaN.
        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (value)) << text;
        else
            EXPECT_EQ (value, expected) << text;
    }

    // An exponent of many digits overflowed JUCE's reader (the
    // UndefinedBehaviorSanitizer build reports it); it lies beyond every double.
    const auto inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* text;
        double value;
    } cases[] = {
        { "8e8888888888888?", inf },
        { "-8e8888888888888", -inf },
        { "8e-8888888888888", 0.0 },
        { " 1.5E+123456789012345", inf },
        { "2e999999", inf },
        { "2e99999", inf },
    };

    // These exponents are too long for an int. A positive one gives a signed infinity and a
    // negative one gives zero, whatever text follows.
    for (const auto& c : cases)
        EXPECT_EQ (RnLib::leadingDouble (c.text), c.value) << c.text;
}
