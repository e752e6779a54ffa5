// The compiled-in pictures: each decodes to its size and PNG colour type, and
// the name lookup finds each under both of its names and nothing else.
#include "EmbeddedResources.h"
#include "NeedleCalibration.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <set>

namespace
{
// One row per compiled-in picture: the symbol's spelling, its file name, the bytes and their
// count, and the size and PNG colour type it must decode to.
struct Picture
{
    const char* resourceName;
    const char* fileName;
    const char* data;
    int size;
    int width, height;
    int colourType; // PNG colour type: 2 = RGB, 6 = RGBA
};

// Each entry takes one identifier. `#name` turns it into the resource name string,
// `EmbeddedResources::name` gives the data, and `name##Size` pastes on the matching size symbol,
// so the data and size can never come from two different pictures.
#define VQM_PICTURE(name, file, w, h, type)                                       \
 {                                                                                \
  #name, file, EmbeddedResources::name, EmbeddedResources::name##Size, w, h, type \
 }
// There are 17 entries with two names each, which is where the 34 distinct keys checked in the
// lookup test come from.
const Picture pictures[] = {
    VQM_PICTURE (settingsBackButtonPng, "settings_back_button.png", 214, 37, 6),
    VQM_PICTURE (patchPinPng, "patch_pin.png", 27, 27, 6),
    VQM_PICTURE (settingsBackgroundPng, "settings_background.png", 640, 480, 2),
    VQM_PICTURE (spareButtonPng, "spare_button.png", 214, 37, 6),
    VQM_PICTURE (cablePlugPng, "cable_plug.png", 21, 22, 6),
    VQM_PICTURE (helpButtonPng, "help_button.png", 24, 24, 6),
    VQM_PICTURE (needlePng, "needle.png", 84, 9, 6),
    VQM_PICTURE (editorBackgroundPng, "editor_background.png", 640, 480, 2),
    VQM_PICTURE (spareIconPng, "spare_icon.png", 24, 28, 2),
    VQM_PICTURE (setupButtonPng, "setup_button.png", 56, 56, 6),
    VQM_PICTURE (setupButtonDownPng, "setup_button_down.png", 56, 56, 6),
    VQM_PICTURE (setupButtonOverPng, "setup_button_over.png", 56, 56, 6),
    VQM_PICTURE (loadButtonPng, "load_button.png", 56, 56, 6),
    VQM_PICTURE (loadButtonDownPng, "load_button_down.png", 56, 56, 6),
    VQM_PICTURE (loadButtonOverPng, "load_button_over.png", 56, 56, 6),
    VQM_PICTURE (presetButtonPng, "preset_button.png", 71, 72, 6),
    VQM_PICTURE (presetButtonDownPng, "preset_button_down.png", 71, 72, 6),
};
#undef VQM_PICTURE

// PNG stores its integers most significant byte first. Reading the bytes as unsigned char stops a
// high byte from sign-extending before the shift; bytes 00 00 02 80 give 640.
juce::uint32 bigEndian32 (const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    return (juce::uint32) b[0] << 24 | (juce::uint32) b[1] << 16 | (juce::uint32) b[2] << 8 | b[3];
}
} // namespace

TEST (EmbeddedResources, EveryPictureDecodesToItsSizeAndColourType)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.resourceName);
        ASSERT_NE (p.data, nullptr);
        // An 8-byte signature plus a complete IHDR chunk (4 length, 4 type, 13 data, 4 CRC) is 33
        // bytes, so a larger size guarantees that every header offset read below is in range.
        ASSERT_GT (p.size, 33);
        // Signature, then the IHDR chunk: width, height, depth, colour type, ..., interlace.
        EXPECT_EQ (juce::String (p.data + 1, 3), "PNG");
        // The chunk type follows the 8-byte signature and the 4-byte chunk length, so it starts at
        // byte 12.
        EXPECT_EQ (juce::String (p.data + 12, 4), "IHDR");
        EXPECT_EQ (bigEndian32 (p.data + 16), (juce::uint32) p.width);
        EXPECT_EQ (bigEndian32 (p.data + 20), (juce::uint32) p.height);
        // Byte 24 is the bit depth. Bytes 26 and 27, compression and filter, are not checked; byte
        // 28 is the interlace method.
        EXPECT_EQ (p.data[24], 8) << "bits per sample";
        EXPECT_EQ (p.data[25], p.colourType);
        EXPECT_EQ (p.data[28], 0) << "interlace";

        // This decodes the bytes through JUCE, which cross-checks the raw header fields read above
        // against a real decoder.
        const auto image = juce::ImageCache::getFromMemory (p.data, p.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.width);
        EXPECT_EQ (image.getHeight(), p.height);
        // Only colour type 6 (RGBA) may yield an alpha channel; type 2 must decode to an opaque
        // image.
        EXPECT_EQ (image.hasAlphaChannel(), p.colourType == 6);
    }
}

TEST (EmbeddedResources, LookupFindsEachPictureUnderBothNames)
{
    // Duplicate hashes collapse in the set, so a count of 34 shows that no two of the 34 names
    // share a key.
    std::set<unsigned int> keys;
    for (const auto& p : pictures)
        for (const char* name : { p.resourceName, p.fileName })
        {
            // Seeded with -1 so the check proves the lookup wrote the size.
            int size = -1;
            EXPECT_EQ (EmbeddedResources::findResource (name, size), p.data) << name;
            EXPECT_EQ (size, p.size) << name;
            keys.insert (EmbeddedResources::hashResourceName (name));
        }
    EXPECT_EQ (keys.size(), 34u) << "every name needs its own key";

    // Bytes from 0x80 up count as negative in the hash.
    EXPECT_EQ (EmbeddedResources::hashResourceName ("\xc3\xa9"), 31u * (unsigned int) -61 + (unsigned int) -87);

    // The near misses differ from "needle.png" only by a dot or by letter case, so lookup must be
    // exact and case-sensitive. Each failure must return null and report a size of 0.
    for (const char* unknown : { (const char*) nullptr, "", "needlepng", "needle.PNG", "\xc3\xa9" })
    {
        int size = -1;
        EXPECT_EQ (EmbeddedResources::findResource (unknown, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (EmbeddedResources, EditorBackgroundMatchesTheNeedleAndTheLayout)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto bg = juce::ImageCache::getFromMemory (EmbeddedResources::editorBackgroundPng,
                                                     EmbeddedResources::editorBackgroundPngSize);
    ASSERT_EQ (bg.getWidth(), 640);
    // Perceived brightness runs from 0 (black) to 1 (white).
    auto brightness = [&bg] (double x, double y) { return bg.getPixelAt ((int) x, (int) y).getPerceivedBrightness(); };
    // Red minus the mean of green and blue: pure red scores 255, any grey scores 0.
    auto redness = [&bg] (double x, double y) {
        const auto c = bg.getPixelAt ((int) x, (int) y);
        return c.getRed() - (c.getGreen() + c.getBlue()) / 2;
    };

    // The editor's needle turns about (321.5, 310.5): widget (164, 118, 314, 157),
    // pivot 35 below its bottom edge. A scale tick lies at every calibration
    // angle, red from 0 dB up, with light face between the ticks.
    const double px = 164 + 314 / 2 + 0.5, py = 118 + 157 + 0.5 + NeedleCalibration::pivotDrop;
    // The angle is in radians, measured clockwise from straight up. Screen y grows downward, so y
    // subtracts the cosine: angle 0 puts the point radius pixels straight above the pivot.
    auto at = [&] (double angle, double radius) { return std::make_pair (px + radius * std::sin (angle), py - radius * std::cos (angle)); };
    const auto* table = NeedleCalibration::points;
    for (int i = 0; i < NeedleCalibration::numPoints; ++i)
    {
        // A radius of 172 pixels from the pivot lands on the scale's ring of ticks.
        const auto [x, y] = at (table[i].angle, 172.0);
        if (table[i].decibels < 0)
            EXPECT_LT (brightness (x, y), 0.45f) << table[i].decibels << " dB tick";
        else
            EXPECT_GT (redness (x, y), 80) << table[i].decibels << " dB in the red";
        // Midpoints are checked only up to 0 dB; above that the face is red, not light. The `i >
        // 0` guard keeps `table[i - 1]` in range.
        if (i > 0 && table[i].decibels <= 0)
        {
            const auto [mx, my] = at ((table[i - 1].angle + table[i].angle) / 2, 172.0);
            EXPECT_GT (brightness (mx, my), 0.7f) << "between " << table[i - 1].decibels << " and " << table[i].decibels;
        }
    }

    // Light where the preset name (y 208..225) and the help button (453, 245) sit,
    // dark in the strip under the letters (245, 276, 153, 33).
    for (int x = 200; x <= 440; x += 20)
        EXPECT_GT (brightness (x, 216), 0.7f) << x;
    // The 24×24 help picture at (453, 245) is centred at 453 + 12, 245 + 12.
    EXPECT_GT (brightness (465, 257), 0.7f);
    // Row 295 lies inside the strip's rows 276..308. x 200 and 440 sit left and right of its
    // 245..397 span, and x 321 is its centre, held to a looser bound.
    EXPECT_LT (brightness (200, 295), 0.25f);
    EXPECT_LT (brightness (440, 295), 0.25f);
    EXPECT_LT (brightness (321, 292), 0.35f);
}
