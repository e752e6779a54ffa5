#pragma once

#include <JuceHeader.h>

#include "AboutInfo.h"
#include "ComponentSwitcher.h"
#include "ErrorPopup.h"
#include "PluginSettings.h"
#include "PresetBankSelector.h"
#include "PresetSwitch.h"
#include "UpdateInfo.h"
#include "VuInputLetters.h"
#include "VuMeterArrayComponent.h"
#include "VuNeedle.h"

class PellmoraPluginAudioProcessor;
class PMPluginData;

// The plug-in window: a fixed background picture with the preset buttons, the
// output needle, the loudspeaker letters, three buttons that open the about,
// routing and bank panels, error popups, a hidden diagnostics line and a
// version label. It writes the user's choices (preset, bank file, routing)
// into the processor's plug-in data and asks for a rebuild, and refreshes
// itself whenever the processor broadcasts. Message thread only.
//
// The editor only refers to its processor, through the owner pointer of
// AudioProcessorEditor; with an owner that is not the plug-in's processor it
// still draws, but reads and writes nothing.
class PellmoraPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                           public juce::Button::Listener,
                                           public juce::ChangeListener,
                                           public juce::Timer,
                                           public juce::FileBrowserListener
{
public:
    // Builds the window for the processor that owns it, fills it from the
    // processor, starts the 25 ms timer and adopts the processor's look.
    explicit PellmoraPluginAudioProcessorEditor (juce::AudioProcessor* owner);
    // Puts the messages of popups still shown back into the plug-in data's
    // queue, so that the next window shows them again.
    ~PellmoraPluginAudioProcessorEditor() override;

    // Refreshes the whole window from the processor: new error popups, at
    // most 32 shown at once (and the queue loses as many messages from its
    // front), the bank shown, the
    // routing, the preset and its names, the pin labels, the letters and,
    // while shown, the diagnostics line. Sends no change message of its own.
    void updateFromProcessor();
    // Makes a bank file current with preset 0, asks for a rebuild, refreshes
    // and closes the panel shown. juce::File() stands for the default bank.
    void loadPresetBank (const juce::File& bankFile);
    // Shows each panel button pressed exactly while its panel is open.
    void updatePanelButtons();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void fileDoubleClicked (const juce::File& file) override;
    void selectionChanged() override;
    void fileClicked (const juce::File& file, const juce::MouseEvent& e) override;
    void browserRootChanged (const juce::File& newRoot) override;
    // Moves the needle (or lets it rest after half a second without audio),
    // lights the letters, blinks the current preset while the engine rebuilds
    // and, once popups are clicked away, shows messages that waited for room.
    void timerCallback() override;

    //==============================================================================
    // Labels of the patch bay's pins.

    // One label per virtual loudspeaker from a preset's impulse sources (two
    // impulses per loudspeaker): "L" when both ears' impulses come from L,
    // "L/R" when they differ; a lone last impulse gives its own label.
    static juce::StringArray makePluginInputLabels (const juce::Array<int>& sources);
    // Labels of the two ears from a preset's impulse destinations: the
    // destination shared by all even impulses for the left ear, the one
    // shared by all odd impulses for the right ear; an ear whose impulses
    // disagree gets no name, and none for fewer than three impulses.
    static juce::StringArray makePluginOutputLabels (const juce::Array<int>& destinations);
    // Labels of the host's pins: "1" to "12" for an empty arrangement text,
    // else the short name of each speaker of the text ("" for an unknown one).
    static juce::StringArray makeHostLabels (const juce::String& arrangement);

    //==============================================================================
    // The children, for hosts and tests that look at the window.
    PresetSwitch& getPresetSwitch() { return presetSwitch; }
    RnLib::VuNeedle& getNeedle() { return needle; }
    VuInputLetters& getInputLetters() { return inputLetters; }
    juce::ImageButton& getHelpButton() { return helpButton; }
    juce::ImageButton& getSetupButton() { return setupButton; }
    juce::ImageButton& getLoadButton() { return loadButton; }
    AboutInfo& getAboutInfo() { return aboutInfo; }
    PluginSettings& getPluginSettings() { return pluginSettings; }
    PresetBankSelector& getPresetBankSelector() { return presetBankSelector; }
    ComponentSwitcher& getPanelSwitcher() { return panelSwitcher; }
    const juce::OwnedArray<ErrorPopup>& getErrorPopups() const { return errorPopups; }
    juce::Label& getStatusLabel() { return statusLabel; }
    juce::Label& getVersionLabel() { return versionLabel; }
    int getCornerClickCount() const { return cornerClickCount; }

private:
    PellmoraPluginAudioProcessor* getPluginProcessor() const;
    // Drops the popups clicked away and turns the queued messages (a copy of
    // the data's queue) into popups, as many as there is room for, removing
    // as many from the front of the data's queue.
    void showErrorMessages (PMPluginData& liveData, const juce::StringArray& queued);
    bool hasHiddenErrorPopup() const;
    static void setButtonImages (juce::ImageButton& button, const char* normal, int normalSize, const char* over,
                                 int overSize, const char* down, int downSize);

    RnLib::VuMeterArrayComponent inputMeters;
    RnLib::VuMeterArrayComponent outputMeters;
    RnLib::VuNeedle needle;
    VuInputLetters inputLetters;
    juce::Image background;
    PresetSwitch presetSwitch;
    juce::ImageButton helpButton{ "helpButton" };
    juce::ImageButton setupButton{ "setupButton" };
    juce::ImageButton loadButton{ "loadButton" };
    AboutInfo aboutInfo;
    UpdateInfo updateInfo;
    PluginSettings pluginSettings;
    PresetBankSelector presetBankSelector;
    ComponentSwitcher panelSwitcher;
    juce::OwnedArray<ErrorPopup> errorPopups;
    juce::Label statusLabel;
    juce::Label versionLabel;
    int cornerClickCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellmoraPluginAudioProcessorEditor)
};
