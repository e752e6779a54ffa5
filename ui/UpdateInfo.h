#pragma once

#include <JuceHeader.h>

// An empty rounded panel kept for update notices; the window adds it hidden.
class UpdateInfo : public juce::Component
{
public:
    UpdateInfo();
    ~UpdateInfo() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateInfo)
};
