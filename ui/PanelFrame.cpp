/*
 * Fills and outlines one rounded rectangle inset by half a pixel, the shared background of
 * floating panels such as the error popup.
 */
#include "PanelFrame.h"

void drawPanelFrame (juce::Graphics& g, int width, int height, juce::Colour fillColour, float cornerSize)
{
    const float w = (float) width, h = (float) height;
    g.setColour (fillColour);
    g.fillRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, cornerSize);
    g.setColour (juce::Colours::grey);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, cornerSize, 1.0f);
}
