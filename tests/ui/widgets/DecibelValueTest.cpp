// Decibel values: gains, minus infinity and the text form.
#include "DecibelValue.h"
#include "VuMeterData.h"

#include <gtest/gtest.h>

// Decibels are 20 * log10(gain): 0.5 gives -6.0206 and 10 gives 20. A gain of 0 becomes minus
// infinity, which reports 0 dB and converts back to a gain of 0.
TEST (DecibelValue, GainsAndMinusInfinity)
{
    struct Case
    {
        float gain;
        bool minusInfinity;
        double decibels;
    };
    const Case cases[] = {
        { 1.0f, false, 0.0 },
        { 0.0f, true, 0.0 },
        { 0.5f, false, -6.0205999 },
        { 10.0f, false, 20.0 },
        { 2.0f, false, 6.0205999 },
    };
    for (const auto& k : cases)
    {
        const auto v = DecibelValue::fromGain (k.gain);
        EXPECT_EQ (v.isMinusInfinity(), k.minusInfinity) << k.gain;
        EXPECT_NEAR (v.getDecibels(), k.decibels, 1e-6) << k.gain;
        EXPECT_NEAR (v.getGain(), k.gain, 1e-6) << k.gain;
        // Stored as a single-precision value.
        EXPECT_EQ (v.getDecibels(), (double) (float) v.getDecibels());
    }
    // 10^(-6/20) = 0.50119. This is why -6 dB is not exactly half.
    EXPECT_NEAR (decibelsToGain (-6.0), 0.50119, 1e-5);
    // The plain helpers work in double precision, so a round trip stays within a relative error of
    // 1e-12.
    for (double g : { 1e-6, 0.01, 0.7, 1.0, 3.0 })
        EXPECT_NEAR (decibelsToGain (gainToDecibels (g)), g, g * 1e-12);
    // The minus-infinity flag outranks the stored -3 dB, so the gain is 0.
    EXPECT_EQ (DecibelValue (-3.0f, true).getGain(), 0.0);
}

TEST (DecibelValue, TextRoundTrip)
{
    struct Case
    {
        const char* text;
        bool minusInfinity;
        double decibels;
        const char* written;
    };
    // Only the exact text "-oo" means minus infinity. With a trailing space it becomes plain 0, as
    // unparseable or empty text does.
    const Case cases[] = {
        { "-oo", true, 0.0, "-oo" },
        { "-6", false, -6.0, "-6" },
        { "2.5", false, 2.5, "2.5" },
        { "abc", false, 0.0, "0" },
        { "", false, 0.0, "0" },
        { "-oo ", false, 0.0, "0" },
    };
    for (const auto& k : cases)
    {
        const auto v = DecibelValue::fromString (k.text);
        EXPECT_EQ (v.isMinusInfinity(), k.minusInfinity) << k.text;
        EXPECT_EQ (v.getDecibels(), k.decibels) << k.text;
        EXPECT_EQ (v.toString(), k.written) << k.text;
    }
    EXPECT_EQ (DecibelValue::fromGain (0.0f).toString(), "-oo");
    // The text keeps enough digits (here nine significant ones) to restore the single-precision
    // value exactly.
    EXPECT_EQ (DecibelValue::fromGain (0.5f).toString(), "-6.02059984");

    // The text reads back to the same value for any gain.
    for (float gain = 1.0e-5f; gain < 20.0f; gain *= 1.37f)
    {
        // 1e-5 * 1.37^k stays below 20 for k = 0 to 46, which gives 47 gains spanning about -100
        // to +26 dB.
        const auto v = DecibelValue::fromGain (gain);
        EXPECT_EQ (DecibelValue::fromString (v.toString()).getDecibels(), v.getDecibels()) << gain;
    }
    // The "-oo" written for a gain of 0 reads back as minus infinity.
    EXPECT_TRUE (DecibelValue::fromString (DecibelValue::fromGain (0.0f).toString()).isMinusInfinity());
}
