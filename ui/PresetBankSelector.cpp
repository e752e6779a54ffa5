/*
 * Builds the preset bank panel: a file browser limited to bank files, a label for the current bank
 * and a default-bank button, under a heading drawn in paint. The browser keeps a pointer to the
 * panel's own fileFilter, so fileFilter must stay declared before browser to be constructed first.
 * The panel only lays out and labels; setCurrentBank updates the label and the browser's root.
 */
#include "PresetBankSelector.h"

#include "PanelFrame.h"
#include "PMPresetBankFormat.h"
#include "TextFitting.h"

// The filter's second pattern "*" applies to directories, so every folder stays listed while only
// files with the bank extension show.
PresetBankSelector::PresetBankSelector()
    : fileFilter ("*." + PMPresetBankFormat::getBankFileExtension(), "*", {}),
      browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                   | juce::FileBrowserComponent::filenameBoxIsReadOnly,
               juce::File::getSpecialLocation (juce::File::userHomeDirectory), &fileFilter, nullptr),
      loadDefaultButton ("Load Default Bank")
{
    addAndMakeVisible (browser);
    addAndMakeVisible (currentBankLabel);
    addAndMakeVisible (loadDefaultButton);
}

PresetBankSelector::~PresetBankSelector() = default;

void PresetBankSelector::setCurrentBank (const juce::String& bankName, const juce::File& folder)
{
    // The name comes from the host's state and may be as long as the state;
    // the label lays its whole text out again on every repaint. No file's
    // name is longer than this.
    constexpr int longestShownName = 255;
    // A 300-character name shows as its first 255 characters followed by "...".
    currentBankLabel.setText ("Current Preset Bank: " + TextFitting::startWithEllipsis (bankName, longestShownName),
                              juce::dontSendNotification);
    if (folder.exists())
        browser.setRoot (folder);
}

void PresetBankSelector::paint (juce::Graphics& g)
{
    drawPanelFrame (g, getWidth(), getHeight(), juce::Colours::white.withAlpha (0.5f), 3.0f);
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (15.0f, juce::Font::plain));
    // The heading uses the 20-pixel strip above the browser and may shrink to 70 % width before
    // being cut.
    g.drawFittedText ("Please select a preset bank:", 10, 8, getWidth() - 20, 20, juce::Justification::centred, 1,
                      0.7f);
}

void PresetBankSelector::resized()
{
    const int w = getWidth(), h = getHeight();
    // The browser leaves 30 pixels below it for the label and the button.
    browser.setBounds (10, 30, w - 20, h - 60);
    // With a width of 400 the label spans 10 to 260 and the button 272 to 382, a 12-pixel gap.
    currentBankLabel.setBounds (10, h - 20, w - 150, 20);
    loadDefaultButton.setBounds (w - 128, h - 23, 110, 20);
}
