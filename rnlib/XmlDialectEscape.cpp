#include "XmlDialectEscape.h"

#include <cstring>
#include <string_view>

namespace RnLib
{

namespace
{

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool needsEscape (char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'; }

// U+10FFFD in UTF-8: the mark in front of an escaped character.
constexpr std::string_view mark = "\xf4\x8f\xbf\xbd";
// An escaped character c is written as the mark and U+F0000 + c.
constexpr char32_t escapedBase = 0xf0000;

// Control characters but tab, LF and CR, and U+FFFE and U+FFFF: what JUCE
// writes as references and XML does not allow.
bool isForbidden (unsigned long c) { return (c >= 1 && c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0xfffe || c == 0xffff; }

// Appends the UTF-8 bytes of a code point below U+110000.
void appendUtf8 (std::string& s, char32_t c)
{
    if (c < 0x80)
    {
        s += (char) c;
    }
    else if (c < 0x800)
    {
        s += (char) (0xc0 | (c >> 6));
        s += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        s += (char) (0xe0 | (c >> 12));
        s += (char) (0x80 | ((c >> 6) & 0x3f));
        s += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        s += (char) (0xf0 | (c >> 18));
        s += (char) (0x80 | ((c >> 12) & 0x3f));
        s += (char) (0x80 | ((c >> 6) & 0x3f));
        s += (char) (0x80 | (c & 0x3f));
    }
}

std::string escapedCharacter (char32_t c)
{
    std::string s (mark);
    if (c == 0x10fffd)
        s += mark;
    else
        appendUtf8 (s, escapedBase + c);
    return s;
}

class Reader
{
public:
    Reader (const char* text, size_t size, int maxAttributesPerTag)
        : view (text, size), limit (maxAttributesPerTag) {}

    // Hands edit each change (offset, bytes replaced, replacement) in the
    // order of the text; false when the text is to be refused.
    template<typename Edit>
    bool read (Edit&& edit)
    {
        while (at < view.size())
        {
            const size_t open = std::min (view.find ('<', at), view.size());
            characters (at, open, true, edit);
            if (open == view.size())
                return true;
            at = open;

            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                const size_t start = at + 9;
                if (! skipPast ("]]>", 9))
                    return false;
                characters (start, at - 3, false, edit);
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return false;
            }
            else if (startsWith ("<!"))
            {
                return false;
            }
            else if (startsWith ("</"))
            {
                if (! skipPast (">", 2))
                    return false;
            }
            else if (! startTag (edit))
            {
                return false;
            }
        }
        return true;
    }

private:
    std::string_view view;
    size_t at = 0;
    int limit;

    bool startsWith (std::string_view s) const { return view.compare (at, s.size(), s) == 0; }

    // Moves past the first terminator that begins at or after the opener.
    bool skipPast (std::string_view terminator, size_t openerLength)
    {
        const size_t found = view.find (terminator, at + openerLength);
        if (found == std::string_view::npos)
            return false;
        at = found + terminator.size();
        return true;
    }

    void skipSpace()
    {
        while (at < view.size() && isSpace (view[at]))
            ++at;
    }

    // Moves past a name: up to white space or one of the stop bytes; false
    // when the name is empty or runs into a byte no name holds.
    bool name (const char* stops)
    {
        const size_t start = at;
        while (at < view.size() && ! isSpace (view[at]) && std::strchr (stops, view[at]) == nullptr)
        {
            if (std::strchr ("<>/=\"'", view[at]) != nullptr)
                return false;
            ++at;
        }
        return at > start;
    }

    // Escapes what needs it among the characters from..to-1: with
    // references, as in text and attribute values; without, as in CDATA.
    template<typename Edit>
    void characters (size_t from, size_t to, bool withReferences, Edit& edit)
    {
        for (size_t i = from; i < to;)
        {
            if (view[i] != '&' && view[i] != mark[0])
            {
                ++i;
                continue;
            }

            if (view.compare (i, mark.size(), mark) == 0 && i + mark.size() <= to)
            {
                edit (i, mark.size(), escapedCharacter (0x10fffd));
                i += mark.size();
                continue;
            }

            size_t end = i;
            unsigned long code = 0;
            if (withReferences && reference (i, to, end, code) && (isForbidden (code) || code == 0x10fffd))
            {
                edit (i, end - i, escapedCharacter ((char32_t) code));
                i = end;
                continue;
            }

            ++i;
        }
    }

    // A character reference "&#ddd;" or "&#xhhh;" at i: its code (capped
    // above U+10FFFF, where it stops counting) and the offset after it.
    bool reference (size_t i, size_t to, size_t& end, unsigned long& code) const
    {
        if (view[i] != '&' || i + 2 >= to || view[i + 1] != '#')
            return false;
        size_t j = i + 2;
        const bool hex = view[j] == 'x';
        if (hex)
            ++j;
        const size_t digitsStart = j;
        code = 0;
        for (; j < to; ++j)
        {
            const char c = view[j];
            int value;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            else
                break;
            if (code <= 0x10ffff)
                code = code * (hex ? 16 : 10) + (unsigned long) value;
        }
        if (j == digitsStart || j >= to || view[j] != ';')
            return false;
        end = j + 1;
        return true;
    }

    template<typename Edit>
    bool startTag (Edit& edit)
    {
        ++at;
        if (! name ("/>"))
            return false;

        for (int attributes = 0;; ++attributes)
        {
            const size_t before = at;
            skipSpace();
            if (at >= view.size())
                return false;
            if (view[at] == '>')
            {
                ++at;
                return true;
            }
            if (view[at] == '/')
            {
                if (at + 1 >= view.size() || view[at + 1] != '>')
                    return false;
                at += 2;
                return true;
            }
            // An attribute needs white space before it.
            if (at == before || attributes >= limit)
                return false;

            if (needsEscape (view[at]))
                edit (at, 0, "_");
            if (! name ("="))
                return false;
            skipSpace();
            if (at >= view.size() || view[at] != '=')
                return false;
            ++at;
            skipSpace();
            if (at >= view.size() || (view[at] != '"' && view[at] != '\''))
                return false;
            const size_t close = view.find (view[at], at + 1);
            if (close == std::string_view::npos)
                return false;
            characters (at + 1, close, true, edit);
            at = close + 1;
        }
    }
};

} // namespace

XmlDialectEscape::Outcome XmlDialectEscape::escape (const char* text, size_t size, int maxAttributesPerTag,
                                                    std::string& escaped)
{
    size_t copied = 0;
    bool any = false;
    Reader reader (text, size, maxAttributesPerTag);

    const bool readable = reader.read ([&] (size_t offset, size_t length, std::string_view replacement) {
        if (! any)
        {
            escaped.clear();
            escaped.reserve (size + size / 8);
            any = true;
        }
        escaped.append (text + copied, offset - copied);
        escaped += replacement;
        copied = offset + length;
    });

    if (! readable)
        return Outcome::refused;
    if (! any)
        return Outcome::unchanged;

    escaped.append (text + copied, size - copied);
    return Outcome::escaped;
}

const char* XmlDialectEscape::unescapeName (const char* parsedName) noexcept
{
    return parsedName[0] == '_' ? parsedName + 1 : parsedName;
}

std::string XmlDialectEscape::unescapeCharacters (const char* parsed, size_t size)
{
    const std::string_view text (parsed, size);
    size_t i = text.find (mark);
    if (i == std::string_view::npos)
        return std::string (text);

    std::string result;
    size_t copied = 0;

    // The escape writes the mark only before another mark or before a
    // character from U+F0000 on (four bytes, the first F3); anything else
    // after a mark was not written by it and stays as it is.
    for (; i != std::string_view::npos; i = text.find (mark, i))
    {
        const size_t next = i + mark.size();
        result.append (text, copied, i - copied);
        copied = i;

        if (text.compare (next, mark.size(), mark) == 0)
        {
            result += mark;
            copied = next + mark.size();
        }
        else if (next + 4 <= size && (unsigned char) text[next] == 0xf3)
        {
            const auto byte = [&] (size_t k) { return (char32_t) ((unsigned char) text[next + k] & 0x3f); };
            const char32_t c = ((char32_t) 3 << 18 | byte (1) << 12 | byte (2) << 6 | byte (3)) - escapedBase;

            if (c <= 0xffff && isForbidden (c))
            {
                appendUtf8 (result, c);
                copied = next + 4;
            }
        }

        i = copied > i ? copied : next;
    }

    result.append (text, copied, std::string_view::npos);
    return result;
}

} // namespace RnLib
