// Loudspeaker letters: routing from host inputs, glow ballistics and cells.
#include "VuInputLetters.h"
#include "VuMeterData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A record whose held peaks are the given magnitudes.
void feed (VuMeterData& data, std::initializer_list<float> magnitudes)
{
    juce::AudioSampleBuffer block ((int) magnitudes.size(), 32);
    block.clear();
    int c = 0;
    for (float m : magnitudes)
        block.setSample (c++, 7, m);
    data.process (block, block.getNumChannels(), 48000.0);
}

RnLib::ChannelMixerArray<bool> routing (std::initializer_list<std::pair<int, int>> hostToLetter)
{
    RnLib::ChannelMixerArray<bool> matrix (false);
    for (auto [host, letter] : hostToLetter)
        matrix.set (host, letter, true);
    return matrix;
}
} // namespace

TEST (VuInputLetters, EachLetterShowsTheLowestRoutedHostInput)
{
    VuInputLetters letters;
    auto matrix = routing ({ { 0, 0 }, { 5, 2 }, { 3, 2 }, { 9, 3 }, { 1, 5 } });
    matrix.set (7, 4, false); // unset cells at the ends are trimmed away
    letters.setup ({ "L", "R", "C", "Lfe", "Ls", "Rs" }, matrix, 8);

    struct Case
    {
        int letter;
        int hostInput;
    };
    const Case cases[] = { { 0, 0 }, { 1, -1 }, { 2, 3 }, { 3, -1 }, { 4, -1 }, { 5, 1 } };
    for (const auto& k : cases)
        EXPECT_EQ (letters.getHostInput (k.letter), k.hostInput) << k.letter;
    EXPECT_EQ (letters.getNumLetters(), 6);
    EXPECT_EQ (matrix.getNumInputs(), 10);

    // Host input 9 counts once the editor considers ten inputs.
    letters.setup ({ "L", "R", "C", "Lfe" }, matrix, 10);
    EXPECT_EQ (letters.getHostInput (3), 9);

    RnLib::ChannelMixerArray<bool> empty (false);
    letters.setup ({ "L" }, empty, 8);
    EXPECT_EQ (letters.getHostInput (0), -1);
}

TEST (VuInputLetters, GlowClimbsTenPercentOfTheRemainingWayPerUpdate)
{
    struct Case
    {
        float peak;
        int updates;
        float glow;
    };
    const Case cases[] = {
        { 0.01f, 1, 0.1f },
        { 0.01f, 2, 0.19f },
        { 0.01f, 10, 1.0f - std::pow (0.9f, 10.0f) },
        { 0.5f, 3, 1.0f - std::pow (0.9f, 3.0f) }, // -40 dB or more lights fully
        { 0.002f, 1, 0.02f },
        { 0.002f, 200, 0.2f },
        { 0.0f, 5, 0.0f },
    };
    for (const auto& k : cases)
    {
        VuMeterData data (8);
        data.setBallistics (0.425, 0.5, 100.0f, 1.0f); // a long hold keeps the peak steady
        feed (data, { 0.0f, 0.0f, k.peak });
        VuInputLetters letters;
        auto matrix = routing ({ { 2, 1 } });
        letters.setup ({ "L", "R", "C" }, matrix, 8);
        for (int i = 0; i < k.updates; ++i)
            letters.updateFromMeter (data);
        EXPECT_NEAR (letters.getGlow (1), k.glow, 1e-5) << k.peak << " x " << k.updates;
        EXPECT_EQ (letters.getGlow (0), 0.0f); // unrouted letters stay dark
        EXPECT_EQ (letters.getGlow (2), 0.0f);
    }
}

TEST (VuInputLetters, DarkensWhenTheHostInputGoesQuietOrAway)
{
    VuMeterData data (8);
    data.setBallistics (0.15, 0.0005, 0.001f, 1.0f); // the processor's input record
    feed (data, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f });
    VuInputLetters letters;
    auto matrix = routing ({ { 5, 0 }, { 6, 1 } });
    letters.setup ({ "L", "R" }, matrix, 8);
    for (int i = 0; i < 30; ++i)
        letters.updateFromMeter (data);
    ASSERT_GT (letters.getGlow (0), 0.9f);

    // The host now delivers two inputs while audio runs: host inputs 5 and 6
    // are no longer fed, so their letters must fade instead of glowing on.
    juce::AudioSampleBuffer stereo (2, 512);
    stereo.clear();
    for (int i = 0; i < 200; ++i) // about 2 s
    {
        data.process (stereo, 2, 48000.0);
        letters.updateFromMeter (data);
    }
    EXPECT_LT (letters.getGlow (0), 0.01f);
    EXPECT_LT (letters.getGlow (1), 0.01f);

    // A peak of 0.0 fades a glow by 10 % per update.
    VuMeterData silent (8);
    feed (data, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f });
    letters.setup ({ "L", "R" }, matrix, 8);
    for (int i = 0; i < 30; ++i)
        letters.updateFromMeter (data);
    const float lit = letters.getGlow (0);
    letters.updateFromMeter (silent);
    EXPECT_NEAR (letters.getGlow (0), lit * 0.9f, 1e-6);

    // A record with fewer channels than the routed host input: dark at once.
    VuMeterData narrow (2);
    letters.updateFromMeter (narrow);
    EXPECT_EQ (letters.getGlow (0), 0.0f);
}

TEST (VuInputLetters, OnlyLettersWithinTheRecordsChannelsAreUpdated)
{
    VuMeterData wide (8);
    feed (wide, { 0.5f, 0.5f, 0.5f });
    VuInputLetters letters;
    auto matrix = routing ({ { 0, 0 }, { 1, 1 }, { 2, 2 } });
    letters.setup ({ "L", "R", "C" }, matrix, 8);
    letters.updateFromMeter (wide);
    ASSERT_NEAR (letters.getGlow (2), 0.1f, 1e-6);

    VuMeterData two (2);
    feed (two, { 0.5f, 0.5f });
    letters.updateFromMeter (two);
    EXPECT_NEAR (letters.getGlow (0), 0.19f, 1e-6);
    EXPECT_NEAR (letters.getGlow (2), 0.1f, 1e-6); // beyond the record: kept
}

TEST (VuInputLetters, LettersGlowOrangeInEqualCells)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VuMeterData data (8);
    data.setBallistics (0.425, 0.5, 100.0f, 1.0f);
    feed (data, { 1.0f });

    const int cells[][2] = { { 0, 30 }, { 30, 61 }, { 61, 91 }, { 91, 122 }, { 122, 153 } };
    for (int lit = 0; lit < 5; ++lit)
    {
        VuInputLetters letters;
        letters.setBounds (0, 0, 153, 33);
        auto matrix = routing ({ { 0, lit } });
        letters.setup ({ "W", "W", "W", "W", "W" }, matrix, 8);
        for (int i = 0; i < 200; ++i)
            letters.updateFromMeter (data);
        ASSERT_NEAR (letters.getGlow (lit), 1.0f, 1e-4);

        const auto shot = letters.createComponentSnapshot (letters.getLocalBounds());
        int orange = 0, dark = 0, outside = 0;
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 153; ++x)
            {
                const auto p = shot.getPixelAt (x, y);
                if (p.getAlpha() < 200)
                    continue;
                const bool isOrange = p.getRed() > 200 && p.getGreen() > 50 && p.getGreen() < 110 && p.getBlue() < 30;
                const bool inCell = x >= cells[lit][0] && x < cells[lit][1];
                orange += isOrange ? 1 : 0;
                outside += isOrange && ! inCell ? 1 : 0;
                dark += p.getRed() < 20 && p.getGreen() < 20 ? 1 : 0;
            }
        EXPECT_GT (orange, 20) << lit;
        EXPECT_EQ (outside, 0) << lit;
        EXPECT_GT (dark, 80) << lit; // the four other letters are drawn in black
    }
}

namespace
{
// Renders as the software renderer does and counts the colours set.
struct CountingRenderer : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    void setFill (const juce::FillType& fill) override
    {
        ++fills;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }
    int fills = 0;
};
} // namespace

TEST (VuInputLetters, ManyLettersCostTheCellsThatShow)
{
    // A preset may name 100000 loudspeakers: in a 153-pixel row only the
    // letters whose cells are a pixel wide are drawn, and a repaint does no
    // work for the others. With a letter per pixel or fewer, all are drawn.
    RnLib::ChannelMixerArray<bool> matrix (false);
    for (int numLetters : { 100000, 153, 5 })
    {
        SCOPED_TRACE (numLetters);
        juce::StringArray names;
        for (int i = 0; i < numLetters; ++i)
            names.add ("L");
        VuInputLetters letters;
        letters.setBounds (245, 276, 153, 33);
        letters.setup (names, matrix, 8);

        juce::Image image (juce::Image::ARGB, 153, 33, true);
        CountingRenderer renderer (image);
        juce::Graphics g (renderer);
        letters.paint (g);
        EXPECT_EQ (renderer.fills, juce::jmin (numLetters, 153));
    }
}
