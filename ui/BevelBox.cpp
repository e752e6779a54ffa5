/*
 * Picks the frame's two colours, grows the caller's rectangle outward by the thickness unless
 * inside is true, and draws the frame with JUCE's LookAndFeel_V2::drawBevel.
 */
#include "BevelBox.h"

void drawBevelBox (juce::Graphics& g, juce::Rectangle<int>& area, int thickness, bool raised, bool inside,
                   bool sharpEdgeOnOutside, bool sameColours)
{
    auto topLeft = juce::Colours::white.withAlpha (0.4f);
    auto bottomRight = juce::Colours::black.withAlpha (0.4f);
    // Swapping puts the dark colour at the top left, so the frame looks sunken.
    if (! raised)
        std::swap (topLeft, bottomRight);
    if (sameColours)
        bottomRight = topLeft;

    if (! inside)
    {
        // Area (10, 10, 100, 50) with thickness 3 becomes (7, 7, 106, 56); a width of -10 grows
        // only to -4 and becomes 0.
        const int w = area.getWidth() + 2 * thickness, h = area.getHeight() + 2 * thickness;
        area.setBounds (area.getX() - thickness, area.getY() - thickness, w < 1 ? 0 : w, h < 1 ? 0 : h);
    }

    juce::LookAndFeel_V2::drawBevel (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), thickness,
                                     topLeft, bottomRight, true, sharpEdgeOnOutside);
}
