// The escape that lets attribute names beginning with a digit, and
// references to characters XML does not allow, through the XML parser: it
// changes those and nothing else, wherever text, comments, instructions,
// CDATA or values make other bytes look like one.
#include "XmlDialectEscape.h"

#include <gtest/gtest.h>

#include <string>

using RnLib::XmlDialectEscape;
using Outcome = XmlDialectEscape::Outcome;

// A forbidden reference becomes the mark followed by a code point that carries the character's
// number. A real mark would then be ambiguous, so every mark, written or referred to, is doubled.
// &#0031; is read as decimal 31, the same character as &#x1F;, and both come out the same.
TEST (XmlDialectEscape, EscapesAttributeNamesAndForbiddenCharactersOnly)
{
    // Refusals and attribute-name escaping work as in the name-only escape. A DOCTYPE, another
    // declaration, an unclosed comment or value, a name without '=', or a stray '/' refuses the
    // whole text.
    const struct
    {
        const char* what;
        std::string text;
        Outcome outcome;
        std::string escaped; // when escaped
    } cases[] = {
        { "names that need it", "<r 0=\"a\" b=\"c\" _d='e' -f=\"\" .g=\"\" h1=\"\"/>", Outcome::escaped,
          "<r _0=\"a\" b=\"c\" __d='e' _-f=\"\" _.g=\"\" h1=\"\"/>" },
        { "blanks around '='", "<r\n1 = \"x\"\t2='y'>t</r>", Outcome::escaped, "<r\n_1 = \"x\"\t_2='y'>t</r>" },
        { "no name that needs it", "<?xml version=\"1.0\"?><r a=\"1\"><s b='2'/></r>", Outcome::unchanged, "" },
        { "look-alikes in text, values, comments, CDATA and instructions",
          "<r 0=\"> 1='x'\" b='\"2=\"'> 3=\"t\" <!-- <s 4=\"\"> --> <![CDATA[<s 5=\"\">]]> <?p <s 6=\"\">?> </r >",
          Outcome::escaped,
          "<r _0=\"> 1='x'\" b='\"2=\"'> 3=\"t\" <!-- <s 4=\"\"> --> <![CDATA[<s 5=\"\">]]> <?p <s 6=\"\">?> </r >" },
        { "<!--> opens a comment that runs to the next -->", "<r><!--><s 1=\"\"> --><t 2=\"\"/></r>", Outcome::escaped,
          "<r><!--><s 1=\"\"> --><t _2=\"\"/></r>" },
        { "<!---> too", "<r><!---><s 1=\"\"> --><t 2=\"\"/></r>", Outcome::escaped, "<r><!---><s 1=\"\"> --><t _2=\"\"/></r>" },
        { "<?> opens an instruction that runs to the next ?>", "<r><?> <s 1=\"\"/> ?><t 2=\"\"/></r>", Outcome::escaped,
          "<r><?> <s 1=\"\"/> ?><t _2=\"\"/></r>" },
        { "a CDATA section ends at the first ]]>", "<r><![CDATA[ ]]><s 1=\"\"/>]]></r>", Outcome::escaped,
          "<r><![CDATA[ ]]><s _1=\"\"/>]]></r>" },
        { "document type", "<!DOCTYPE r><r 0=\"\"/>", Outcome::refused, "" },
        { "other declaration", "<r><!ELEMENT r ANY></r>", Outcome::refused, "" },
        { "comment not closed", "<r 0=\"\"><!-- </r>", Outcome::refused, "" },
        { "value not closed", "<r 0=\"/>", Outcome::refused, "" },
        { "no '=' after a name", "<r 0 a=\"\"/>", Outcome::refused, "" },
        { "'/' not before '>'", "<r 0=\"\" / >", Outcome::refused, "" },
        { "quote in an element name", "<r\"/>", Outcome::refused, "" },
        { "tag with more attributes than allowed", "<r a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\"/>", Outcome::refused, "" },
        { "tags with as many as allowed", "<r a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\"><s 1=\"\"/></r>", Outcome::escaped,
          "<r a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\"><s _1=\"\"/></r>" },
        // U+10FFFD (the mark) and U+F0000 + the character's code stand for it.
        { "forbidden references in values and text", "<r a=\"&#1;b&#x1F;\">&#65535;&#xfffe;&#0031;</r>", Outcome::escaped,
          "<r a=\"\xf4\x8f\xbf\xbd\xf3\xb0\x80\x81"
          "b\xf4\x8f\xbf\xbd\xf3\xb0\x80\x9f\">\xf4\x8f\xbf\xbd\xf3\xbf\xbf\xbf"
          "\xf4\x8f\xbf\xbd\xf3\xbf\xbf\xbe\xf4\x8f\xbf\xbd\xf3\xb0\x80\x9f</r>" },
        { "the mark, written or referred to, is doubled; in CDATA only as written",
          "<r a='\xf4\x8f\xbf\xbd'>&#x10FFFD;<![CDATA[&#1;\xf4\x8f\xbf\xbd]]>&#1114109;</r>", Outcome::escaped,
          "<r a='\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd'>\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd<![CDATA[&#1;\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd]]>"
          "\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd</r>" },
        { "allowed, malformed and out-of-range references, and any in comments and instructions",
          "<r a=\"&#9;&#10;&#13;&#65;&#x;&#1&#X1;&#0;&#xD800;&#x110001;\"><!-- &#1; --><?p &#1;?>&#;&#amp;</r>", Outcome::unchanged, "" },
    };

    // A reference is changed only where it is markup. Inside CDATA, comments and instructions it
    // stays as written, yet a mark written literally inside CDATA is still doubled. Allowed
    // characters such as tab, newline, carriage return and letters stay, as do malformed, zero,
    // surrogate and beyond-range references. A text holding only these comes back as unchanged.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::string escaped;
        // The 8 caps the attributes of one tag, and a ninth refuses the whole text.
        EXPECT_EQ (XmlDialectEscape::escape (c.text.data(), c.text.size(), 8, escaped), c.outcome);
        // The output string is compared only for escaped outcomes.
        if (c.outcome == Outcome::escaped)
        {
            EXPECT_EQ (escaped, c.escaped);
        }
    }

    // unescapeName removes one leading '_', so the doubled '__d' comes back as '_d', while 'a_'
    // stays.
    for (const auto& [parsed, written] : { std::pair<std::string, std::string>{ "_0", "0" }, { "__d", "_d" }, { "a_", "a_" }, { "_-f", "-f" } })
        EXPECT_EQ (std::string (XmlDialectEscape::unescapeName (parsed.c_str())), written);
}

// unescapeCharacters turns a mark plus a code the escape writes back into that character, and a
// doubled mark into one mark.
TEST (XmlDialectEscape, CharactersComeBackAsWritten)
{
    const std::string mark = "\xf4\x8f\xbf\xbd";
    const struct
    {
        const char* what;
        std::string parsed, written;
    } cases[] = {
        { "nothing escaped", "a \xc3\xa4 \xf3\xb0\x80\x81", "a \xc3\xa4 \xf3\xb0\x80\x81" },
        { "control characters, U+FFFE and U+FFFF", "a" + mark + "\xf3\xb0\x80\x81" + mark + "\xf3\xb0\x80\x9f" + mark + "\xf3\xbf\xbf\xbe" + mark + "\xf3\xbf\xbf\xbfz",
          "a\x01\x1f\xef\xbf\xbe\xef\xbf\xbfz" },
        { "doubled marks", mark + mark + mark + mark + "\xf3\xb0\x80\x81", mark + mark + "\xf3\xb0\x80\x81" },
        { "a mark the escape did not write", mark + "x" + mark + "\xf3\xb0\x80\x89" + mark, mark + "x" + mark + "\xf3\xb0\x80\x89" + mark },
        { "a mark cut by the end", "a" + mark + "\xf3\xb0", "a" + mark + "\xf3\xb0" },
    };

    // Four marks before a code become two, and the code stays as written: each pair is read as a
    // doubled mark before the code can be read. A mark followed by anything else, or cut short by
    // the end of the text, is copied unchanged.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (XmlDialectEscape::unescapeCharacters (c.parsed.data(), c.parsed.size()), c.written);
    }
}
