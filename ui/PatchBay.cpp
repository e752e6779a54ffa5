/*
 * Keeps the connections as an owned list and shows them through connector children matched by
 * their four values. A press on a pin starts a cable whose free end has layer 0, and dragCable
 * moves that end, snapping it onto allowed pins. endCableDrag retires the dragged connector and
 * may append a connection. Changes to the connections, a resize or a retirement trigger an
 * asynchronous update, which deletes the retired connector and brings the connectors in line with
 * the list.
 */
#include "PatchBay.h"

#include <cmath>

namespace RnLib
{
PatchBay::PatchBay() = default;

PatchBay::~PatchBay()
{
    cancelPendingUpdate();
    // Walks the children from the end because each deleted connector leaves the child list; the
    // dragged connector is one of them, so its pointer is only cleared afterwards.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* connector = dynamic_cast<PatchbayConnectorComponent*> (getChildComponent (i)))
            delete connector; // removes itself from this patch bay
    dragConnector = nullptr;
    // The retired connector is no longer a child, so it is deleted here.
    retiredConnector.reset();
    connections.clear();
    pins.clear();
}

void PatchBay::addPin (PatchBayPin* pin)
{
    if (pin == nullptr)
        return;
    // Layer 0 marks a cable's free end, so no pin may have it.
    if (pin->layer == 0)
    {
        delete pin;
        return;
    }
    pins.add (pin);
    repaint();
}

void PatchBay::clearPins()
{
    pins.clear();
}

void PatchBay::clearAll()
{
    connections.clear();
    pins.clear();
    // The update deletes the connectors now left without a connection, sparing the dragged one.
    triggerAsyncUpdate();
    repaint();
}

void PatchBay::addConnection (PatchBayConnection* connection, bool sendChange)
{
    if (connection == nullptr)
        return;
    connections.add (connection);
    triggerAsyncUpdate();
    if (sendChange)
        reportUserChange();
}

void PatchBay::removeConnection (int sl, int si, int dl, int di, bool sendChange)
{
    // Walks backwards so a removal does not skip the next entry; duplicates go too.
    for (int i = connections.size(); --i >= 0;)
        if (connections.getUnchecked (i)->isSameAs (sl, si, dl, di))
            connections.remove (i);
    triggerAsyncUpdate();
    if (sendChange)
        reportUserChange();
}

void PatchBay::reportUserChange()
{
    // The change message is posted before the report below, so the report
    // arrives only after the listeners have read the user's connections.
    userChangeUnreported = true;
    const auto change = ++userChangeCount;
    sendChangeMessage();
    juce::Component::SafePointer<PatchBay> self (this);
    // The SafePointer makes the callback do nothing once the patch bay is gone. Example: after two
    // changes the count is 2, so the first callback, carrying 1, leaves the flag set and only the
    // second clears it.
    juce::MessageManager::callAsync ([self, change] {
        if (self != nullptr && self->userChangeCount == change)
            self->userChangeUnreported = false;
    });
}

bool PatchBay::hasConnection (int sl, int si, int dl, int di) const
{
    for (auto* c : connections)
        if (c->isSameAs (sl, si, dl, di))
            return true;
    return false;
}

void PatchBay::clearSelection()
{
    for (auto* c : connections)
        c->selected = false;
}

PatchBayPin* PatchBay::getPinAt (int x, int y) const
{
    for (auto* pin : pins)
        if (getPinBounds (pin, this).contains (x, y))
            return pin;
    return nullptr;
}

PatchBayPin* PatchBay::findPin (int layer, int index, int side) const
{
    for (auto* pin : pins)
        if (pin->layer == layer && pin->index == index && pin->side == side)
            return pin;
    return nullptr;
}

juce::Point<int> PatchBay::relativeToPixel (const PatchBay* patchBay, double relativeX, double relativeY,
                                            const juce::Component* component)
{
    // Example: pin size 14 and width 300 give x = 14 + 0.5 * 272 = 150 for relativeX 0.5, and 14
    // and 286 for 0 and 1. The cast truncates, and a null patch bay gives no margin.
    const int s = patchBay != nullptr ? patchBay->getPinSize() : 0;
    const int w = component != nullptr ? component->getWidth() : 0;
    const int h = component != nullptr ? component->getHeight() : 0;
    return { (int) (s + relativeX * (double) (w - 2 * s)), (int) (s + relativeY * (double) (h - 2 * s)) };
}

juce::Point<int> PatchBay::getPinPosition (const PatchBayPin* pin, const juce::Component* component) const
{
    // A pin may name another patch bay as owner, whose pin size then sets the margins; the pin
    // must not be null.
    const PatchBay* owner = pin->owner != nullptr ? pin->owner : this;
    return relativeToPixel (owner, pin->relativeX, pin->relativeY, component);
}

juce::Rectangle<int> PatchBay::getPinBounds (const PatchBayPin* pin, const juce::Component* component) const
{
    const PatchBay* owner = pin->owner != nullptr ? pin->owner : this;
    const int s = owner->getPinSize();
    const auto p = getPinPosition (pin, component);
    // Example: size 14 around centre (150, 50) gives the square at (143, 43), 14 pixels each way.
    return { p.x - s / 2, p.y - s / 2, s, s };
}

void PatchBay::setConnectionColour (juce::Colour colour)
{
    connectionColour = colour;
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* connector = dynamic_cast<PatchbayConnectorComponent*> (getChildComponent (i)))
            connector->setColour (colour);
}

PatchbayConnectorComponent* PatchBay::findConnectorComponent (const PatchBayConnection& c) const
{
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* connector = dynamic_cast<PatchbayConnectorComponent*> (getChildComponent (i)))
            if (c.isSameAs (connector->getSourceLayer(), connector->getSourceIndex(),
                            connector->getDestinationLayer(), connector->getDestinationIndex()))
                return connector;
    return nullptr;
}

void PatchBay::updateConnectorComponents()
{
    // Duplicate connections find the same connector and share one cable; an existing connector
    // only follows its pins, a missing one is made and given both ends.
    for (auto* c : connections)
    {
        if (auto* connector = findConnectorComponent (*c))
        {
            connector->updateIfEndsMoved();
            continue;
        }
        auto* connector = new PatchbayConnectorComponent (connectionColour, this);
        addAndMakeVisible (connector);
        if (connector->setSource (c->sourceLayer, c->sourceIndex))
            connector->updateIfEndsMoved();
        if (connector->setDestination (c->destinationLayer, c->destinationIndex))
            connector->updateIfEndsMoved();
    }

    // Collected first and deleted after the scan so the child list does not change while it is
    // walked; the dragged connector has no connection yet and is kept.
    juce::Array<PatchbayConnectorComponent*> orphans;
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* connector = dynamic_cast<PatchbayConnectorComponent*> (getChildComponent (i)))
            if (connector != dragConnector
                && ! hasConnection (connector->getSourceLayer(), connector->getSourceIndex(),
                                    connector->getDestinationLayer(), connector->getDestinationIndex()))
                orphans.add (connector);
    for (auto* connector : orphans)
        delete connector;
}

void PatchBay::handleAsyncUpdate()
{
    retiredConnector.reset();
    updateConnectorComponents();
}

void PatchBay::retire (PatchbayConnectorComponent* connector)
{
    // Taken out of the children so the connector scans and the destructor no longer see it;
    // resetting the holder deletes any connector retired before.
    removeChildComponent (connector);
    connector->setVisible (false);
    retiredConnector.reset (connector);
    triggerAsyncUpdate();
}

void PatchBay::beginCableDrag (int sl, int si, int dl, int di, const juce::MouseEvent& e)
{
    // A press forwarded from one of this patch bay's connectors reuses that connector as the
    // dragged cable; a press from anywhere else starts a new one.
    auto* grabbed = dynamic_cast<PatchbayConnectorComponent*> (e.originalComponent);
    if (grabbed != nullptr && grabbed->getParentComponent() != this)
        grabbed = nullptr;

    if (dragConnector != nullptr && dragConnector != grabbed)
        retire (dragConnector);
    dragConnector = grabbed != nullptr ? grabbed : new PatchbayConnectorComponent (connectionColour, this);

    if (dragConnector->setSource (sl, si))
        dragConnector->updateIfEndsMoved();
    if (dragConnector->setDestination (dl, di))
        dragConnector->updateIfEndsMoved();

    addAndMakeVisible (dragConnector);
    // Raised above the other cables without taking keyboard focus, then placed under the mouse at
    // once.
    dragConnector->toFront (false);
    dragCable (e);
}

void PatchBay::dragCable (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);
    if (dragConnector == nullptr)
        return;
    dragConnector->setTooltip ({});

    auto pos = e.getPosition();
    if (auto* pin = getPinAt (pos.x, pos.y))
    {
        int sl = dragConnector->getSourceLayer(), si = dragConnector->getSourceIndex();
        int dl = dragConnector->getDestinationLayer(), di = dragConnector->getDestinationIndex();
        // Example: a cable from a start pin has dl 0, so hovering over an end pin fills dl and di
        // from it, and the free end snaps to that pin's centre when the pair is allowed.
        if (sl == 0 && pin->side == 0)
        {
            sl = pin->layer;
            si = pin->index;
        }
        else if (dl == 0 && pin->side == 1)
        {
            dl = pin->layer;
            di = pin->index;
        }
        if (isConnectionAllowed (sl, si, dl, di))
            pos = getPinPosition (pin, this);
    }

    if (dragConnector->getSourceLayer() == 0)
        dragConnector->setStoredStart ((float) pos.x, (float) pos.y);
    else
        dragConnector->setStoredEnd ((float) pos.x, (float) pos.y);
    dragConnector->updateBounds();
}

void PatchBay::endCableDrag (const juce::MouseEvent& event)
{
    if (dragConnector == nullptr)
        return;
    dragConnector->setTooltip ({});
    const auto e = event.getEventRelativeTo (this);

    // Read before retiring, since the dragged connector leaves the patch bay in every outcome.
    int sl = dragConnector->getSourceLayer(), si = dragConnector->getSourceIndex();
    int dl = dragConnector->getDestinationLayer(), di = dragConnector->getDestinationIndex();
    retire (dragConnector);
    dragConnector = nullptr;

    const auto pos = e.getPosition();
    auto* pin = getPinAt (pos.x, pos.y);
    if (pin == nullptr)
        return;

    // A free start may land only on a start pin (side 0) and a free end only on an end pin (side
    // 1); any other drop discards the cable.
    if (sl == 0)
    {
        if (pin->side == 1)
            return;
        sl = pin->layer;
        si = pin->index;
    }
    if (dl == 0)
    {
        if (pin->side == 0)
            return;
        dl = pin->layer;
        di = pin->index;
    }

    if (isConnectionAllowed (sl, si, dl, di))
        addConnection (new PatchBayConnection (sl, si, dl, di), true);
}

void PatchBay::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    auto* pin = getPinAt (pos.x, pos.y);
    if (pin == nullptr)
        return;
    // A start pin fixes the source and leaves the destination free, and an end pin does the
    // reverse; the free end copies the pin's index.
    if (pin->side == 0)
        beginCableDrag (pin->layer, pin->index, 0, pin->index, e);
    else
        beginCableDrag (0, pin->index, pin->layer, pin->index, e);
}

void PatchBay::mouseDrag (const juce::MouseEvent& e)
{
    dragCable (e);
}

void PatchBay::mouseUp (const juce::MouseEvent& e)
{
    endCableDrag (e);
}

void PatchBay::paint (juce::Graphics& g)
{
    const int s = getPinSize();
    for (auto* pin : pins)
    {
        const auto b = getPinBounds (pin, this);
        g.setFont (juce::Font ((float) b.getHeight(), juce::Font::plain));
        int indent = 0;
        // drawPin gets a copy, so changes it makes to the rectangle do not move the label.
        auto drawn = b;
        drawPin (g, drawn, pin, indent);

        // Side 0 centres the label in the square. Sides 1 and 2 put it in a box four pins wide
        // less two pixels, left or right of the square, pushed out by drawPin's indent; size 14
        // gives 54 pixels.
        switch (pin->textSide)
        {
            case 0:
                g.drawFittedText (pin->name, b.getX() + 1, b.getY(), b.getWidth() - 2, b.getHeight(),
                                  juce::Justification::centred, 1, 0.7f);
                break;
            case 1:
                g.drawFittedText (pin->name, b.getX() - 4 * s - indent, b.getY(), 4 * s - 2, b.getHeight(),
                                  juce::Justification::right, 1, 0.7f);
                break;
            case 2:
                g.drawFittedText (pin->name, b.getRight() + 2 + indent, b.getY(), 4 * s - 2, b.getHeight(),
                                  juce::Justification::left, 1, 0.7f);
                break;
            default:
                break;
        }
    }
}

void PatchBay::resized()
{
    triggerAsyncUpdate();
}

bool PatchBay::isConnectionAllowed (int, int, int, int) const
{
    return true;
}

int PatchBay::getPinSize() const
{
    return 14;
}

void PatchBay::drawPin (juce::Graphics& g, juce::Rectangle<int>& bounds, PatchBayPin*, int&)
{
    g.setColour (juce::Colours::white);
    g.fillRect (bounds);
    g.setColour (juce::Colours::black);
    g.drawRect (bounds, 1);
    g.setFont (juce::Font ((float) bounds.getHeight(), juce::Font::plain));
}

void PatchBay::createConnectionPath (juce::Path& drawnPath, juce::Path& hitOutline, float x1, float y1, float x2,
                                     float y2)
{
    const float dx = x2 - x1;
    juce::Path curve;
    curve.startNewSubPath (x1, y1);
    // The control points sit a third and two thirds along horizontally, at the start's and the
    // end's height, so the cable leaves and enters level.
    curve.cubicTo (x1 + 0.33f * dx, y1, x1 + 0.66f * dx, y2, x2, y2);

    // The 8-pixel hit outline is wider than the 2.5-pixel drawn stroke, so a cable takes clicks
    // beyond what is drawn.
    juce::PathStrokeType (8.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (hitOutline, curve, juce::AffineTransform(), 1.0f);
    juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (drawnPath, curve, juce::AffineTransform(), 1.0f);

    // An arrowhead halfway along, pointing from the start to the end.
    juce::Path arrow;
    arrow.addTriangle (-4.0f, 5.0f, -4.0f, -5.0f, 4.0f, 0.0f);
    // π/2 minus atan2(dx, dy) turns the tip at (4, 0) toward the end. Example: a level cable to
    // the right gives atan2(dx, 0) = π/2 and angle 0, so the tip points right; a cable straight
    // down gives π/2 and a tip pointing down.
    const float angle = 1.5707964f - (float) std::atan2 ((double) (x2 - x1), (double) (y2 - y1));
    arrow.applyTransform (juce::AffineTransform::rotation (angle).translated ((x1 + x2) * 0.5f, (y1 + y2) * 0.5f));
    drawnPath.addPath (arrow);
    // Non-zero winding fills the arrow and the overlapping stroke as one shape.
    drawnPath.setUsingNonZeroWinding (true);
}

void PatchBay::drawConnection (juce::Graphics& g, const juce::Path& drawnPath, PatchbayConnectorComponent*)
{
    // A 2-pixel outline in a contrasting colour is stroked first and the cable filled over it,
    // giving the cable an edge.
    g.setColour (connectionColour.contrasting (0.7f));
    g.strokePath (drawnPath, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (connectionColour);
    g.fillPath (drawnPath);
}

int PatchBay::getConnectionThickness() const
{
    // Matches the width of the hit outline, so the margin of 4 pixels per side covers it.
    return 8;
}
} // namespace RnLib
