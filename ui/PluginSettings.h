#pragma once

#include <JuceHeader.h>

#include "PmPatchbay.h"

// The routing panel: a full-size background picture, the plug-in's patch bay
// and an image button "back". The window listens to the patch bay's change
// messages and to the back button; the panel itself listens to nothing.
class PluginSettings : public juce::Component
{
public:
    PluginSettings();
    ~PluginSettings() override;

    PmPatchbay& getPatchbay() { return patchbay; }
    // The button named "back" that closes the panel.
    juce::ImageButton& getBackButton() { return backButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    PmPatchbay patchbay;
    juce::Image background;
    juce::Image backImage;
    juce::ImageButton backButton{ "back" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSettings)
};
