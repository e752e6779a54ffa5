/*
 * Sets the plug-in's colour scheme once in the constructor and overrides two drawing routines of
 * the classic look. Buttons and combo-box arrow areas then share one flat style: a black frame
 * around white at low alpha.
 */
#include "PmLookAndFeel.h"

PmLookAndFeel::PmLookAndFeel()
{
    // 0x00ffffff is white with zero alpha, so the boxes that use it let the pictures behind them
    // show through.
    const juce::Colour transparentWhite (0x00ffffff);
    setColour (juce::ComboBox::backgroundColourId, transparentWhite);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
    setColour (juce::ListBox::backgroundColourId, transparentWhite);
    setColour (juce::ListBox::outlineColourId, juce::Colours::black);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (93, 93, 93));
    setColour (juce::TextEditor::outlineColourId, juce::Colours::black);

    // The file browser copies these onto its own path box and file-name box,
    // replacing the combo-box and text-editor colours above; keep them alike.
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, transparentWhite);
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, juce::Colour (93, 93, 93));
}

PmLookAndFeel::~PmLookAndFeel() = default;

void PmLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const int w = button.getWidth(), h = button.getHeight();
    g.setColour (juce::Colours::black);
    g.drawRect (0, 0, w, h, 1);
    g.setColour (juce::Colours::white.withAlpha (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown ? 0.4f : 0.2f));
    // The fill starts one pixel in and is two pixels smaller than the button, so it never covers
    // the frame; a 60 by 20 button is filled 58 by 18 from (1, 1).
    g.fillRect (1, 1, w - 2, h - 2);
}

void PmLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                  int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));

    // The focus ring borrows the text-button colour and is 2 pixels wide; a disabled box always
    // gets the plain 1-pixel outline, even while it has focus.
    if (box.isEnabled() && box.hasKeyboardFocus (false))
    {
        g.setColour (box.findColour (juce::TextButton::buttonColourId));
        g.drawRect (0, 0, width, height, 2);
    }
    else
    {
        g.setColour (box.findColour (juce::ComboBox::outlineColourId));
        g.drawRect (0, 0, width, height, 1);
    }

    g.setColour (juce::Colours::black);
    g.drawRect (buttonX, buttonY, buttonW, buttonH, 1);
    g.setColour (juce::Colours::white.withAlpha (isButtonDown ? 0.4f : 0.2f));
    g.fillRect (buttonX + 1, buttonY + 1, buttonW - 2, buttonH - 2);

    // A disabled box keeps its frame and translucent arrow area but shows no arrows.
    if (! box.isEnabled())
        return;

    const float bx = (float) buttonX, by = (float) buttonY, bw = (float) buttonW, bh = (float) buttonH;
    const float upperTip = 0.45f - 0.2f; // single precision on purpose: 0.24999999
    juce::Path arrows;
    // Both triangles use 30, 50 and 70 percent of the arrow area's width. The upper one points up
    // from 45 percent of the height, and the lower one points down from 55 to 75 percent. In a
    // 20-pixel area the two tips sit about 5 and 15 pixels down.
    arrows.addTriangle (bx + bw * 0.5f, by + bh * upperTip, bx + bw * 0.7f, by + bh * 0.45f, bx + bw * 0.3f,
                        by + bh * 0.45f);
    arrows.addTriangle (bx + bw * 0.5f, by + bh * 0.75f, bx + bw * 0.7f, by + bh * 0.55f, bx + bw * 0.3f,
                        by + bh * 0.55f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrows);
}
