#pragma once

#include <JuceHeader.h>

#include "PluginChannelConfigurationPatchbay.h"

// The plug-in's channel patch bay: 8 host inputs, 8 virtual loudspeakers, the
// 2 ear outputs and 8 host outputs, drawn with socket pictures, white labels
// and cables as shaded red tubes with a plug at each end. Every cable is
// allowed.
class PmPatchbay : public RnLib::PluginChannelConfigurationPatchbay
{
public:
    PmPatchbay();
    ~PmPatchbay() override;

    int getPinSize() const override;
    int getConnectionThickness() const override;
    void drawPin (juce::Graphics& g, juce::Rectangle<int>& bounds, RnLib::PatchBayPin* pin, int& labelIndent) override;
    void createConnectionPath (juce::Path& drawnPath, juce::Path& hitOutline, float x1, float y1, float x2,
                               float y2) override;
    void drawConnection (juce::Graphics& g, const juce::Path& drawnPath,
                         RnLib::PatchbayConnectorComponent* connector) override;

    // Fills one layer of a cable's tube: the path stroked as wide as given,
    // with round ends, moved by (dx, dy). The path is consumed.
    void strokeCable (juce::Graphics& g, juce::Path& path, juce::Colour colour,
                      RnLib::PatchbayConnectorComponent* connector, float dx, float dy, float width);

    void paint (juce::Graphics& g) override;

private:
    juce::Image plugImage;
    juce::Image pinImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PmPatchbay)
};
