// The gate in front of JUCE's XML parser: what it lets through parses to the
// same document, and it refuses every shape that makes the parser loop,
// recurse without bound, read past its buffer or go on after an error.
#include "XmlShapeCheck.h"

#include <gtest/gtest.h>

#include <string>

using RnLib::XmlShapeCheck;

namespace
{

std::string repeated (const std::string& piece, int count)
{
    std::string s;
    s.reserve (piece.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}

std::string nested (int depth, const std::string& inside = "")
{
    return repeated ("<a>", depth) + inside + repeated ("</a>", depth);
}

// One element with the given number of attributes named a0, a1, ...
std::string withAttributes (int count)
{
    std::string s = "<e";
    for (int i = 0; i < count; ++i)
        s += " a" + std::to_string (i) + "=\"\"";
    return s + "/>";
}

// Elements named t0, t1, ... inside a root.
std::string withElementNames (int count)
{
    std::string s = "<r>";
    for (int i = 0; i < count; ++i)
        s += "<t" + std::to_string (i) + "/>";
    return s + "</r>";
}

bool accepted (const std::string& text) { return XmlShapeCheck::isAcceptable (text.data(), text.size()); }

int countChildElements (const juce::XmlElement& e)
{
    int n = 0;
    for (auto* child : e.getChildIterator())
        n += child->isTextElement() ? 0 : 1;
    return n;
}

} // namespace

TEST (XmlShapeCheck, AcceptsWellFormedDocumentsAndParsesThem)
{
    const struct
    {
        const char* what;
        std::string text;
        int children;
    } cases[] = {
        { "state as saved",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<data presetBankFile=\"/b/x.vintrafelsorQMPresetBank\" "
          "currentPresetNumber=\"2\"\n      speakerArrangement=\"L R\">\n  <channelConfiguration>\n"
          "    <hostToPlugin sizeIns=\"2\" 0=\"1\" 1=\"0;1\"/>\n  </channelConfiguration>\n</data>\n",
          1 },
        { "comments and instructions around the root",
          "<!-- a --><?x y?>\n<r/><!-- b -->\n<?z?> \n", 0 },
        { "text, comments and CDATA inside",
          "<r a='1' b=\"&amp;&lt;&gt;&quot;&apos;\">t<!-- c -->u<![CDATA[<not/> & ]]>&#65;&#x10FFFF;<s/>v</r>", 1 },
        { "UTF-8 text", "<r n=\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xa7\">\xc3\xa4</r>", 0 },
        { "nesting at the limit", "<r>" + nested (XmlShapeCheck::maxDepth - 1) + "</r>", 1 },
        { "empty element one level deeper", "<r>" + nested (XmlShapeCheck::maxDepth - 1, "<e/>") + "</r>", 1 },
        { "different names at the limit", withElementNames (XmlShapeCheck::maxDistinctNames - 1), XmlShapeCheck::maxDistinctNames - 1 },
        { "the same attribute on many elements", "<r>" + repeated ("<e a=\"1\" b='2'/>", 10000) + "</r>", 10000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (accepted (c.text));
        auto element = XmlShapeCheck::parse (c.text.data(), c.text.size());
        ASSERT_NE (element, nullptr);
        EXPECT_EQ (countChildElements (*element), c.children);
    }

    // A terminating zero (or a few) after the text is not part of it.
    const std::string state = "<data currentPresetNumber=\"3\"/>";
    EXPECT_FALSE (accepted (state + '\0'));
    for (size_t zeros : { 1, 4 })
    {
        const auto terminated = state + std::string (zeros, '\0');
        auto element = XmlShapeCheck::parse (terminated.data(), terminated.size());
        ASSERT_NE (element, nullptr);
        EXPECT_EQ (element->getIntAttribute ("currentPresetNumber"), 3);
    }
    EXPECT_NE (XmlShapeCheck::parse (juce::String (state)), nullptr);
}

TEST (XmlShapeCheck, RefusesWhatTheParserMishandles)
{
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        // JUCE's parser loops for good on these.
        { "instruction then text in an element", "<data currentPresetNumber=\"1\"><?x?>y</data>" },
        { "instruction then text in a bank header", "<ImpulseBank name=\"x\"><?p?>t</ImpulseBank>" },
        { "instruction then an element", "<r><?x?><s/></r>" },
        { "instruction in a tag", "<r <?x?> a=\"1\"/>" },
        // It recurses per level: the stack runs out, and value trees get slow long before.
        { "nesting one level too deep", "<r>" + nested (XmlShapeCheck::maxDepth) + "</r>" },
        { "nesting 40000 levels deep", "<data currentPresetNumber=\"2\">" + nested (40000) + "</data>" },
        { "nesting without end", repeated ("<a>", 100000) },
        // It returns what it has after an error, or never looks at it.
        { "tag not closed", "<data currentPresetNumber=\"2\"" },
        { "attribute without value", "<data currentPresetNumber/>" },
        { "value without quotes", "<data currentPresetNumber=2/>" },
        { "end tag of another element", "<r><s></t></r>" },
        { "element not closed", "<r><s/>" },
        { "two roots", "<r/><s/>" },
        { "text after the root", "<r/>x" },
        { "text before the root", "x<r/>" },
        { "blank after the opening bracket", "< r/>" },
        { "'<' in an attribute value", "<r a=\"<\"/>" },
        { "attribute twice", "<data currentPresetNumber=\"1\" currentPresetNumber=\"2\"/>" },
        { "comment not closed", "<r><!-- x</r>" },
        { "CDATA not closed", "<r><![CDATA[ x</r>" },
        { "markup declaration in an element", "<r><!ELEMENT r ANY></r>" },
        // Document types bring entities that expand to markup.
        { "document type", "<!DOCTYPE b [<!ENTITY e \"<a/>\">]><r>&e;</r>" },
        { "unknown entity", "<r>&e;</r>" },
        { "entity without end", "<r a=\"&amp\"/>" },
        { "entity in upper case", "<r>&AMP;</r>" },
        { "character 0", "<r>&#0;</r>" },
        { "surrogate", "<r>&#xD800;</r>" },
        { "beyond U+10FFFF", "<r>&#x110000;</r>" },
        { "too many digits", "<r>&#00000065;</r>" },
        { "no digits", "<r>&#x;</r>" },
        // Bytes that are not UTF-8 make JUCE's string code read past its buffer.
        { "invalid lead bytes in a value", "<data presetBankFile=\"banks/\xff\xc0\x80/x.bank\"/>" },
        { "a lone continuation byte", "<data><channelConfiguration><bypass sizeIns=\"1\" 0=\"0\xbb\"/></channelConfiguration></data>" },
        { "overlong form", "<r>\xc0\xaf</r>" },
        { "encoded surrogate", "<r>\xed\xa0\x80</r>" },
        { "beyond U+10FFFF encoded", "<r>\xf4\x90\x80\x80</r>" },
        { "sequence cut short", "<r>\xe2\x82</r>" },
        { "sequence cut by the end", "<r/>\xe2\x82" },
        { "zero byte inside", std::string ("<r>\0</r>", 8) },
        { "byte order mark", "\xef\xbb\xbf<r/>" },
        // Every distinct name stays in JUCE's global pool, filed by insertion.
        { "too many different names", withElementNames (XmlShapeCheck::maxDistinctNames) },
        { "too many different attribute names", withAttributes (XmlShapeCheck::maxDistinctNames) },
        { "too many elements", "<r>" + repeated ("<e/>", XmlShapeCheck::maxElements) + "</r>" },
        { "too many attributes",
          "<r>" + repeated (withAttributes (1000), XmlShapeCheck::maxAttributes / 1000 + 1) + "</r>" },
        { "empty", "" },
        { "only a declaration", "<?xml version=\"1.0\"?>" },
        { "only blanks", " \n\t" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_FALSE (accepted (c.text)); // (some would hang or crash the parser)
        EXPECT_EQ (XmlShapeCheck::parse (c.text.data(), c.text.size()), nullptr);
    }

    // A string may hold such bytes too (JUCE copies them unchecked).
    for (const char* bytes : { "<r a=\"\xff\"/>", "<r>\xf0</r>", "<r/>\xfe" })
        EXPECT_EQ (XmlShapeCheck::parse (juce::String::fromUTF8 (bytes, (int) strlen (bytes))), nullptr) << bytes;

    EXPECT_FALSE (XmlShapeCheck::isAcceptable (nullptr, 10));
    EXPECT_EQ (XmlShapeCheck::parse (nullptr, 0), nullptr);

    // Text larger than the limit is refused before anything looks at it.
    std::string large ("<r>");
    large.resize (XmlShapeCheck::maxTextBytes - 4, ' ');
    large += "</r>";
    EXPECT_TRUE (accepted (large));
    large.insert (3, " ");
    EXPECT_FALSE (accepted (large));
}
