#include "TextFitting.h"

namespace TextFitting
{
namespace
{
// What JUCE's glyph layout takes for white space: it leaves such characters
// out where it trims a text or breaks a line.
bool isBlank (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isWhitespace (c) || c == 0x00a0 || c == 0x2007 || c == 0x202f || c == 0x2060;
}

// Where the text's first count characters end, or its end when it is shorter.
juce::CharPointer_UTF8 afterCharacters (juce::CharPointer_UTF8 text, int count, int& counted)
{
    for (counted = 0; counted < count && ! text.isEmpty(); ++counted)
        ++text;
    return text;
}
} // namespace

bool showsWhole (const juce::String& text, const Frame& frame)
{
    const auto area = frame.area.toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (frame.font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          frame.justification, frame.maximumLines, frame.minimumHorizontalScale);

    // Every character in order, each glyph inside the area; only blanks may
    // be missing. A line cut for an ellipsis has lost characters and shows
    // full stops where they were, and the lines of a text that breaks its own
    // lines are not kept to the area.
    const auto inside = area.expanded (0.5f);
    auto t = text.getCharPointer();
    for (const auto& glyph : glyphs)
    {
        while (! t.isEmpty() && *t != glyph.getCharacter() && isBlank (*t))
            ++t;
        if (t.isEmpty() || *t != glyph.getCharacter())
            return false;
        ++t;
        if (! glyph.isWhitespace() && ! inside.contains (glyph.getBounds()))
            return false;
    }
    while (! t.isEmpty() && isBlank (*t))
        ++t;
    return t.isEmpty();
}

juce::String keepStartAndEnd (const juce::String& text, const juce::String& elision, const Frame& frame,
                              int maxCharacters)
{
    if (frame.area.isEmpty()) // nothing is drawn
        return text;

    const auto start = text.getCharPointer();
    int count = 0;
    const auto headEnd = afterCharacters (start, maxCharacters, count);
    const bool longer = ! headEnd.isEmpty();
    if (! longer && showsWhole (text, frame))
        return text;

    const auto end = start.findTerminatingNull();
    auto tailStart = end;
    for (int i = 0; i < count; ++i)
        --tailStart;
    const juce::String head (start, headEnd), tail (tailStart, end);

    // n characters of the text, around the elision. The end gets more, since
    // that is where a message names the file it is about.
    const auto shortened = [&] (int n) {
        const int fromStart = n / 4;
        return head.substring (0, fromStart) + elision + tail.substring (count - (n - fromStart));
    };

    // The most characters that show whole, fewer than the whole text, which
    // did not. More characters mostly take more room, but lines broken at
    // other places may let one more fit where one fewer did not: the search
    // returns a count it saw fit, not always the very largest.
    int fits = 0, fails = longer ? count + 1 : count;
    while (fails - fits > 1)
    {
        const int n = fits + (fails - fits) / 2;
        if (showsWhole (shortened (n), frame))
            fits = n;
        else
            fails = n;
    }
    return shortened (fits);
}

juce::String startWithEllipsis (const juce::String& text, int maxCharacters)
{
    int count = 0;
    const auto end = afterCharacters (text.getCharPointer(), maxCharacters, count);
    if (end.isEmpty())
        return text;
    return juce::String (text.getCharPointer(), end) + "...";
}
} // namespace TextFitting
