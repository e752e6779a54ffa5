#pragma once

#include <JuceHeader.h>

// Draws the background of a floating panel of the given size: a rounded
// rectangle filled with fillColour and outlined in grey (1 pixel), both set
// half a pixel in so the outline lies on whole pixels.
void drawPanelFrame (juce::Graphics& g, int width, int height, juce::Colour fillColour, float cornerSize);
