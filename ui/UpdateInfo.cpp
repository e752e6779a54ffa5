#include "UpdateInfo.h"

UpdateInfo::UpdateInfo() = default;

UpdateInfo::~UpdateInfo() = default;

void UpdateInfo::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour(juce::Colours::white.withAlpha(0.5f));
    g.fillRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f);
    g.setColour(juce::Colour(0xff808080));
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f, 1.0f);
}
