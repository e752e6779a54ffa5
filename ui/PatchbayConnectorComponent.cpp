/*
 * Implements a cable view that leaves pin positions, path shapes and drawing to its patch bay.
 * updateBounds sizes the component around both ends. resized then rebuilds the drawn path and the
 * hit outline in local coordinates and records the ends, which updateIfEndsMoved compares against.
 * The mouse handlers run on the lifted flag: the first real drag removes the connection and starts
 * a patch-bay cable drag with one end freed, and later drags and the release go to the patch bay.
 */
#include "PatchbayConnectorComponent.h"

#include "PatchBay.h"

#include <cmath>

namespace RnLib
{
PatchbayConnectorComponent::PatchbayConnectorComponent (juce::Colour colour_, PatchBay* patchBay_)
    : colour (colour_), patchBay (patchBay_)
{
    setAlwaysOnTop (true);
}

PatchbayConnectorComponent::~PatchbayConnectorComponent() = default;

void PatchbayConnectorComponent::setColour (juce::Colour newColour)
{
    if (newColour != colour)
    {
        colour = newColour;
        repaint();
    }
}

bool PatchbayConnectorComponent::setSource (int layer, int index)
{
    if (layer == sourceLayer && index == sourceIndex)
        return false;
    sourceLayer = layer;
    sourceIndex = index;
    return true;
}

bool PatchbayConnectorComponent::setDestination (int layer, int index)
{
    if (layer == destinationLayer && index == destinationIndex)
        return false;
    destinationLayer = layer;
    destinationIndex = index;
    return true;
}

void PatchbayConnectorComponent::setStoredStart (float x, float y)
{
    startX = x;
    startY = y;
}

void PatchbayConnectorComponent::setStoredEnd (float x, float y)
{
    endX = x;
    endY = y;
}

PatchBay* PatchbayConnectorComponent::getPatchBay() const
{
    // Null once the patch bay component is deleted, or when the referenced component is not a
    // PatchBay; every caller here checks for null.
    return dynamic_cast<PatchBay*> (patchBay.get());
}

void PatchbayConnectorComponent::getEndPoints (float& x1, float& y1, float& x2, float& y2) const
{
    x1 = startX;
    y1 = startY;
    x2 = endX;
    y2 = endY;
    auto* bay = getPatchBay();
    if (bay == nullptr)
        return;

    // The source is looked up only among side-0 pins and the destination only among side-1 pins;
    // an end with no matching pin keeps its stored point.
    if (auto* pin = bay->findPin (sourceLayer, sourceIndex, 0))
    {
        const auto p = bay->getPinPosition (pin, bay);
        x1 = (float) p.x;
        y1 = (float) p.y;
    }
    if (auto* pin = bay->findPin (destinationLayer, destinationIndex, 1))
    {
        const auto p = bay->getPinPosition (pin, bay);
        x2 = (float) p.x;
        y2 = (float) p.y;
    }
}

void PatchbayConnectorComponent::updateIfEndsMoved()
{
    float x1, y1, x2, y2;
    getEndPoints (x1, y1, x2, y2);
    // The stored points hold the ends of the last layout, so any difference means a pin or a free
    // end has moved since.
    if (x1 != startX || y1 != startY || x2 != endX || y2 != endY)
        updateBounds();
}

void PatchbayConnectorComponent::updateBounds()
{
    float x1, y1, x2, y2;
    getEndPoints (x1, y1, x2, y2);
    auto* bay = getPatchBay();
    const int thickness = bay != nullptr ? bay->getConnectionThickness() : 2;
    const int half = thickness / 2;

    // Example: ends (10,40) and (50,20) with thickness 4 give half 2 and a box at (8,18) sized 44
    // by 24, leaving room for the stroke on every side.
    const juce::Rectangle<int> box ((int) std::min (x1, x2) - half, (int) std::min (y1, y2) - half,
                                    (int) std::abs (x1 - x2) + thickness,
                                    (int) std::abs (y1 - y2) + thickness);

    // The paths live in this component's own coordinates, so a box that only
    // moves needs a new layout as much as one that changes size; setBounds
    // lays out only for the latter.
    if (box.getWidth() == getWidth() && box.getHeight() == getHeight())
    {
        if (box.getPosition() != getPosition())
            setBounds (box);
        resized();
    }
    else
    {
        setBounds (box);
    }
    repaint();
}

void PatchbayConnectorComponent::getDistancesToEnds (int x, int y, double& toStart, double& toEnd) const
{
    float x1, y1, x2, y2;
    getEndPoints (x1, y1, x2, y2);
    const float ox = (float) getX(), oy = (float) getY();
    // End points are in patch-bay pixels; subtracting this component's position puts them in the
    // same local coordinates as x and y.
    const float dx1 = (float) x - (x1 - ox), dy1 = (float) y - (y1 - oy);
    const float dx2 = (float) x - (x2 - ox), dy2 = (float) y - (y2 - oy);
    toStart = (double) std::sqrt (dx1 * dx1 + dy1 * dy1);
    toEnd = (double) std::sqrt (dx2 * dx2 + dy2 * dy2);
}

void PatchbayConnectorComponent::mouseDown (const juce::MouseEvent&)
{
    lifted = false;
}

void PatchbayConnectorComponent::mouseDrag (const juce::MouseEvent& e)
{
    auto* bay = getPatchBay();
    if (lifted)
    {
        if (bay != nullptr)
            bay->dragCable (e);
        return;
    }

    // A press that has not yet moved far enough to count as a drag leaves the
    // cable where it is.
    if (e.mouseWasClicked())
        return;

    // Set before the null check, so with the patch bay gone the rest of the gesture does nothing
    // instead of trying to lift again on every drag.
    lifted = true;
    if (bay == nullptr)
        return;

    double toStart = 0.0, toEnd = 0.0;
    getDistancesToEnds (e.x, e.y, toStart, toEnd);
    // The ends are copied before removeConnection, so beginCableDrag gets the values from before
    // the removal.
    const int sl = sourceLayer, si = sourceIndex, dl = destinationLayer, di = destinationIndex;

    bay->removeConnection (sl, si, dl, di, true);
    // The end nearer the mouse is freed by passing layer 0, and its index is still passed: toStart
    // 3 and toEnd 40 call beginCableDrag (0, si, dl, di). A tie frees the destination.
    if (toEnd > toStart)
        bay->beginCableDrag (0, si, dl, di, e);
    else
        bay->beginCableDrag (sl, si, 0, di, e);
}

void PatchbayConnectorComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! lifted)
        return;
    lifted = false;
    // The patch bay retires this connector at the drop: nothing here may touch
    // it afterwards.
    if (auto* bay = getPatchBay())
        bay->endCableDrag (e);
}

bool PatchbayConnectorComponent::hitTest (int x, int y)
{
    if (! hitOutline.contains ((float) x, (float) y, 1.0f))
        return false;

    auto* bay = getPatchBay();
    // With a pin size of 12 the radius is 6, so clicks within 6 pixels of either end fall through.
    const double radius = bay != nullptr ? bay->getPinSize() * 0.5 : 2.5;
    double toStart = 0.0, toEnd = 0.0;
    getDistancesToEnds (x, y, toStart, toEnd);
    // Near its ends the cable lets the mouse through to the pin below, so a
    // new cable can start from a pin that already has one.
    return toStart > radius && toEnd > radius;
}

void PatchbayConnectorComponent::paint (juce::Graphics& g)
{
    if (auto* bay = getPatchBay())
        bay->drawConnection (g, drawnPath, this);
}

void PatchbayConnectorComponent::resized()
{
    float x1, y1, x2, y2;
    getEndPoints (x1, y1, x2, y2);
    startX = x1;
    startY = y1;
    endX = x2;
    endY = y2;

    // Both paths are cleared first, so without a patch bay they stay empty and hitTest misses
    // everywhere.
    const float ox = (float) getX(), oy = (float) getY();
    drawnPath.clear();
    hitOutline.clear();
    if (auto* bay = getPatchBay())
        bay->createConnectionPath (drawnPath, hitOutline, x1 - ox, y1 - oy, x2 - ox, y2 - oy);
}
} // namespace RnLib
