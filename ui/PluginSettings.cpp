/*
 * Builds the routing panel from two embedded pictures, the patch bay and a back button, and places
 * the children at fixed pixel positions that match the background picture.
 */
#include "PluginSettings.h"

#include "EmbeddedResources.h"

PluginSettings::PluginSettings()
    : background (juce::ImageCache::getFromMemory (EmbeddedResources::settingsBackgroundPng,
                                                   EmbeddedResources::settingsBackgroundPngSize)),
      backImage (juce::ImageCache::getFromMemory (EmbeddedResources::settingsBackButtonPng,
                                                  EmbeddedResources::settingsBackButtonPngSize))
{
    // The same picture serves the normal, hover and down states with no overlay colour, and the
    // leading true flags size the button to the picture now.
    backButton.setImages (true, true, true, backImage, 1.0f, juce::Colours::transparentBlack, backImage, 1.0f,
                          juce::Colours::transparentBlack, backImage, 1.0f, juce::Colours::transparentBlack, 0.0f);
    addAndMakeVisible (patchbay);
    addAndMakeVisible (backButton);
}

PluginSettings::~PluginSettings() = default;

void PluginSettings::paint (juce::Graphics& g)
{
    g.drawImage (background, 0, 0, getWidth(), getHeight(), 0, 0, background.getWidth(), background.getHeight(),
                 false);
}

void PluginSettings::resized()
{
    patchbay.setBounds (33, 35, getWidth() - 60, getHeight() - 55);
    // Only the position is fixed here; the size is the one setImages took from the picture.
    backButton.setBounds (215, 406, backButton.getWidth(), backButton.getHeight());
}
