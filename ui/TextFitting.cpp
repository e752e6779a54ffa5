#include "TextFitting.h"

namespace TextFitting
{
namespace
{
// Where the text's first count characters end, or its end when it is shorter.
juce::CharPointer_UTF8 afterCharacters (juce::CharPointer_UTF8 text, int count, int& counted)
{
    for (counted = 0; counted < count && ! text.isEmpty(); ++counted)
        ++text;
    return text;
}
} // namespace

juce::String startWithEllipsis (const juce::String& text, int maxCharacters)
{
    int count = 0;
    const auto end = afterCharacters (text.getCharPointer(), maxCharacters, count);
    if (end.isEmpty())
        return text;
    return juce::String (text.getCharPointer(), end) + "...";
}
} // namespace TextFitting
