/*
 * Walks the markup once and records where each attribute name starting with a digit, '-', '.' or
 * '_' begins. escape then copies the text with one '_' inserted at each of those offsets, and
 * unescape strips one leading '_' from a parsed name. Reader moves a single cursor forward through
 * comments, CDATA, processing instructions, end tags and start tags. It hands offsets to a
 * callback in increasing order and returns false at markup it refuses. Text outside tags is
 * skipped unread.
 */
#include "XmlAttributeNameEscape.h"

#include <cstring>
#include <string_view>

namespace RnLib
{

namespace
{

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool needsEscape (char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'; }

class Reader
{
public:
    Reader (const char* text, size_t size, int maxAttributesPerTag)
        : view (text, size), limit (maxAttributesPerTag) {}

    // Fills insertions with the offsets of the names to escape; false when
    // the text is to be refused.
    template<typename Insert>
    bool read (Insert&& insert)
    {
        while (at < view.size())
        {
            const size_t open = view.find ('<', at);
            if (open == std::string_view::npos)
                return true;
            at = open;

            if (startsWith ("<!--"))
            {
                // The search for "-->" starts after the opener, so "<!-->" does not close itself.
                if (! skipPast ("-->", 4))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>", 9))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return false;
            }
            else if (startsWith ("<!"))
            {
                // Any other declaration is refused; this test comes after the comment and CDATA
                // tests because both of those also begin with "<!".
                return false;
            }
            else if (startsWith ("</"))
            {
                if (! skipPast (">", 2))
                    return false;
            }
            else if (! startTag (insert))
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
        // Stop bytes end the name, but any other markup byte inside it refuses the text, so an
        // attribute name holding '/' fails while an element name simply ends there.
        while (at < view.size() && ! isSpace (view[at]) && std::strchr (stops, view[at]) == nullptr)
        {
            if (std::strchr ("<>/=\"'", view[at]) != nullptr)
                return false;
            ++at;
        }
        return at > start;
    }

    template<typename Insert>
    bool startTag (Insert& insert)
    {
        ++at;
        if (! name ("/>"))
            return false;

        // The counter is checked before each attribute: a limit of 2 lets two through and refuses
        // a third, and 0 refuses any attribute.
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
                insert (at);
            if (! name ("="))
                return false;
            skipSpace();
            if (at >= view.size() || view[at] != '=')
                return false;
            ++at;
            skipSpace();
            if (at >= view.size() || (view[at] != '"' && view[at] != '\''))
                return false;
            // The value ends at the first quote of the same kind, so it may hold '>' and the other
            // quote.
            const size_t close = view.find (view[at], at + 1);
            if (close == std::string_view::npos)
                return false;
            at = close + 1;
        }
    }
};

} // namespace

XmlAttributeNameEscape::Outcome XmlAttributeNameEscape::escape (const char* text, size_t size, int maxAttributesPerTag,
                                                                std::string& escaped)
{
    size_t copied = 0;
    bool any = false;
    Reader reader (text, size, maxAttributesPerTag);

    const bool readable = reader.read ([&] (size_t offset) {
        // The output string is cleared and sized only at the first insertion; 800 bytes of text
        // reserve 900.
        if (! any)
        {
            escaped.clear();
            escaped.reserve (size + size / 8);
            any = true;
        }
        // Copies everything since the previous insertion, then the '_': for <r _a="x" 0="y"/> the
        // offsets 3 and 10 give <r __a="x" _0="y"/>.
        escaped.append (text + copied, offset - copied);
        escaped += '_';
        copied = offset;
    });

    if (! readable)
        return Outcome::refused;
    if (! any)
        return Outcome::unchanged;

    escaped.append (text + copied, size - copied);
    return Outcome::escaped;
}

const char* XmlAttributeNameEscape::unescape (const char* parsedName) noexcept
{
    // Only one '_' is stripped, so "__a" comes back as "_a"; an empty name is returned as it is.
    return parsedName[0] == '_' ? parsedName + 1 : parsedName;
}

} // namespace RnLib
