#pragma once

#include <JuceHeader.h>

// A centred row of lamp buttons, one per preset of the loaded bank, with the
// current preset's name above them. A click selects a preset and sends a
// change message; while the engine rebuilds, the current button blinks.
// With more presets than a wide window shows, only the buttons in the middle
// of the row are made, where a narrower switch shows them.
class PresetSwitch : public juce::Component,
                     public juce::ChangeBroadcaster,
                     public juce::Timer,
                     public juce::Button::Listener
{
public:
    // The row of buttons at buttonsY, the name strip at nameY, nameHeight
    // high (also the font height of the name).
    PresetSwitch (int buttonsY, int nameY, int nameHeight);
    ~PresetSwitch() override;

    // Rebuilds the buttons, one per name up to 64 (the middle ones of the
    // row beyond that); the current preset stays.
    void setPresetNames (const juce::StringArray& names);
    const juce::StringArray& getPresetNames() const { return presetNames; }

    // Makes another preset current: updates the toggles, sends a change
    // message when notify is true and starts blinking. Returns false, doing
    // nothing, when the index is already current.
    bool setCurrentPreset (int index, bool notify);
    int getCurrentPreset() const { return currentPreset; }

    // Turns the current preset's button on and every other one off.
    void updateToggleStates();
    // Starts (true) or stops (false) the blinking; stopping restores the toggles.
    void setBusy (bool busy);

    int getNumButtons() const { return buttons.size(); }
    // The button of a preset; null when it has none.
    juce::ImageButton* getButton (int preset) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;

private:
    int currentPreset = 0;
    juce::StringArray presetNames;
    juce::Image downImage;
    juce::Image normalImage;
    int buttonsY;
    int nameY;
    int nameHeight;
    juce::OwnedArray<juce::ImageButton> buttons;
    int firstButton = 0; // the preset of the first button

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSwitch)
};
