#include "ErrorPopup.h"

#include "PanelFrame.h"

namespace
{
// Ten lines of the popup hold some 2000 characters. The plug-in data's queue
// shortens the editor's messages, but the popup does not rely on it: of any
// message only this much is laid out on each repaint.
constexpr int maxDrawnMessageLength = 4096;
} // namespace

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
    g.drawFittedText (message.substring (0, maxDrawnMessageLength), 5, 0, getWidth() - 10, getHeight(), juce::Justification::centred, 10, 1.0f);
}
