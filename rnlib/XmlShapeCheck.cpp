/*
 * Decides whether XML bytes from outside may reach JUCE's XmlDocument parser, and parses only
 * those that pass. isAcceptable first checks the whole buffer as strict UTF-8, then a Scanner
 * walks the markup once, keeping open element names on an explicit stack and counting elements,
 * attributes and distinct names against XmlShapeCheck's limits. Names are held as string_views
 * into the caller's bytes, so those bytes must outlive the Scanner. parse trims trailing zero
 * bytes, runs the check and hands the same bytes, decoded, to JUCE's parser.
 */
#include "XmlShapeCheck.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace RnLib
{

namespace
{

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF and
// no zero byte. JUCE's own string code walks such bytes in both directions and
// only agrees with itself on text of this form.
bool isStrictUtf8 (const unsigned char* p, const unsigned char* end)
{
    // Decodes each sequence into code so overlong and out-of-range values can be caught. For
    // example, E2 82 AC gives 0x2 for the lead, then (0x2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C =
    // 0x20AC, which is accepted.
    while (p < end)
    {
        const unsigned lead = *p++;

        if (lead < 0x80)
        {
            if (lead == 0)
                return false;
            continue;
        }

        int extra;
        unsigned code;

        // Leads 0xC0 and 0xC1 could only encode values below 0x80, and leads above 0xF4 could only
        // encode values above U+10FFFF. Continuation bytes 0x80 to 0xBF seen as a lead also fall
        // through to the refusal.
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            extra = 1;
            code = lead & 0x1f;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            code = lead & 0x0f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            code = lead & 0x07;
        }
        else
            return false;

        // A sequence cut off by the end of the buffer is refused before any of its bytes are read.
        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i)
        {
            const unsigned next = *p++;
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }

        // E0 80 80 decodes to 0, below 0x800, so it is refused as overlong. ED A0 80 decodes to
        // 0xD800, a surrogate, and F4 90 80 80 decodes to 0x110000, above U+10FFFF.
        if (extra == 2 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff)))
            return false;
        if (extra == 3 && (code < 0x10000 || code > 0x10ffff))
            return false;
    }

    return true;
}

// Makes one forward pass; p only moves ahead, so document is meant to be called once per Scanner.
class Scanner
{
public:
    Scanner (const char* text, size_t size) : p (text), end (text + size) {}

    bool document()
    {
        // A document type is refused here too: skipMisc stops at "<!DOCTYPE", and tag then fails
        // because '!' is not a name character.
        if (! skipMisc() || p >= end || *p != '<')
            return false;

        struct Open
        {
            const char* name;
            size_t length;
        };
        std::vector<Open> stack;

        ++p;
        bool isEmpty = false;
        Open root;
        if (! tag (isEmpty, root.name, root.length))
            return false;
        // A root written as "<a/>" leaves the stack empty, so the loop is skipped and only the
        // trailing misc is checked.
        if (! isEmpty)
            stack.push_back (root);

        // Every byte of text that is not markup or '&' is skipped one at a time by the final
        // branch.
        while (! stack.empty())
        {
            if (p >= end)
                return false;

            if (startsWith ("</"))
            {
                p += 2;
                Open closing;
                if (! name (closing.name, closing.length))
                    return false;
                skipSpace();
                if (p >= end || *p != '>')
                    return false;
                ++p;
                const auto& top = stack.back();
                // Compares the closing name with the innermost open name byte for byte, so
                // "<a></b>" is refused.
                if (top.length != closing.length || memcmp (top.name, closing.name, top.length) != 0)
                    return false;
                stack.pop_back();
            }
            else if (startsWith ("<!--"))
            {
                // Comments and CDATA sections are skipped without looking inside them; the first
                // terminator after the opening ends them.
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (*p == '<')
            {
                // Also refuses "<?": JUCE's parser skips a processing
                // instruction as white space, then goes back in front of it
                // for the text that follows, and loops there for good.
                ++p;
                Open child;
                if (! tag (isEmpty, child.name, child.length))
                    return false;
                if (! isEmpty)
                {
                    // Keeps the stack at no more than maxDepth open elements; a self-closing child
                    // is never pushed.
                    if ((int) stack.size() >= XmlShapeCheck::maxDepth)
                        return false;
                    stack.push_back (child);
                }
            }
            else if (*p == '&')
            {
                if (! entity())
                    return false;
            }
            else
            {
                ++p;
            }
        }

        // After the root closes, only white space, comments and processing instructions may
        // follow, up to the very end.
        return skipMisc() && p == end;
    }

private:
    const char* p;
    const char* end;
    int elements = 0;
    int attributes = 0;

    // Every different name gets a number; an element's attribute names are
    // marked with the element's serial to find one used twice.
    std::unordered_map<std::string_view, int> nameNumbers;
    // Indexed by name number, this holds the serial of the last element that used the name for an
    // attribute. Serials only grow, so no reset is needed between elements: in element 5, a="1"
    // sets the entry to 5, and a second a= finds 5 and is refused.
    std::vector<int> lastElementOfName;

    bool startsWith (const char* s) const
    {
        const size_t n = strlen (s);
        return (size_t) (end - p) >= n && memcmp (p, s, n) == 0;
    }

    // On success p is left just past the terminator. On failure the caller refuses the text, so
    // where p stops does not matter.
    bool skipPast (const char* terminator)
    {
        const size_t n = strlen (terminator);
        for (; (size_t) (end - p) >= n; ++p)
            if (memcmp (p, terminator, n) == 0)
            {
                p += n;
                return true;
            }
        return false;
    }

    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameChar (char c)
    {
        // Every byte at or above 0x80 counts as a name character, so non-ASCII names pass without
        // being classified.
        return (unsigned char) c >= 0x80 || juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == ':'
            || c == '.' || c == '-';
    }

    void skipSpace()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    // White space, comments and processing instructions (the declaration
    // among them) before and after the root element.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else
                return true;
        }
    }

    bool name (const char*& start, size_t& length)
    {
        start = p;
        while (p < end && isNameChar (*p))
            ++p;
        length = (size_t) (p - start);
        // An empty name is refused, which rejects "<>", "< a" and "</>".
        return length > 0;
    }

    // The name's number, or -1 when it would be one name too many.
    int numberOf (const char* start, size_t length)
    {
        const std::string_view key (start, length);
        const auto found = nameNumbers.find (key);
        if (found != nameNumbers.end())
            return found->second;
        if ((int) nameNumbers.size() >= XmlShapeCheck::maxDistinctNames)
            return -1;
        // Numbers follow insertion order, so lastElementOfName grows in step with nameNumbers.
        const int number = (int) nameNumbers.size();
        nameNumbers.emplace (key, number);
        lastElementOfName.push_back (-1);
        return number;
    }

    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#nnn;" or "&#xhhh;" only.
    bool entity()
    {
        ++p;
        for (const char* known : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (startsWith (known))
            {
                p += strlen (known);
                return true;
            }
        if (p >= end || *p != '#')
            return false;
        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        long code = 0;
        int digits = 0;
        for (; p < end && *p != ';'; ++p, ++digits)
        {
            const int value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                                  : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (value < 0 || digits >= 7)
                return false;
            code = code * (hex ? 16 : 10) + value;
        }
        if (p >= end || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        ++p;
        return true;
    }

    // After "<": name and attributes; sets isEmpty for "/>".
    bool tag (bool& isEmpty, const char*& tagName, size_t& tagLength)
    {
        // Element names share the distinct-name limit with attribute names.
        if (! name (tagName, tagLength) || numberOf (tagName, tagLength) < 0)
            return false;

        // Serials start at 0, and elements is compared after the increment, so element number
        // maxElements + 1 is refused.
        const int serial = elements++;
        if (elements > XmlShapeCheck::maxElements)
            return false;

        for (;;)
        {
            const char* before = p;
            skipSpace();
            if (startsWith ("/>"))
            {
                p += 2;
                isEmpty = true;
                return true;
            }
            if (p < end && *p == '>')
            {
                ++p;
                isEmpty = false;
                return true;
            }
            const char* attributeName;
            size_t attributeLength;
            // p == before means no white space came before the name, so "<a b='1'c='2'>" is
            // refused at c.
            if (p == before || ! name (attributeName, attributeLength))
                return false;

            const int number = numberOf (attributeName, attributeLength);
            if (number < 0 || lastElementOfName[(size_t) number] == serial)
                return false;
            lastElementOfName[(size_t) number] = serial;

            skipSpace();
            if (p >= end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (p >= end || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            // A value may hold '>' and the other quote, but any '&' in it must form a valid
            // reference.
            while (p < end && *p != quote)
            {
                if (*p == '<')
                    return false;
                if (*p == '&')
                {
                    if (! entity())
                        return false;
                }
                else
                    ++p;
            }
            if (p >= end)
                return false;
            ++p;
            if (++attributes > XmlShapeCheck::maxAttributes)
                return false;
        }
    }
};

} // namespace

bool XmlShapeCheck::isAcceptable (const void* data, size_t size)
{
    // Null, empty and oversized input is refused before any byte is read.
    if (data == nullptr || size == 0 || size > maxTextBytes)
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data);
    if (! isStrictUtf8 (bytes, bytes + size))
        return false;

    Scanner scanner (static_cast<const char*> (data), size);
    return scanner.document();
}

std::unique_ptr<juce::XmlElement> XmlShapeCheck::parse (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    // Only zero bytes at the very end are trimmed. A zero byte inside the text remains and fails
    // the UTF-8 check.
    while (bytes != nullptr && size > 0 && bytes[size - 1] == 0)
        --size;

    if (! isAcceptable (bytes, size))
        return nullptr;

    // JUCE's parser may still return null for text that passes, as it does when it finds an error.
    return juce::XmlDocument::parse (juce::String::fromUTF8 (bytes, (int) size));
}

std::unique_ptr<juce::XmlElement> XmlShapeCheck::parse (const juce::String& text)
{
    // Counted by hand: String::getNumBytesAsUTF8 decodes the text and
    // miscounts bytes that are not UTF-8.
    const char* bytes = text.toRawUTF8();
    // strlen stops at the first zero byte, so any bytes after it are never checked or parsed.
    return parse (bytes, strlen (bytes));
}

} // namespace RnLib
