#pragma once

#include <JuceHeader.h>

// Texts from outside (bank files, paths in messages) may be megabytes long,
// and a widget shows a few hundred characters of them with
// juce::Graphics::drawFittedText. These make the text such a widget draws, so
// that what it leaves out is seen to be left out.
namespace TextFitting
{
// The first maxCharacters characters of the text, followed by "..." when the
// text has more: a text cut before it is laid out, whose cut part may fit
// its space, must not look whole. Reads no further than that.
juce::String startWithEllipsis (const juce::String& text, int maxCharacters);
} // namespace TextFitting
