/*
 * Gives the channel patch bay its fixed size and its pictures. The constructor fixes 8, 8, 2 and 8
 * pins with their column positions, and the drawing overrides paint sockets, S-shaped cables and
 * plugs. drawConnection draws the two plugs and then builds the tube from five strokes.
 * strokeCable makes each stroke from a fresh copy of the cable path, because it replaces the path
 * it is given with the stroke's outline.
 */
#include "PmPatchbay.h"

#include "EmbeddedResources.h"
#include "SpeakerTypes.h"

namespace
{
// End points of a connector's cable in the connector's own coordinates.
void localEndPoints (const RnLib::PatchbayConnectorComponent* connector, float& x1, float& y1, float& x2, float& y2)
{
    connector->getEndPoints (x1, y1, x2, y2);
    // Subtracting the connector's own position turns end points given in the parent's space into
    // the connector's local space, where it draws.
    const float ox = (float) connector->getX(), oy = (float) connector->getY();
    x1 -= ox;
    y1 -= oy;
    x2 -= ox;
    y2 -= oy;
}
} // namespace

PmPatchbay::PmPatchbay()
    : PluginChannelConfigurationPatchbay (8, 8, 2, 8, defaultChannelLabels(), defaultChannelLabels(),
                                          defaultChannelLabels(), defaultChannelLabels(),
                                          { 0.145, 0.381, 0.616, 0.83 }, { 0.7, 0.57, 0.084, 0.7 },
                                          { 0.0, 0.0, -0.25, 0.0 }),
      plugImage (juce::ImageCache::getFromMemory (EmbeddedResources::cablePlugPng, EmbeddedResources::cablePlugPngSize)),
      pinImage (juce::ImageCache::getFromMemory (EmbeddedResources::patchPinPng, EmbeddedResources::patchPinPngSize))
{
    setConnectionColour (juce::Colours::lightskyblue);
}

PmPatchbay::~PmPatchbay()
{
    plugImage = {};
    pinImage = {};
}

int PmPatchbay::getPinSize() const
{
    return 27;
}

int PmPatchbay::getConnectionThickness() const
{
    // Room for the plug picture at the cable's ends.
    return 22;
}

void PmPatchbay::drawPin (juce::Graphics& g, juce::Rectangle<int>& b, RnLib::PatchBayPin*, int& labelIndent)
{
    const int w = pinImage.getWidth(), h = pinImage.getHeight();
    // The socket picture is drawn at its own size, centred on the pin bounds, and is not scaled to
    // the 27-pixel pin size.
    g.drawImage (pinImage, b.getX() + b.getWidth() / 2 - w / 2, b.getY() + b.getHeight() / 2 - h / 2, w, h, 0, 0, w,
                 h, false);
    // The white colour and 18-point font stay set on g after the return, together with the label
    // indent handed back to the caller.
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (18.0f, juce::Font::plain));
    labelIndent = 10;
}

void PmPatchbay::createConnectionPath (juce::Path& drawnPath, juce::Path& hitOutline, float x1, float y1, float x2,
                                       float y2)
{
    const float dx = x2 - x1;
    drawnPath.startNewSubPath (x1, y1);
    // The control points keep the start and end heights at a third and two thirds of the
    // horizontal distance, so the cable leaves and enters each pin level; for ends at x 0 and 300
    // they lie at x 99 and 198.
    drawnPath.cubicTo (x1 + 0.33f * dx, y1, x1 + 0.66f * dx, y2, x2, y2);
    // The hit outline is a 10-pixel stroke of the curve, narrower than the 22 pixels that
    // getConnectionThickness reserves.
    juce::PathStrokeType (10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (hitOutline, drawnPath, juce::AffineTransform(), 1.0f);
}

void PmPatchbay::drawConnection (juce::Graphics& g, const juce::Path& drawnPath,
                                 RnLib::PatchbayConnectorComponent* connector)
{
    const juce::Colour c1 (134, 32, 35), c2 (202, 74, 77);
    float x1, y1, x2, y2;
    localEndPoints (connector, x1, y1, x2, y2);

    const int w = plugImage.getWidth(), h = plugImage.getHeight();
    // The plugs are drawn before the tube, so the cable lies over them at both ends.
    g.drawImage (plugImage, (int) x1 - w / 2, (int) y1 - h / 2, w, h, 0, 0, w, h, false);
    g.drawImage (plugImage, (int) x2 - w / 2, (int) y2 - h / 2, w, h, 0, 0, w, h, false);

    // A red tube lit from above: each layer narrower, lighter and higher.
    struct Layer
    {
        float width, dy;
        juce::Colour colour;
    };
    // Widths fall from 8 to 4 pixels and each layer rises half a pixel more, so the 4-pixel
    // highlight sits 2 pixels above the base.
    const Layer layers[] = {
        { 8.0f, 0.0f, c1 },
        { 7.0f, -0.5f, c1.overlaidWith (c2.withAlpha (0.25f)) },
        { 6.0f, -1.0f, c1.overlaidWith (c2.withAlpha (0.5f)) },
        { 5.0f, -1.5f, c1.overlaidWith (c2.withAlpha (0.75f)) },
        { 4.0f, -2.0f, c2 },
    };
    for (const auto& layer : layers)
    {
        // strokeCable swaps the path it gets for its outline, so each layer needs its own copy of
        // the untouched curve.
        juce::Path copy (drawnPath);
        strokeCable (g, copy, layer.colour, connector, 0.0f, layer.dy, layer.width);
    }
}

void PmPatchbay::strokeCable (juce::Graphics& g, juce::Path& path, juce::Colour colour,
                              RnLib::PatchbayConnectorComponent* connector, float dx, float dy, float width)
{
    float x1, y1, x2, y2;
    localEndPoints (connector, x1, y1, x2, y2);

    juce::Path outline;
    juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (outline, path, juce::AffineTransform(), 1.0f);
    // After the swap, path holds the outline. The two end discs round off the butt caps, and
    // non-zero winding fills the areas where stroke and discs overlap.
    path.swapWithPath (outline);
    path.addEllipse (x1 - 0.5f * width, y1 - 0.5f * width, width, width);
    path.addEllipse (x2 - 0.5f * width, y2 - 0.5f * width, width, width);
    path.setUsingNonZeroWinding (true);
    // The shift comes after the discs are added, so the rounded ends move together with the tube.
    path.applyTransform (juce::AffineTransform::translation (dx, dy));
    g.setColour (colour);
    g.fillPath (path);
}

void PmPatchbay::paint (juce::Graphics& g)
{
    // Adds nothing to the base class's painting.
    PluginChannelConfigurationPatchbay::paint (g);
}
