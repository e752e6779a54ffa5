#pragma once

#include <JuceHeader.h>

// The bank panel: a file browser that lists folders and preset bank files,
// a label naming the current bank and a "Load Default Bank" button. The
// window listens to the browser (a double-clicked bank file loads it) and to
// the button; the panel itself reacts to nothing.
class PresetBankSelector : public juce::Component
{
public:
    // The browser starts in the user's home folder.
    PresetBankSelector();
    ~PresetBankSelector() override;

    // Shows "Current Preset Bank: " and the name (its first 255 characters
    // and "..." when it is longer); moves the browser to the folder when it
    // exists, else leaves it where it is.
    void setCurrentBank (const juce::String& bankName, const juce::File& folder);

    juce::FileBrowserComponent& getBrowser() { return browser; }
    juce::Label& getCurrentBankLabel() { return currentBankLabel; }
    juce::TextButton& getLoadDefaultButton() { return loadDefaultButton; }
    const juce::WildcardFileFilter& getFileFilter() const { return fileFilter; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::WildcardFileFilter fileFilter;
    juce::FileBrowserComponent browser;
    juce::Label currentBankLabel;
    juce::TextButton loadDefaultButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBankSelector)
};
