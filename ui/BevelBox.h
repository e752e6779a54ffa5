#pragma once

#include <JuceHeader.h>

// Draws a bevelled frame of the given thickness: light at the top left and
// dark at the bottom right when raised, the other way round (sunken) when not;
// sameColours uses the top-left colour on all sides. Unless inside is true,
// the area is first grown by the thickness on every side (in the caller's
// rectangle), so the frame lies around it; a size below 1 becomes 0.
void drawBevelBox (juce::Graphics& g, juce::Rectangle<int>& area, int thickness, bool raised, bool inside,
                   bool sharpEdgeOnOutside, bool sameColours);
