/*
 * Turns outside bytes into juce::Strings. isUtf8 walks the bytes one character at a time through
 * RnLib::utf8CharacterAt, shownBytes escapes every byte itself, and shown and shownKeepingLines
 * leave escaping to RnLib::escapedText. Every result is converted with fromWellFormed's sized
 * conversion.
 */
#include "RenderText.h"

#include "ShownName.h"

namespace
{
void appendByte (std::string& to, unsigned char c)
{
    // The upper four bits give the first digit, so byte 0xC3 is written as \xC3.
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
        // A length of 0 is taken as failure, so one bad sequence anywhere makes the answer false;
        // empty input is true.
        const auto length = RnLib::utf8CharacterAt (bytes.data(), bytes.size(), i, code);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

juce::String RenderText::shownBytes (const std::string& bytes)
{
    std::string shown;
    // Only bytes 0x20..0x7E are kept, so the result is pure ASCII: the bytes 'a' and 0x0A become
    // a\x0A.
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
    return fromWellFormed (RnLib::escapedText (text.data(), text.size(), keepingLines));
}
