/*
 * Builds the about panel's text from the version, the build width and the rights notice, and draws
 * it over a translucent white frame. The web link sits in a strip near the bottom, and a mouse
 * press on the panel itself sends the change message.
 */
#include "AboutInfo.h"

#include "PanelFrame.h"

// Placeholders a maintainer replaces with the maker's own address and notice.
const char* const AboutInfo::webAddress = "https://example.com/vintrafelsorqm";
const char* const AboutInfo::rightsNotice = "Copyright (c) 2026 the vintrafelsorQM authors\n\nAll rights reserved.";

juce::String AboutInfo::getVersionText()
{
#if JUCE_WINDOWS
    return "1.012";
#else
    return "1.011";
#endif
}

juce::String AboutInfo::getBuildWidthText()
{
    // Pointer width decides the text: 8-byte pointers give " (64-bit)", any other width "
    // (32-bit)".
    return sizeof (void*) == 8 ? " (64-bit)" : " (32-bit)";
}

juce::String AboutInfo::getAboutText()
{
    return juce::String ("vintrafelsor Quilmarra\n\nVersion ") + getVersionText() + getBuildWidthText() + "\n\n\n"
        + rightsNotice;
}

// The address serves as both the shown text and the link's target.
AboutInfo::AboutInfo() : link (webAddress, juce::URL (webAddress))
{
    addAndMakeVisible (link);
    link.setFont (juce::Font (15.0f, juce::Font::bold), false, juce::Justification::centred);
}

AboutInfo::~AboutInfo() = default;

void AboutInfo::mouseDown (const juce::MouseEvent&)
{
    // A press on the link goes to the link component, so only presses elsewhere on the panel
    // arrive here.
    sendChangeMessage();
}

void AboutInfo::paint (juce::Graphics& g)
{
    drawPanelFrame (g, getWidth(), getHeight(), juce::Colours::white.withAlpha (0.6f), 3.0f);

    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    // The text fills the area above the bottom 80 pixels and may be squeezed horizontally down to
    // 70%.
    g.drawFittedText (getAboutText(), 0, 0, getWidth(), getHeight() - 80, juce::Justification::centred, 1, 0.7f);
}

void AboutInfo::resized()
{
    // With a height of 300, the text ends at 220 and the link takes 220..260, leaving 40 pixels
    // below it.
    link.setBounds (0, getHeight() - 80, getWidth(), 40);
}
