#pragma once

#include <JuceHeader.h>

// A white rounded box that shows one error message and hides itself when
// clicked. Its owner deletes hidden popups later.
class ErrorPopup : public juce::Component
{
public:
    explicit ErrorPopup (const juce::String& message);
    ~ErrorPopup() override;

    // The message, whole.
    juce::String getMessage() const { return message; }

    // The text drawn: the message itself when it fits the popup's lines;
    // otherwise its start and its end around " [...] ", as much as fits, so
    // that the file named at the end of a long message is seen.
    juce::String getShownText() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void lookAndFeelChanged() override;

private:
    juce::String message;
    // The shown text, made for the size in shownSize.
    mutable juce::String shownText;
    mutable juce::Rectangle<int> shownSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ErrorPopup)
};
