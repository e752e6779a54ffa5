#include "ShownName.h"

#include <cstring>
#include <string>

namespace RnLib
{

size_t utf8CharacterAt (const char* bytes, size_t size, size_t at, juce::uint32& code) noexcept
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

    if (size - at <= extra) // cut short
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

bool isEscapedInName (juce::uint32 code) noexcept
{
    return code < 0x20 || (code >= 0x7f && code < 0xa0) // C0, DEL, C1 (NEL among them)
        || code == 0x2028 || code == 0x2029 // line and paragraph separators
        || code == 0x061c || code == 0x200e || code == 0x200f // direction marks
        || (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069); // embeddings, overrides, isolates
}

std::string escapedText (const char* bytes, size_t size, bool keepingNewlines)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string shown;
    juce::uint32 code = 0;

    for (size_t i = 0; i < size;)
    {
        const auto length = utf8CharacterAt (bytes, size, i, code);
        if (length != 0 && ! (isEscapedInName (code) && ! (keepingNewlines && code == '\n')))
        {
            shown.append (bytes + i, length);
            i += length;
            continue;
        }

        // Each byte of it: the bytes after the first of a character start
        // none, and are shown in their turn.
        const auto c = (unsigned char) bytes[i++];
        shown += "\\x";
        shown += digits[c >> 4];
        shown += digits[c & 15];
    }

    return shown;
}

juce::String shownName (const juce::String& name)
{
    // Read as the bytes it holds: a name from the file system need not be
    // UTF-8, and JUCE keeps such bytes as they are.
    const char* const bytes = name.toRawUTF8();
    const auto shown = escapedText (bytes, std::strlen (bytes));
    return juce::String::fromUTF8 (shown.data(), (int) shown.size());
}

} // namespace RnLib
