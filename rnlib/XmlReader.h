#pragma once

#include <JuceHeader.h>

#include <memory>

namespace RnLib
{

/**
    Reads every XML text that comes from outside: bank headers, the host's
    state chunk, XML files.

    The text is parsed by expat, a conforming parser that reads without
    recursion, refuses anything that is not well-formed and stops at the
    first error; JUCE's own parser is never given outside text (it recurses
    once per nesting level, loops on some malformed input and goes on after
    errors). Expat's handlers build the juce::XmlElement tree with an
    explicit stack and stop the parse as soon as a limit below is passed, so
    nothing half-built is ever returned.

    The tree is the one JUCE's parser makes of the same well-formed text
    (with empty text elements ignored): elements with their attributes in
    document order, values with their references resolved; a run of
    character data between two pieces of markup (comments inside it do not
    end it) becomes one text element when it holds a character that is not
    white space; each CDATA section becomes a text element of its own, even
    when empty; comments and processing instructions give nothing. As XML
    reads it, a line end (CR LF or CR) is LF, and white space written as
    such inside an attribute value is a blank (JUCE's writer writes it as a
    character reference, which stays as it was).

    Accepted: UTF-8 only (a declared encoding is overridden; a UTF-8 byte
    order mark at the start is allowed), without a document type or entity
    declaration. As JUCE's writer writes them and its parser read them back,
    attribute names may begin with a digit, '-' or '.', and attribute values
    and text may hold references to the control characters, U+FFFE and
    U+FFFF, none of which XML allows (see XmlDialectEscape); element names
    may not, and such characters written as they are, not as references,
    are refused. White space before the first markup and zero bytes after
    the text (a terminator some writers add) are not part of it.

    Refused as well: an attribute whose name begins with "base64:". JUCE's
    ValueTree::fromXml reads such an attribute as a binary block and
    allocates whatever size its value names before reading it; nothing in
    this library writes one.
*/
class XmlReader
{
public:
    /** Largest text accepted, in bytes. */
    static constexpr size_t maxTextBytes = (size_t) 64 * 1024 * 1024;

    /** Deepest nesting accepted: the root element is level 1. */
    static constexpr int maxDepth = 32;

    /** Most elements in one text, text elements included. */
    static constexpr int maxElements = 1 << 18;

    /** Most attributes in one text, all elements together. */
    static constexpr int maxAttributes = 1 << 20;

    /** Most different element and attribute names in one text (every name
        becomes a juce::Identifier, whose text JUCE keeps in a global pool
        until a NamesReleased gives it back). */
    static constexpr int maxDistinctNames = 1024;

    /** The root element of the text, or null when the text is not
        well-formed, breaks one of the rules or limits above, or data is
        null. */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size);

    /** parse on the UTF-8 bytes of a string. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    /** When it goes, gives back the memory of the element and attribute
        names that nothing holds any more. Every name in a parsed tree
        becomes a juce::Identifier, whose text JUCE keeps in a global pool
        that it empties only now and then (when it holds more than 300
        names and 30 s have passed since the last time), so the names of
        outside texts would otherwise stay, however long they were.
        Declared before the trees made of such a text, it goes after them.
        Costs one pass over the pool. */
    class NamesReleased
    {
    public:
        NamesReleased() = default;
        ~NamesReleased();

        NamesReleased (const NamesReleased&) = delete;
        NamesReleased& operator= (const NamesReleased&) = delete;
    };

private:
    XmlReader() = delete;
};

} // namespace RnLib
