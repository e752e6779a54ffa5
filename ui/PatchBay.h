#pragma once

#include <JuceHeader.h>

#include "PatchBayConnection.h"
#include "PatchBayPin.h"
#include "PatchbayConnectorComponent.h"

namespace RnLib
{
// A generic patch bay: pins arranged in layers, joined by cables that the user
// drags from a start pin (side 0) to an end pin (side 1). The connections are
// a plain list; each distinct connection is shown by one connector child.
// Listeners hear (through the change broadcaster) when the user adds or lifts
// a cable. Subclasses place the pins and decide through the virtual operations
// which cables are allowed and how pins and cables look. Message thread only.
class PatchBay : public juce::Component, public juce::AsyncUpdater, public juce::ChangeBroadcaster
{
public:
    // No pins, no connections, green cables.
    PatchBay();
    // Deletes the connectors (the one being dragged included), the
    // connections and the pins.
    ~PatchBay() override;

    // Takes ownership of a pin. A pin in layer 0 is deleted at once.
    void addPin (PatchBayPin* pin);
    // Deletes all pins; connections stay and reattach to new pins of the same
    // layer and index.
    void clearPins();
    // Deletes all connections and pins.
    void clearAll();

    // Appends a connection (ownership passes), also when an equal one exists;
    // its cable appears at the next asynchronous update. With sendChange the
    // listeners are told.
    void addConnection (PatchBayConnection* connection, bool sendChange);
    // Removes every connection equal to the four values. With sendChange the
    // listeners are told, whether or not anything was removed.
    void removeConnection (int sourceLayer, int sourceIndex, int destinationLayer, int destinationIndex,
                           bool sendChange);
    // True when some connection equals the four values.
    bool hasConnection (int sourceLayer, int sourceIndex, int destinationLayer, int destinationIndex) const;
    // Clears the selected flag of every connection.
    void clearSelection();

    int getNumConnections() const { return connections.size(); }
    // The connection at a list position, or null.
    const PatchBayConnection* getConnection (int position) const { return connections[position]; }
    int getNumPins() const { return pins.size(); }
    // The pin at a list position, or null.
    PatchBayPin* getPin (int position) const { return pins[position]; }

    // True from a change the user made (a cable dropped or lifted) until its
    // change message has reached the listeners. A refresh from outside should
    // not overwrite the connections meanwhile, or the user's cable is lost.
    bool hasUnreportedUserChange() const { return userChangeUnreported; }

    // The first pin (in the order added) whose square contains the point, or null.
    PatchBayPin* getPinAt (int x, int y) const;
    // The first pin with the given layer, index and side, or null.
    PatchBayPin* findPin (int layer, int index, int side) const;

    // The pixel position of a relative position, inside pin margins of the
    // given patch bay's pin size, over the given component's size.
    static juce::Point<int> relativeToPixel (const PatchBay* patchBay, double relativeX, double relativeY,
                                             const juce::Component* component);
    // The centre of a pin, laid out over the given component.
    juce::Point<int> getPinPosition (const PatchBayPin* pin, const juce::Component* component) const;
    // The square of a pin, laid out over the given component.
    juce::Rectangle<int> getPinBounds (const PatchBayPin* pin, const juce::Component* component) const;

    // Sets the colour of every cable, present and future.
    void setConnectionColour (juce::Colour colour);
    juce::Colour getConnectionColour() const { return connectionColour; }

    // The connector child that shows the given connection, or null.
    PatchbayConnectorComponent* findConnectorComponent (const PatchBayConnection& connection) const;
    // The connector being dragged, or null.
    PatchbayConnectorComponent* getDragConnector() const { return dragConnector; }

    // Brings the connector children in line with the connections: one per
    // distinct connection, following its pins. Runs asynchronously after
    // every change of the connections and every resize.
    void updateConnectorComponents();

    // Starts dragging a cable whose free end has layer 0. When the gesture
    // began on a connector, that connector is the cable being dragged.
    void beginCableDrag (int sourceLayer, int sourceIndex, int destinationLayer, int destinationIndex,
                         const juce::MouseEvent& e);
    // Moves the free end of the dragged cable; it snaps onto an allowed pin.
    void dragCable (const juce::MouseEvent& e);
    // Drops the dragged cable: on a fitting pin it becomes a new connection
    // (with a change message), anywhere else it is discarded.
    void endCableDrag (const juce::MouseEvent& e);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleAsyncUpdate() override;

    // Whether a cable may run between the two pins (layer 0: a free end).
    virtual bool isConnectionAllowed (int sourceLayer, int sourceIndex, int destinationLayer,
                                      int destinationIndex) const;
    // Side of a pin's square in pixels, also the margin of pin positions.
    virtual int getPinSize() const;
    // Draws one pin into its bounds and leaves colour and font set for its
    // label; may set an extra indent of the label from the pin.
    virtual void drawPin (juce::Graphics& g, juce::Rectangle<int>& bounds, PatchBayPin* pin, int& labelIndent);
    // Builds the path to draw and the outline that takes clicks for a cable
    // between two points in the connector's coordinates.
    virtual void createConnectionPath (juce::Path& drawnPath, juce::Path& hitOutline, float x1, float y1,
                                       float x2, float y2);
    // Paints a connector's cable.
    virtual void drawConnection (juce::Graphics& g, const juce::Path& drawnPath,
                                 PatchbayConnectorComponent* connector);
    // Margin added to a cable's bounding box, half on each side.
    virtual int getConnectionThickness() const;

private:
    void reportUserChange();
    void retire (PatchbayConnectorComponent* connector);

    PatchbayConnectorComponent* dragConnector = nullptr;
    juce::OwnedArray<PatchBayPin> pins;
    juce::OwnedArray<PatchBayConnection> connections;
    juce::Colour connectionColour{ juce::Colours::green };
    // A dragged connector taken off the patch bay at its drop. It may be the
    // very component whose mouseUp is running, so it is deleted later.
    std::unique_ptr<PatchbayConnectorComponent> retiredConnector;
    bool userChangeUnreported = false;
    // Counts the user's changes, so that only the report posted after the
    // latest one clears the flag.
    juce::uint32 userChangeCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchBay)
};
} // namespace RnLib
