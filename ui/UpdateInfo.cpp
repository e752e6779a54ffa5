/*
 * Paints only a translucent white panel frame; it holds no state or children.
 */
#include "UpdateInfo.h"

#include "PanelFrame.h"

UpdateInfo::UpdateInfo() = default;

UpdateInfo::~UpdateInfo() = default;

void UpdateInfo::paint (juce::Graphics& g)
{
    drawPanelFrame (g, getWidth(), getHeight(), juce::Colours::white.withAlpha (0.5f), 5.0f);
}
