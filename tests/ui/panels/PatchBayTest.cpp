// Patch bay: pin geometry, cable gestures, connector views and change messages.
#include "MouseGesture.h"
#include "PatchBay.h"

#include <gtest/gtest.h>

using RnLib::PatchBay;
using RnLib::PatchbayConnectorComponent;
using RnLib::PatchBayPin;
using TestSupport::ChangeCounter;
using TestSupport::deliverMessages;
using TestSupport::MouseGesture;

namespace
{
struct Link
{
    int sl, si, dl, di;
    bool operator== (const Link& o) const { return sl == o.sl && si == o.si && dl == o.dl && di == o.di; }
};

std::ostream& operator<< (std::ostream& os, const Link& l)
{
    return os << "(" << l.sl << "," << l.si << " -> " << l.dl << "," << l.di << ")";
}

std::vector<Link> linksOf (const PatchBay& bay)
{
    std::vector<Link> links;
    for (int i = 0; i < bay.getNumConnections(); ++i)
    {
        auto* c = bay.getConnection (i);
        links.push_back ({ c->sourceLayer, c->sourceIndex, c->destinationLayer, c->destinationIndex });
    }
    return links;
}

std::vector<PatchbayConnectorComponent*> connectorsOf (const PatchBay& bay)
{
    std::vector<PatchbayConnectorComponent*> found;
    for (auto* child : bay.getChildren())
        if (auto* c = dynamic_cast<PatchbayConnectorComponent*> (child))
            found.push_back (c);
    return found;
}

// A 300 x 200 patch bay with the default pin size 14. Pin centres:
// start pins S0 (14, 14) and S1 (14, 186) in layer 1, end pins E0 (286, 14)
// and E1 (286, 186) in layer 2, end pin F0 (150, 100) in layer 3.
struct Bay
{
    const juce::Point<int> S0{ 14, 14 }, S1{ 14, 186 }, E0{ 286, 14 }, E1{ 286, 186 }, F0{ 150, 100 };

    explicit Bay (PatchBay& b) : bay (b)
    {
        bay.addPin (new PatchBayPin (0, 1, 0, { 0.0, 0.0 }, "S0", 1, &bay));
        bay.addPin (new PatchBayPin (1, 1, 0, { 0.0, 1.0 }, "S1", 1, &bay));
        bay.addPin (new PatchBayPin (0, 2, 1, { 1.0, 0.0 }, "E0", 2, &bay));
        bay.addPin (new PatchBayPin (1, 2, 1, { 1.0, 1.0 }, "E1", 2, &bay));
        bay.addPin (new PatchBayPin (0, 3, 1, { 0.5, 0.5 }, "F0", 0, &bay));
        bay.setBounds (0, 0, 300, 200);
        bay.setVisible (true);
        bay.addChangeListener (&changes);
    }
    PatchBay& bay;
    ChangeCounter changes;
};
} // namespace

TEST (PatchBayGeometry, PinPositionsBoundsAndOverlap)
{
    PatchBay bay;
    bay.setSize (200, 100);
    bay.addPin (new PatchBayPin (0, 1, 0, { 0.0, 0.0 }, "a", 0, &bay));
    bay.addPin (new PatchBayPin (1, 1, 0, { 1.0, 1.0 }, "b", 0, &bay));
    bay.addPin (new PatchBayPin (7, 2, 1, { 0.0, 0.0 }, "over a", 0, &bay));
    bay.addPin (new PatchBayPin (9, 0, 1, { 0.5, 0.5 }, "free end", 0, &bay));

    ASSERT_EQ (bay.getNumPins(), 3); // the layer-0 pin is never kept
    EXPECT_EQ (bay.getPinPosition (bay.getPin (0), &bay), juce::Point<int> (14, 14));
    EXPECT_EQ (bay.getPinBounds (bay.getPin (0), &bay), juce::Rectangle<int> (7, 7, 14, 14));
    EXPECT_EQ (bay.getPinPosition (bay.getPin (1), &bay), juce::Point<int> (186, 86));

    // Bounds include their left and top edge, not their right and bottom one;
    // where pins overlap the one added first takes the mouse.
    EXPECT_EQ (bay.getPinAt (7, 7), bay.getPin (0));
    EXPECT_EQ (bay.getPinAt (20, 20), bay.getPin (0));
    EXPECT_EQ (bay.getPinAt (21, 14), nullptr);
    EXPECT_EQ (bay.findPin (2, 7, 1), bay.getPin (2));
    EXPECT_EQ (bay.findPin (2, 7, 0), nullptr);
}

TEST (PatchBayGeometry, ConnectorBoundsAndLayoutFollowEndPoints)
{
    PatchBay bay;
    bay.setSize (200, 100);
    PatchbayConnectorComponent connector (juce::Colours::red, &bay);
    bay.addAndMakeVisible (connector);
    connector.setStoredStart (20.0f, 50.0f);
    connector.setStoredEnd (120.0f, 50.0f);
    connector.updateBounds();
    EXPECT_EQ (connector.getBounds(), juce::Rectangle<int> (16, 46, 108, 8));

    // A box that only moves must still be laid out again: here the start
    // passes from the left of the end to its right at an equal distance, and
    // the cable has to leave its start towards the left.
    connector.setStoredStart (14.0f, 14.0f);
    connector.setStoredEnd (24.0f, 60.0f);
    connector.updateBounds();
    const auto sizeBefore = connector.getBounds().getWidth();
    connector.setStoredEnd (4.0f, 60.0f);
    connector.updateBounds();
    ASSERT_EQ (connector.getBounds().getWidth(), sizeBefore);
    const auto startLocal = juce::Point<float> (14.0f, 14.0f) - connector.getPosition().toFloat();
    EXPECT_TRUE (connector.getHitOutline().contains (startLocal.x - 3.0f, startLocal.y, 1.0f));
    EXPECT_FALSE (connector.getHitOutline().contains (startLocal.x + 3.0f, startLocal.y, 1.0f));
}

TEST (PatchBayGeometry, CablesFollowTheirPinsAfterResizeAndPinRebuild)
{
    PatchBay bay;
    Bay b (bay);
    bay.addConnection (new PatchBayConnection (1, 0, 2, 1), false);
    deliverMessages();
    auto connectors = connectorsOf (bay);
    ASSERT_EQ (connectors.size(), 1u);
    EXPECT_EQ (connectors[0]->getBounds(), juce::Rectangle<int> (10, 10, 280, 180));

    bay.setSize (400, 300);
    deliverMessages();
    EXPECT_EQ (connectors[0]->getBounds(), juce::Rectangle<int> (10, 10, 380, 280));

    // Without pins the cable keeps its last layout; new pins of the same
    // layer and index take it back.
    bay.clearPins();
    bay.setSize (300, 200);
    deliverMessages();
    EXPECT_EQ (connectors[0]->getBounds(), juce::Rectangle<int> (10, 10, 380, 280));
    bay.addPin (new PatchBayPin (0, 1, 0, { 0.5, 0.0 }, "S0", 1, &bay));
    bay.addPin (new PatchBayPin (1, 2, 1, { 1.0, 1.0 }, "E1", 2, &bay));
    bay.resized();
    deliverMessages();
    EXPECT_EQ (connectors[0]->getBounds(), juce::Rectangle<int> (146, 10, 144, 180));
}

namespace
{
struct GestureCase
{
    const char* name;
    std::vector<Link> before;
    std::vector<juce::Point<int>> path; // press, drags, release at the last point
    std::vector<Link> after;
    int changeMessages;
};
} // namespace

TEST (PatchBayGestures, PressPathReleaseGiveConnectionsAndChangeMessages)
{
    const Link s0e0{ 1, 0, 2, 0 }, s0e1{ 1, 0, 2, 1 }, s1e1{ 1, 1, 2, 1 }, s1e0{ 1, 1, 2, 0 };
    const juce::Point<int> S0{ 14, 14 }, S1{ 14, 186 }, E0{ 286, 14 }, E1{ 286, 186 }, F0{ 150, 100 };
    // On the straight cable S0-E0 (y 14), (200, 14) is nearer its end and
    // (80, 14) nearer its start; (20, 14) lies within half a pin of S0.
    const std::vector<GestureCase> cases = {
        { "start to end", {}, { S0, { 150, 60 }, E0 }, { s0e0 }, 1 },
        { "end to start", {}, { E1, { 150, 150 }, S1 }, { s1e1 }, 1 },
        { "start to end of any layer", {}, { S0, F0 }, { { 1, 0, 3, 0 } }, 1 },
        { "start to start", {}, { S0, { 14, 100 }, S1 }, {}, 0 },
        { "end to end", {}, { E0, { 200, 100 }, F0 }, {}, 0 },
        { "start released on itself", {}, { S0, { 60, 60 }, { 15, 15 } }, {}, 0 },
        { "dropped off the pins", {}, { S0, { 150, 60 }, { 150, 40 } }, {}, 0 },
        { "press away from pins", {}, { { 150, 150 }, E0 }, {}, 0 },
        { "duplicate is added", { s0e0 }, { S0, { 150, 60 }, E0 }, { s0e0, s0e0 }, 1 },
        { "lift end, drop elsewhere", { s0e0 }, { { 200, 14 }, { 210, 30 }, E1 }, { s0e1 }, 2 },
        { "lift end, drop back", { s0e0 }, { { 200, 14 }, { 210, 30 }, E0 }, { s0e0 }, 2 },
        { "lift end, drop off the pins", { s0e0 }, { { 200, 14 }, { 210, 30 }, { 150, 150 } }, {}, 1 },
        { "lift end, drop on a start pin", { s0e0 }, { { 200, 14 }, { 210, 30 }, S1 }, {}, 1 },
        { "lift start, drop on another start", { s0e0 }, { { 80, 14 }, { 90, 30 }, S1 }, { s1e0 }, 2 },
        { "lifting a duplicate removes both", { s0e0, s0e0 }, { { 200, 14 }, { 210, 30 }, { 150, 150 } }, {}, 1 },
        { "grab near an end starts a new cable", { s0e0 }, { { 20, 14 }, { 100, 100 }, E1 }, { s0e0, s0e1 }, 1 },
        { "click on a cable", { s0e0 }, { { 150, 14 }, { 150, 14 } }, { s0e0 }, 0 },
        { "cable moved less than a drag", { s0e0 }, { { 150, 14 }, { 152, 15 } }, { s0e0 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PatchBay bay;
        Bay b (bay);
        for (const auto& l : c.before)
            bay.addConnection (new PatchBayConnection (l.sl, l.si, l.dl, l.di), false);
        deliverMessages();

        MouseGesture (bay).run (c.path);
        deliverMessages();

        EXPECT_EQ (linksOf (bay), c.after);
        EXPECT_EQ (b.changes.count, c.changeMessages);
        EXPECT_EQ (bay.getDragConnector(), nullptr);
        // One connector per distinct connection, nothing left of the drag.
        std::vector<Link> distinct;
        for (const auto& l : c.after)
            if (std::find (distinct.begin(), distinct.end(), l) == distinct.end())
                distinct.push_back (l);
        EXPECT_EQ (connectorsOf (bay).size(), distinct.size());
    }
}

TEST (PatchBayGestures, LiftedConnectorIsTheDraggedCableAndIsGoneAfterTheDrop)
{
    PatchBay bay;
    Bay b (bay);
    bay.addConnection (new PatchBayConnection (1, 0, 2, 0), false);
    deliverMessages();

    MouseGesture gesture (bay);
    auto* grabbed = gesture.press ({ 200, 14 });
    ASSERT_NE (dynamic_cast<PatchbayConnectorComponent*> (grabbed), nullptr);
    gesture.drag ({ 240, 100 });
    EXPECT_EQ (bay.getDragConnector(), grabbed);
    EXPECT_EQ (bay.getNumConnections(), 0); // removed at the lift, before the drop
    EXPECT_EQ (b.changes.count, 1);
    EXPECT_EQ (bay.getDragConnector()->getDestinationLayer(), 0); // the end nearer the mouse came free

    gesture.release (b.E1);
    deliverMessages();
    EXPECT_EQ (gesture.getTarget(), nullptr); // the receiver of the release is deleted
    EXPECT_EQ (linksOf (bay), (std::vector<Link>{ { 1, 0, 2, 1 } }));
    EXPECT_EQ (b.changes.count, 2);
}

namespace
{
struct RefusingBay : PatchBay
{
    bool isConnectionAllowed (int, int, int dl, int) const override { return dl != 3; }
};
} // namespace

TEST (PatchBayGestures, FreeEndSnapsOntoPinsTheRuleAllows)
{
    RefusingBay bay;
    Bay b (bay);
    MouseGesture gesture (bay);
    float x1, y1, x2, y2;

    gesture.press (b.S0);
    gesture.drag ({ 100, 120 }); // open space: the end follows the mouse
    bay.getDragConnector()->getEndPoints (x1, y1, x2, y2);
    EXPECT_EQ (juce::Point<float> (x2, y2), juce::Point<float> (100, 120));

    gesture.drag ({ 18, 190 }); // over S1, a start pin: the default rule snaps there too
    bay.getDragConnector()->getEndPoints (x1, y1, x2, y2);
    EXPECT_EQ (juce::Point<float> (x2, y2), juce::Point<float> (14, 186));

    gesture.drag ({ 153, 103 }); // over F0, which the rule refuses: no snap
    bay.getDragConnector()->getEndPoints (x1, y1, x2, y2);
    EXPECT_EQ (juce::Point<float> (x2, y2), juce::Point<float> (153, 103));

    gesture.release ({ 153, 103 }); // and no connection
    gesture.press (b.S0);
    gesture.drag ({ 60, 100 });
    gesture.release ({ 18, 190 }); // the snap onto S1 made no connection either
    deliverMessages();
    EXPECT_EQ (bay.getNumConnections(), 0);
    EXPECT_EQ (b.changes.count, 0);
}

TEST (PatchBayConnections, AddRemoveAndTheirMessages)
{
    PatchBay bay;
    Bay b (bay);
    bay.addConnection (new PatchBayConnection (1, 0, 2, 0), false);
    bay.addConnection (new PatchBayConnection (1, 0, 2, 0), false);
    bay.addConnection (new PatchBayConnection (1, 1, 2, 1), false);
    deliverMessages();
    EXPECT_EQ (b.changes.count, 0);
    EXPECT_EQ (connectorsOf (bay).size(), 2u);

    bay.removeConnection (1, 0, 2, 0, true); // every copy
    deliverMessages();
    EXPECT_EQ (linksOf (bay), (std::vector<Link>{ { 1, 1, 2, 1 } }));
    EXPECT_EQ (connectorsOf (bay).size(), 1u);
    EXPECT_EQ (b.changes.count, 1);

    bay.removeConnection (5, 5, 6, 6, true); // nothing to remove, still reported
    deliverMessages();
    EXPECT_EQ (b.changes.count, 2);

    bay.setConnectionColour (juce::Colours::orange);
    EXPECT_EQ (connectorsOf (bay)[0]->getColour(), juce::Colours::orange);
    bay.clearAll();
    deliverMessages();
    EXPECT_EQ (bay.getNumPins(), 0);
    EXPECT_TRUE (connectorsOf (bay).empty());
}

TEST (PatchBayLifetime, DestroyedInTheMiddleOfDrags)
{
    {
        PatchBay bay;
        Bay b (bay);
        MouseGesture gesture (bay);
        gesture.press (b.S0);
        gesture.drag ({ 100, 100 });
    }
    {
        auto bay = std::make_unique<PatchBay>();
        Bay b (*bay);
        bay->addConnection (new PatchBayConnection (1, 0, 2, 0), false);
        deliverMessages();
        MouseGesture gesture (*bay);
        gesture.press ({ 200, 14 });
        gesture.drag ({ 240, 100 });
        bay.reset();
        gesture.release ({ 240, 120 }); // the connector went with its patch bay
        EXPECT_EQ (gesture.getTarget(), nullptr);
    }
    {
        // Children that are not cables belong to whoever added them.
        juce::Label caption;
        {
            PatchBay bay;
            bay.addAndMakeVisible (caption);
            bay.addConnection (new PatchBayConnection (1, 0, 2, 0), false);
            deliverMessages();
        }
        EXPECT_EQ (caption.getParentComponent(), nullptr);
    }
    deliverMessages();
}
