#pragma once

#include <JuceHeader.h>

#include <memory>

namespace RnLib
{

/**
    The gate in front of JUCE's XML parser for every XML text that comes from
    outside: bank headers, the host's state chunk, XML files.

    JUCE's parser recurses once per nesting level (a deep document exhausts
    the stack, and its value trees get slow long before), loops for good on a
    processing instruction followed by text inside an element, keeps going
    after an error and returns what it has, reads invalid UTF-8 past the end
    of its buffer, and files every distinct element and attribute name in a
    global pool that grows by insertion into a sorted array. So the bytes must
    first pass this strict check; where it accepts, the parser sees the same
    elements at the same depth, and none of the above can happen.

    Accepted: valid UTF-8 without zero bytes; an optional XML declaration,
    comments and processing instructions around exactly one root element; no
    document type; inside elements text, comments, CDATA sections and child
    elements, but no processing instruction; attribute values in quotes
    without '<'; only the five predefined entities and numeric character
    references of characters (not 0, not surrogates, at most U+10FFFF); each
    attribute name at most once per element; closing tags that match; and at
    most the limits below.
*/
class XmlShapeCheck
{
public:
    /** Largest text accepted, in bytes. */
    static constexpr size_t maxTextBytes = (size_t) 64 * 1024 * 1024;

    /** Deepest nesting accepted: the root element is level 1. */
    static constexpr int maxDepth = 32;

    /** Most elements in one text. */
    static constexpr int maxElements = 1 << 18;

    /** Most attributes in one text, all elements together. */
    static constexpr int maxAttributes = 1 << 20;

    /** Most different element and attribute names in one text. */
    static constexpr int maxDistinctNames = 1024;

    /** True when the bytes pass the check. */
    static bool isAcceptable (const void* data, size_t size);

    /** The root element of bytes that pass the check, or null: when they do
        not pass, or when JUCE's parser still finds an error in them. Zero
        bytes at the very end (a terminator some writers add) are not part
        of the text. */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size);

    /** parse on the UTF-8 bytes of a string. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

private:
    XmlShapeCheck() = delete;
};

} // namespace RnLib
