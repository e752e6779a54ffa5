#include "PresetSwitch.h"

#include "EmbeddedResources.h"
#include "TextFitting.h"

namespace
{
// The current preset's button blinks at this period while the engine is busy.
constexpr int blinkPeriodMs = 200;
// The buttons are 71 pixels wide with 17 between them.
constexpr int buttonPitch = 88;
// A bank may hold many thousands of presets, but a centred row shows only
// the buttons in its middle: this many of them are made, 5632 pixels wide.
constexpr int maxButtons = 64;
// The strip shows one line of a name, at most some 120 characters; a name
// from a bank file may be megabytes long, and only this much of it is laid
// out on each repaint (with an ellipsis after it: characters that take no
// room, such as combining marks, may let what is left fit the strip).
constexpr int maxDrawnNameLength = 512;
} // namespace

PresetSwitch::PresetSwitch (int buttonsY_, int nameY_, int nameHeight_)
    : downImage (juce::ImageCache::getFromMemory (EmbeddedResources::presetButtonDownPng,
                                                  EmbeddedResources::presetButtonDownPngSize)),
      normalImage (juce::ImageCache::getFromMemory (EmbeddedResources::presetButtonPng,
                                                    EmbeddedResources::presetButtonPngSize)),
      buttonsY (buttonsY_), nameY (nameY_), nameHeight (nameHeight_)
{
}

PresetSwitch::~PresetSwitch()
{
    stopTimer();
    buttons.clear();
}

void PresetSwitch::setPresetNames (const juce::StringArray& names)
{
    presetNames = names;
    buttons.clear();
    firstButton = juce::jmax (0, (presetNames.size() - maxButtons) / 2);
    for (int i = 0; i < juce::jmin (presetNames.size(), maxButtons); ++i)
    {
        auto* button = new juce::ImageButton();
        button->addListener (this);
        button->setImages (true, true, true, normalImage, 1.0f, juce::Colours::transparentBlack, normalImage, 1.0f,
                           juce::Colours::transparentBlack, downImage, 1.0f, juce::Colours::transparentBlack, 0.0f);
        addAndMakeVisible (button);
        buttons.add (button);
    }
    updateToggleStates();
    resized();
}

bool PresetSwitch::setCurrentPreset (int index, bool notify)
{
    if (index == currentPreset)
        return false;
    currentPreset = index;
    updateToggleStates();
    if (notify)
        sendChangeMessage();
    setBusy (true);
    return true;
}

void PresetSwitch::updateToggleStates()
{
    for (int i = 0; i < buttons.size(); ++i)
        buttons.getUnchecked (i)->setToggleState (firstButton + i == currentPreset, juce::dontSendNotification);
    repaint();
}

void PresetSwitch::setBusy (bool busy)
{
    if (busy)
    {
        if (! isTimerRunning())
            startTimer (blinkPeriodMs);
    }
    else if (isTimerRunning())
    {
        stopTimer();
        updateToggleStates();
    }
}

void PresetSwitch::timerCallback()
{
    if (auto* button = getButton (currentPreset))
        button->setToggleState (! button->getToggleState(), juce::dontSendNotification);
}

void PresetSwitch::buttonClicked (juce::Button* button)
{
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.getUnchecked (i) == button)
        {
            setCurrentPreset (firstButton + i, true);
            return;
        }
}

void PresetSwitch::paint (juce::Graphics& g)
{
    if (! juce::isPositiveAndBelow (currentPreset, presetNames.size()))
        return;
    g.setFont (juce::Font ((float) nameHeight, juce::Font::plain));
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawFittedText (TextFitting::startWithEllipsis (presetNames[currentPreset], maxDrawnNameLength), 10, nameY,
                      getWidth() - 20, nameHeight, juce::Justification::centred, 1, 0.7f);
}

void PresetSwitch::resized()
{
    const int n = presetNames.size();
    if (n < 1)
        return;
    // The row of n buttons, centred in the switch; those made are in its middle.
    const int x = (getWidth() + 27 - buttonPitch * n) / 2 - 5;
    for (int i = 0; i < buttons.size(); ++i)
        buttons.getUnchecked (i)->setTopLeftPosition (x + buttonPitch * (firstButton + i), buttonsY);
}

juce::ImageButton* PresetSwitch::getButton (int preset) const
{
    // The preset number may come from a host's state: any int.
    const juce::int64 index = (juce::int64) preset - firstButton;
    return juce::isPositiveAndBelow (index, (juce::int64) buttons.size()) ? buttons.getUnchecked ((int) index) : nullptr;
}
