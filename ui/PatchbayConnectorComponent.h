#pragma once

#include <JuceHeader.h>

namespace RnLib
{
class PatchBay;

// The view of one cable of a patch bay. It draws the cable through its patch
// bay's drawing operations and lets the user pull the cable off its pins:
// grabbed away from its ends and moved, the cable's connection is removed and
// the end nearer the mouse comes free for a new drop.
class PatchbayConnectorComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    // A cable without ends (all layers and indices 0) in the given colour.
    // The caller adds it as a child of the patch bay; it stays on top.
    PatchbayConnectorComponent (juce::Colour colour, PatchBay* patchBay);
    ~PatchbayConnectorComponent() override;

    // Stores a new colour and repaints when it differs.
    void setColour (juce::Colour newColour);
    juce::Colour getColour() const { return colour; }

    // Sets where the cable starts (layer 0: the start is free). Returns true
    // when layer or index changed.
    bool setSource (int layer, int index);
    // Sets where the cable ends (layer 0: the end is free). Returns true when
    // layer or index changed.
    bool setDestination (int layer, int index);

    int getSourceLayer() const { return sourceLayer; }
    int getSourceIndex() const { return sourceIndex; }
    int getDestinationLayer() const { return destinationLayer; }
    int getDestinationIndex() const { return destinationIndex; }

    // Sets the stored point of the start or the end, in patch-bay pixels.
    // Used for a free end that follows the mouse.
    void setStoredStart (float x, float y);
    void setStoredEnd (float x, float y);

    // The two end points in patch-bay pixels: the pins' positions where the
    // pins exist, the stored points otherwise.
    void getEndPoints (float& x1, float& y1, float& x2, float& y2) const;

    // Lays the cable out again when either end has moved since the last layout.
    void updateIfEndsMoved();

    // Takes the bounds of the cable's end points plus the patch bay's cable
    // thickness, and lays the cable out again.
    void updateBounds();

    // Distances from (x, y) in this component's coordinates to the start and
    // to the end of the cable.
    void getDistancesToEnds (int x, int y, double& toStart, double& toEnd) const;

    // The patch bay this cable belongs to, or null once it is gone.
    PatchBay* getPatchBay() const;

    // True once the current mouse gesture has pulled the cable off its pins.
    bool isLifted() const { return lifted; }

    const juce::Path& getDrawnPath() const { return drawnPath; }
    const juce::Path& getHitOutline() const { return hitOutline; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int sourceLayer = 0;
    int destinationLayer = 0;
    int sourceIndex = 0;
    int destinationIndex = 0;
    juce::Colour colour;
    float startX = 0.0f, startY = 0.0f, endX = 0.0f, endY = 0.0f;
    juce::Path drawnPath;
    juce::Path hitOutline;
    bool lifted = false;
    juce::WeakReference<juce::Component> patchBay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchbayConnectorComponent)
};
} // namespace RnLib
