#pragma once

#include "WebLink.h"

#include <JuceHeader.h>

// The about panel: product title, version, build width, a rights notice and a
// link to the maker's web site. Any click on the panel outside the link sends
// its change message, on which the editor closes it.
class AboutInfo : public juce::Component, public juce::ChangeBroadcaster
{
public:
    // Address of the maker's web site, shown as the link's text and target.
    static const char* const webAddress;
    // The rights notice: a line naming holder and year, an empty line, and a
    // line reserving all rights.
    static const char* const rightsNotice;

    // The version text shown in the window: "1.012" in the Windows build,
    // "1.011" elsewhere.
    static juce::String getVersionText();
    // " (64-bit)" or " (32-bit)", after the width of this build.
    static juce::String getBuildWidthText();
    // The whole text of the panel above the link.
    static juce::String getAboutText();

    AboutInfo();
    ~AboutInfo() override;

    // The link to the web site.
    juce::HyperlinkButton& getLink() { return link; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    WebLink link;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutInfo)
};
