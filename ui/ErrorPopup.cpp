#include "ErrorPopup.h"

#include "PanelFrame.h"

ErrorPopup::ErrorPopup (const juce::String& message_) : message (message_)
{
}

ErrorPopup::~ErrorPopup() = default;

void ErrorPopup::mouseDown (const juce::MouseEvent&)
{
    // Only hidden: the popup may be handling this very event, and its owner
    // drops hidden popups at its next refresh.
    setVisible (false);
}

void ErrorPopup::paint (juce::Graphics& g)
{
    drawPanelFrame (g, getWidth(), getHeight(), juce::Colours::white, 5.0f);
    g.setColour (juce::Colours::black);
    g.drawFittedText (message, 5, 0, getWidth() - 10, getHeight(), juce::Justification::centred, 10, 1.0f);
}
