#pragma once

#include <JuceHeader.h>

// The plug-in's look: JUCE's classic look (LookAndFeel_V2) with transparent
// combo and list boxes, grey text editors, and flat semi-transparent buttons
// and combo-box arrow areas that let the dark pictures behind show through.
// The processor owns one; the editor and all its children adopt it.
class PmLookAndFeel : public juce::LookAndFeel_V2
{
public:
    // Sets the plug-in's colours (combo boxes, list boxes, text editors and the
    // file browser's own path box and file-name box).
    PmLookAndFeel();
    ~PmLookAndFeel() override;

    // A black 1-pixel frame filled with white at alpha 0.2, or 0.4 while the
    // mouse is over the button or it is down. The button's colour is ignored.
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The box in its background colour with an outline (2 pixels in the text
    // button colour while it has the keyboard focus), a framed translucent
    // arrow area, and up and down arrows while the box is enabled.
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
};
