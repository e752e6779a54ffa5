#pragma once

#include <JuceHeader.h>

// Texts from outside (bank files, paths in messages) may be megabytes long,
// and a widget shows a few hundred characters of them with
// juce::Graphics::drawFittedText. These make the text such a widget draws, so
// that what it leaves out is seen to be left out.
namespace TextFitting
{
// Where and how drawFittedText draws a text.
struct Frame
{
    juce::Font font;
    juce::Rectangle<int> area;
    juce::Justification justification;
    int maximumLines;
    float minimumHorizontalScale;
};

// Whether drawFittedText in the frame shows every character of the text
// within the area: none of it given up for an ellipsis, no line outside.
bool showsWhole (const juce::String& text, const Frame& frame);

// The text as the frame can show it: unchanged when it shows whole there;
// otherwise as many of its characters as show whole, a quarter from its start
// and the rest from its end, around the elision. Only the first and the last
// maxCharacters characters are ever laid out.
juce::String keepStartAndEnd (const juce::String& text, const juce::String& elision, const Frame& frame,
                              int maxCharacters);

// The first maxCharacters characters of the text, followed by "..." when the
// text has more: a text cut before it is laid out, whose cut part may fit
// its space, must not look whole. Reads no further than that.
juce::String startWithEllipsis (const juce::String& text, int maxCharacters);
} // namespace TextFitting
