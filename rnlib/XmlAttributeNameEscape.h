#pragma once

#include <cstddef>
#include <string>

namespace RnLib
{

/**
    Lets attribute names that begin with a digit through an XML parser.

    The persisted matrices name their rows "0", "1", ... as attributes, which
    XML does not allow (a name must not begin with a digit, '-' or '.'), and
    every stored state and bank holds such names. A conforming parser refuses
    them, so before parsing, one '_' is put in front of every attribute name
    that begins with a digit, '-', '.' or '_'; after parsing, one leading '_'
    is taken off every attribute name that has one. Names that begin with '_'
    are escaped as well, so the mapping is one to one: "_a" becomes "__a" and
    comes back as "_a", "0" becomes "_0" and comes back as "0".

    The escape only inserts: it never changes or removes a byte of the text.
    It reads markup with XML's own boundaries, so that nothing but an
    attribute name is ever touched: a comment runs from "<!--" to the first
    "-->" after it, a CDATA section from "<![CDATA[" to the first "]]>", a
    processing instruction (and the XML declaration) from "<?" to the first
    "?>" after it, an end tag to its '>', an attribute value to its closing
    quote (it may hold '>' and the other quote). Everything else is text. A
    document type or any other "<!" declaration, and a start tag that it
    cannot follow, make it give up and the text is refused; where the escape
    and the parser could read a malformed text differently, the parser
    refuses that text anyway. One pass, linear in the text's length.

    The inserted bytes go into a copy that is then parsed in one piece:
    handing a parser the text in pieces around each insertion would make it
    read a start tag with many such names again for every piece.

    Element names are not escaped: no stored document has one that begins
    with a digit.
*/
class XmlAttributeNameEscape
{
public:
    enum class Outcome
    {
        unchanged, ///< no name needed escaping: parse the text itself
        escaped, ///< parse the copy
        refused ///< markup it does not follow, or a tag with too many attributes
    };

    /** Writes the escaped text into escaped (only when the outcome is
        escaped). A start tag with more than maxAttributesPerTag attributes
        is refused here already, before a parser spends work on it. */
    static Outcome escape (const char* text, size_t size, int maxAttributesPerTag, std::string& escaped);

    /** The attribute name as the document wrote it: the parsed name without
        its one leading '_', when it has one. */
    static const char* unescape (const char* parsedName) noexcept;

private:
    XmlAttributeNameEscape() = delete;
};

} // namespace RnLib
