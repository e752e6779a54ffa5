#include "ErrorPopup.h"

#include "PMPluginData.h"
#include "PanelFrame.h"
#include "TextFitting.h"

namespace
{
// Ten lines of the popup hold some 700 characters of a path, a few thousand
// of narrow or combining ones. The plug-in data's queue shortens the editor's
// messages, but the popup does not rely on it: only this much of a message's
// start and of its end is ever laid out.
constexpr int maxDrawnMessageLength = 4096;

// The message's lines: the font a component's drawing starts with.
TextFitting::Frame messageFrame (int width, int height)
{
    return { juce::Font(), { 5, 0, width - 10, height }, juce::Justification::centred, 10, 1.0f };
}
} // namespace

ErrorPopup::ErrorPopup (const juce::String& message_) : message (message_)
{
}

ErrorPopup::~ErrorPopup() = default;

juce::String ErrorPopup::getShownText() const
{
    // Made again only when the size changed: the popup repaints whenever the
    // meters under it move.
    if (shownSize.isEmpty() || shownSize != getLocalBounds())
    {
        shownText = TextFitting::keepStartAndEnd (message, PMPluginData::elision,
                                                  messageFrame (getWidth(), getHeight()), maxDrawnMessageLength);
        shownSize = getLocalBounds();
    }
    return shownText;
}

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
    const auto frame = messageFrame (getWidth(), getHeight());
    g.setFont (frame.font);
    g.drawFittedText (getShownText(), frame.area, frame.justification, frame.maximumLines, frame.minimumHorizontalScale);
}

void ErrorPopup::lookAndFeelChanged()
{
    // Another look may lay the font out differently.
    shownSize = {};
}
