#pragma once

#include <JuceHeader.h>

#include "ChannelMixerArray.h"

class VuMeterData;

// One letter per plug-in input (virtual loudspeaker) in a row of equal cells.
// Each letter glows orange with the held peak of the lowest-numbered host
// input routed to it, and stays dark while no host input is routed to it.
class VuInputLetters : public juce::Component
{
public:
    VuInputLetters();
    ~VuInputLetters() override;

    // Shows the letters (one per plug-in input) and takes the routing from a
    // host-to-plug-in matrix (rows = host inputs, columns = plug-in inputs),
    // which it trims; host inputs at or above numHostInputs are ignored.
    // Every glow starts dark.
    void setup (const juce::StringArray& newLetters, RnLib::ChannelMixerArray<bool>& hostToPlugin, int numHostInputs);

    // Moves every glow 10 % of the way to its host input's held peak (times
    // 100, at most 1.0); a letter without a host input goes dark at once.
    // Repaints when any glow changed.
    void updateFromMeter (const VuMeterData& data);

    // Glow of a letter from 0.0 (dark) to 1.0 (full orange); 0.0 outside.
    float getGlow (int index) const noexcept { return glows[index]; }
    // Host input shown by a letter, or -1.
    int getHostInput (int index) const noexcept { return hostInputs.isEmpty() ? -1 : hostInputs[index]; }
    // Number of letters.
    int getNumLetters() const noexcept { return letters.size(); }

    void paint (juce::Graphics& g) override;

private:
    juce::StringArray letters;
    juce::Array<float> glows;
    juce::Array<int> hostInputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuInputLetters)
};
