#pragma once

#include <JuceHeader.h>

// A hyperlink that opens its address in the user's web browser. It looks and
// behaves like juce::HyperlinkButton, but on Linux its click leaves no child
// process behind in the host: JUCE's own launch starts a shell that nobody
// waits for, one lasting zombie per click.
class WebLink : public juce::HyperlinkButton
{
public:
    using juce::HyperlinkButton::HyperlinkButton;

    // Opens the address in the user's web browser. On Linux the first of
    // xdg-open, /etc/alternatives/x-www-browser, firefox, mozilla,
    // google-chrome, chromium-browser, opera and konqueror that is found (a
    // name in the folders of PATH) is started with the address as its only
    // argument, through no shell, in a process of its own that nothing here
    // waits for; the call returns while the opener runs. The opener gets
    // nothing of the host but its environment: standard input, output and
    // error on /dev/null, no other descriptor, every signal at its default
    // action and none blocked. False when no such program was found or it
    // could not be started.
    static bool openAddress (const juce::String& address);

protected:
    void clicked() override;
};
