// The escape that lets attribute names beginning with a digit through the
// XML parser: it escapes attribute names and nothing else, wherever text,
// comments, instructions, CDATA or values make other bytes look like one.
#include "XmlAttributeNameEscape.h"

#include <gtest/gtest.h>

#include <string>

using RnLib::XmlAttributeNameEscape;
using Outcome = XmlAttributeNameEscape::Outcome;

TEST (XmlAttributeNameEscape, EscapesAttributeNamesOnly)
{
    // A refusal covers the whole text. A DOCTYPE or any other declaration, an unclosed comment or
    // value, a name without '=', or a '/' not directly before '>' gives refused rather than a
    // partly escaped result.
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
    };

    // Names that begin with a digit, '-', '.' or '_' get a leading '_'. Only the real attribute 0
    // of <r> changes in the look-alike case. In <!--> the dashes of the opener cannot also close
    // the comment, so s's 1 stays inside it and only t's 2 is escaped.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::string escaped;
        // The 8 is the most attributes one tag may have: a tag with nine refuses the text, and one
        // with eight passes.
        EXPECT_EQ (XmlAttributeNameEscape::escape (c.text.data(), c.text.size(), 8, escaped), c.outcome);
        // The output string is compared only when the outcome is escaped.
        if (c.outcome == Outcome::escaped)
        {
            EXPECT_EQ (escaped, c.escaped);
        }
    }

    // A name that already began with '_' got a second one, so removing one leading '_' gives back
    // each written name. 'a_' has no leading '_' and stays as it is.
    for (const auto& [parsed, written] : { std::pair<std::string, std::string>{ "_0", "0" }, { "__d", "_d" }, { "a_", "a_" }, { "_-f", "-f" } })
        EXPECT_EQ (std::string (XmlAttributeNameEscape::unescape (parsed.c_str())), written);
}
