// The plug-in's look, probed pixel by pixel on headless snapshots.
#include "PmLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
class LookAndFeelTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    PmLookAndFeel lookAndFeel;
};

// Draws a combo box's frame and arrows into a grey image, the way JUCE does
// from ComboBox::paint, with the arrow button at (80, 0, 20, 20).
juce::Image drawCombo (PmLookAndFeel& lf, juce::ComboBox& box, bool buttonDown)
{
    juce::Image image (juce::Image::RGB, 100, 20, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (128, 128, 128));
    lf.drawComboBox (g, 100, 20, buttonDown, 80, 0, 20, 20, box);
    return image;
}

int grey (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getGreen(); }
} // namespace

TEST_F (LookAndFeelTest, ColoursOfBoxesAndEditors)
{
    struct Case
    {
        int id;
        juce::uint32 argb;
    };
    const Case cases[] = {
        { juce::ComboBox::backgroundColourId, 0x00ffffff },
        { juce::ComboBox::outlineColourId, 0xff000000 },
        { juce::ListBox::backgroundColourId, 0x00ffffff },
        { juce::ListBox::outlineColourId, 0xff000000 },
        { juce::TextEditor::backgroundColourId, 0xff5d5d5d },
        { juce::TextEditor::outlineColourId, 0xff000000 },
    };
    for (const auto& k : cases)
        EXPECT_EQ (lookAndFeel.findColour (k.id).getARGB(), k.argb) << std::hex << k.id;

    juce::TextEditor editor;
    editor.setLookAndFeel (&lookAndFeel);
    editor.setBounds (0, 0, 60, 24);
    const auto shot = editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_EQ (shot.getPixelAt (30, 12).getARGB(), 0xff5d5d5du);
    EXPECT_EQ (shot.getPixelAt (0, 12).getARGB(), 0xff000000u);
    editor.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, FileBrowserBoxesTakeThePluginColours)
{
    // JUCE's file browser recolours its own path box and file-name box.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    juce::WildcardFileFilter filter ("*.none", "*", "");
    juce::FileBrowserComponent browser (69, folder, &filter, nullptr);
    browser.setLookAndFeel (&lookAndFeel);

    int boxes = 0, editors = 0;
    for (auto* child : browser.getChildren())
    {
        if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
        {
            ++boxes;
            EXPECT_EQ (combo->findColour (juce::ComboBox::backgroundColourId).getARGB(), 0x00ffffffu);
        }
        if (auto* text = dynamic_cast<juce::TextEditor*> (child))
        {
            ++editors;
            EXPECT_EQ (text->findColour (juce::TextEditor::backgroundColourId).getARGB(), 0xff5d5d5du);
        }
    }
    EXPECT_EQ (boxes, 1);
    EXPECT_EQ (editors, 1);
    browser.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, TextButtonIsATranslucentFillInABlackFrame)
{
    struct Case
    {
        juce::Button::ButtonState state;
        juce::Colour buttonColour;
        int alpha;
    };
    const Case cases[] = {
        { juce::Button::buttonNormal, juce::Colour (0xffbbbbff), 51 },
        { juce::Button::buttonOver, juce::Colour (0xffbbbbff), 102 },
        { juce::Button::buttonDown, juce::Colour (0xffbbbbff), 102 },
        { juce::Button::buttonNormal, juce::Colours::red, 51 }, // the button's colour is ignored
    };
    for (const auto& k : cases)
    {
        juce::TextButton button; // no text, so only the background shows
        button.setLookAndFeel (&lookAndFeel);
        button.setColour (juce::TextButton::buttonColourId, k.buttonColour);
        button.setBounds (0, 0, 40, 20);
        button.setState (k.state);
        const auto shot = button.createComponentSnapshot (button.getLocalBounds());
        const auto fill = shot.getPixelAt (20, 10);
        EXPECT_NEAR (fill.getAlpha(), k.alpha, 1) << (int) k.state;
        EXPECT_EQ (fill.getRed(), 255);
        EXPECT_EQ (fill.getBlue(), 255);
        EXPECT_EQ (shot.getPixelAt (0, 10).getARGB(), 0xff000000u);
        EXPECT_EQ (shot.getPixelAt (39, 19).getARGB(), 0xff000000u);
        EXPECT_NEAR (shot.getPixelAt (1, 1).getAlpha(), k.alpha, 1);
        button.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, ComboArrowsHaveTheirApexesAndBases)
{
    juce::ComboBox box;
    box.setLookAndFeel (&lookAndFeel);
    const auto image = drawCombo (lookAndFeel, box, false);

    // Grey 128 under white at 0.2 is 153; the default arrow colour (black at
    // 0.6) over that is about 61.
    const int area = 153, arrow = 61;
    struct Probe
    {
        int x, y;
        int expected;
    };
    const Probe probes[] = {
        { 90, 4, area }, { 90, 7, arrow }, { 90, 8, arrow }, // upper apex at y 5, base at y 9
        { 85, 8, area },
        { 87, 8, arrow },
        { 92, 8, arrow },
        { 94, 8, area }, // base from x 86 to 94
        { 90, 9, area },
        { 90, 10, area }, // gap between the arrows
        { 90, 11, arrow },
        { 87, 11, arrow },
        { 92, 11, arrow },
        { 90, 13, arrow }, // lower base at y 11
        { 90, 15, area }, // lower apex at y 15
        { 80, 10, 0 },
        { 99, 10, 0 }, // black frame of the arrow button
        { 0, 10, 0 },
        { 40, 0, 0 },
        { 40, 1, 128 }, // 1-pixel outline, box transparent
    };
    for (const auto& p : probes)
        EXPECT_NEAR (grey (image, p.x, p.y), p.expected, 2) << p.x << "," << p.y;

    // The apexes: rows 4 and 15 stay clear, rows 5 and 14 are partly covered.
    EXPECT_LT (grey (image, 90, 5), area - 5);
    EXPECT_LT (grey (image, 90, 14), area - 5);

    // Pressed: the arrow area is brighter (white at 0.4 over 128 gives 179).
    EXPECT_NEAR (grey (drawCombo (lookAndFeel, box, true), 82, 3), 179, 2);

    // Disabled: no arrows, still the 1-pixel black outline.
    box.setEnabled (false);
    const auto disabled = drawCombo (lookAndFeel, box, false);
    EXPECT_NEAR (grey (disabled, 90, 8), area, 2);
    EXPECT_NEAR (grey (disabled, 90, 12), area, 2);
    EXPECT_EQ (grey (disabled, 0, 10), 0);
    EXPECT_EQ (grey (disabled, 1, 10), 128);
    box.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ComboBoxSnapshotIsTransparentWithOutlineAndArrows)
{
    juce::ComboBox box;
    box.setLookAndFeel (&lookAndFeel);
    box.setBounds (0, 0, 100, 20); // JUCE puts the arrow button at (84, 0, 16, 20)
    const auto shot = box.createComponentSnapshot (box.getLocalBounds());
    EXPECT_EQ (shot.getPixelAt (0, 10).getARGB(), 0xff000000u);
    EXPECT_EQ (shot.getPixelAt (50, 0).getARGB(), 0xff000000u);
    EXPECT_EQ (shot.getPixelAt (50, 10).getAlpha(), 0) << "the picture behind shows through";
    EXPECT_EQ (shot.getPixelAt (84, 10).getARGB(), 0xff000000u);
    EXPECT_NEAR (shot.getPixelAt (88, 2).getAlpha(), 51, 1) << "arrow area";
    EXPECT_GT (shot.getPixelAt (92, 7).getAlpha(), 150) << "upper arrow";
    EXPECT_GT (shot.getPixelAt (92, 12).getAlpha(), 150) << "lower arrow";
    EXPECT_NEAR (shot.getPixelAt (92, 16).getAlpha(), 51, 1) << "below the lower apex";
    box.setLookAndFeel (nullptr);
}
