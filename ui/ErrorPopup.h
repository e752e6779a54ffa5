#pragma once

#include <JuceHeader.h>

// A white rounded box that shows one error message and hides itself when
// clicked. Its owner deletes hidden popups later.
class ErrorPopup : public juce::Component
{
public:
    explicit ErrorPopup (const juce::String& message);
    ~ErrorPopup() override;

    // The message shown.
    juce::String getMessage() const { return message; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ErrorPopup)
};
