#pragma once

#include <cstddef>
#include <string>

namespace RnLib
{

/**
    Lets the two things that JUCE's XML writer produces and XML does not
    allow through a conforming XML parser, and back out of it unchanged.

    Attribute names that begin with a digit: the persisted matrices name
    their rows "0", "1", ... as attributes, and every stored state and bank
    holds such names; XML does not allow a name to begin with a digit, '-'
    or '.'. So one '_' is put in front of every attribute name that begins
    with a digit, '-', '.' or '_', and after parsing one leading '_' is
    taken off every attribute name that has one. Names that begin with '_'
    are escaped as well, so the mapping is one to one: "_a" becomes "__a"
    and comes back as "_a", "0" becomes "_0" and comes back as "0".

    References to characters XML does not allow: JUCE writes every
    character outside printable ASCII as a character reference, control
    characters (a bank path may hold one) among them, and its parser read
    them back; XML allows no control character but tab, LF and CR, nor
    U+FFFE or U+FFFF, not even as a reference. In attribute values and
    text, such a reference is replaced by the private-use character
    U+10FFFD followed by the character U+F0000 plus the code; U+10FFFD
    itself, written or referred to, becomes two of it. After parsing,
    unescapeCharacters turns each pair back into the character it stands for.

    The escape reads markup with XML's own boundaries, so that nothing but
    an attribute name or such a character is ever touched: a comment runs
    from "<!--" to the first "-->" after it, a CDATA section from
    "<![CDATA[" to the first "]]>" (inside, references are text: only
    U+10FFFD is doubled), a processing instruction (and the XML
    declaration) from "<?" to the first "?>" after it, an end tag to its
    '>', an attribute value to its closing quote (it may hold '>' and the
    other quote). Everything else is text. A document type or any other
    "<!" declaration, and a start tag that it cannot follow, make it give up
    and the text is refused; where the escape and the parser could read a
    malformed text differently, the parser refuses that text anyway. One
    pass, linear in the text's length; the copy is at most twice as long.

    The escaped copy is then parsed in one piece: handing a parser the text
    in pieces around each change would make it read a start tag with many
    such names again for every piece.

    Element names are not escaped: no stored document has one that begins
    with a digit.
*/
class XmlDialectEscape
{
public:
    enum class Outcome
    {
        unchanged, ///< nothing needed escaping: parse the text itself
        escaped, ///< parse the copy
        refused ///< markup it does not follow, or a tag with too many attributes
    };

    /** Writes the escaped text into escaped (only when the outcome is
        escaped). A start tag with more than maxAttributesPerTag attributes
        is refused here already, before a parser spends work on it. */
    static Outcome escape (const char* text, size_t size, int maxAttributesPerTag, std::string& escaped);

    /** The attribute name as the document wrote it: the parsed name without
        its one leading '_', when it has one. */
    static const char* unescapeName (const char* parsedName) noexcept;

    /** The parsed UTF-8 text of an attribute value, a text run or a CDATA
        section, with every escaped character back as the document wrote it. */
    static std::string unescapeCharacters (const char* parsed, size_t size);

private:
    XmlDialectEscape() = delete;
};

} // namespace RnLib
