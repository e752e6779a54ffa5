#include "RenderText.h"

namespace
{
// The length of the well-formed UTF-8 character at bytes[at], and its code
// point in code; 0 when the bytes there are none.
size_t characterAt (const std::string& bytes, size_t at, juce::uint32& code)
{
    const auto lead = (unsigned char) bytes[at];
    size_t extra = 0;
    juce::uint32 least = 0;

    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    if ((lead & 0xe0) == 0xc0)
        extra = 1, code = lead & 0x1fu, least = 0x80;
    else if ((lead & 0xf0) == 0xe0)
        extra = 2, code = lead & 0x0fu, least = 0x800;
    else if ((lead & 0xf8) == 0xf0)
        extra = 3, code = lead & 0x07u, least = 0x10000;
    else
        return 0;

    if (bytes.size() - at <= extra) // cut short
        return 0;

    for (size_t k = 1; k <= extra; ++k)
    {
        const auto next = (unsigned char) bytes[at + k];
        if ((next & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3fu);
    }

    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return extra + 1;
}

void appendByte (std::string& to, unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    to += "\\x";
    to += digits[c >> 4];
    to += digits[c & 15];
}

// Only ever called with well-formed UTF-8, which the sized conversion takes
// as it is.
juce::String fromWellFormed (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}
}

bool RenderText::isUtf8 (const std::string& bytes)
{
    juce::uint32 code = 0;
    for (size_t i = 0; i < bytes.size();)
    {
        const auto length = characterAt (bytes, i, code);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

juce::String RenderText::shownBytes (const std::string& bytes)
{
    std::string shown;
    for (const unsigned char c : bytes)
        if (c >= 0x20 && c < 0x7f)
            shown += (char) c;
        else
            appendByte (shown, c);
    return fromWellFormed (shown);
}

juce::String RenderText::shown (const std::string& text)
{
    return shownAs (text, false);
}

juce::String RenderText::shownKeepingLines (const std::string& text)
{
    return shownAs (text, true);
}

juce::String RenderText::shownAs (const std::string& text, bool keepingLines)
{
    std::string shown;
    juce::uint32 code = 0;

    for (size_t i = 0; i < text.size();)
    {
        const auto length = characterAt (text, i, code);
        const bool control = (code < 0x20 && ! (keepingLines && code == '\n')) || (code >= 0x7f && code < 0xa0);

        if (length == 0 || control)
        {
            appendByte (shown, (unsigned char) text[i]);
            ++i;
            continue;
        }

        shown.append (text, i, length);
        i += length;
    }

    return fromWellFormed (shown);
}
