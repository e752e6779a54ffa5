// The reader of outside XML: the trees it builds (as JUCE's parser built them
// from the same well-formed text), what it refuses, its limits, and texts
// that hide markup from a reader that ends comments and instructions in the
// wrong place.
#include "ModelTestHelpers.h"
#include "PluginChannelConfiguration.h"
#include "RepeatedText.h"
#include "SConvParameter.h"
#include "XmlBoundaryForms.h"
#include "XmlReadAsBefore.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <string>

using RnLib::XmlReader;

namespace
{

using TestText::repeated;

// nested (depth, inside) wraps inside in depth levels of <a>; for example nested (2, "<e/>") gives
// "<a><a><e/></a></a>", so the element e sits depth + 1 levels below the text's start.
std::string nested (int depth, const std::string& inside = "")
{
    return repeated ("<a>", depth) + inside + repeated ("</a>", depth);
}

// One element with the given number of attributes named a0, a1, ...
std::string withAttributes (int count)
{
    // withAttributes (2) gives "<e a0=\"\" a1=\"\"/>": count attribute names plus the tag name e,
    // so count + 1 different names on one element.
    std::string s = "<e";
    for (int i = 0; i < count; ++i)
        s += " a" + std::to_string (i) + "=\"\"";
    return s + "/>";
}

// One element with the given number of attributes named 0, 1, ...
std::string withRows (int count)
{
    // withRows (2) gives "<e 0=\"\" 1=\"\"/>": digit-led names like these, which the first test
    // requires the reader to accept, giving count + 1 different names with the tag e.
    std::string s = "<e";
    for (int i = 0; i < count; ++i)
        s += " " + std::to_string (i) + "=\"\"";
    return s + "/>";
}

// Elements named t0, t1, ... inside a root.
std::string withElementNames (int count)
{
    // withElementNames (2) gives "<r><t0/><t1/></r>", which has count + 1 different names with the
    // root r, so count = maxDistinctNames - 1 lands exactly on the limit.
    std::string s = "<r>";
    for (int i = 0; i < count; ++i)
        s += "<t" + std::to_string (i) + "/>";
    return s + "</r>";
}

// The size is passed as well as the pointer, so zero bytes inside or after the text reach the
// reader rather than ending it early.
std::unique_ptr<juce::XmlElement> read (const std::string& text) { return XmlReader::parse (text.data(), text.size()); }

// The tree as text: tag(name=value,...)[children], text elements quoted.
juce::String describe (const juce::XmlElement& e)
{
    // Text children are quoted so they can't be taken for elements; for example "<r
    // a='1'><s/>t</r>" gives r(a=1)[s(),"t"]. Attributes keep their stored order, so two trees
    // describe alike only if that order matches too.
    if (e.isTextElement())
        return "\"" + e.getText() + "\"";
    juce::StringArray attributes, children;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        attributes.add (e.getAttributeName (i) + "=" + e.getAttributeValue (i));
    // Recurses into every child, text or element, so the whole tree, not just the root, takes part
    // in each comparison.
    for (auto* child : e.getChildIterator())
        children.add (describe (*child));
    return e.getTagName() + "(" + attributes.joinIntoString (",") + ")"
        + (children.isEmpty() ? juce::String() : "[" + children.joinIntoString (",") + "]");
}

} // namespace

// Each case is checked against its expected tree. When juceReadsIt is set, it is also checked
// against JUCE's own parse of the same text, so the expected string cannot drift from what JUCE
// builds.
TEST (XmlReader, BuildsTheTreeJucesParserBuilt)
{
    const struct
    {
        const char* what;
        std::string text;
        const char* tree;
        bool juceReadsIt; // JUCE's parser reads it as XML does
    } cases[] = {
        { "state as saved, row names beginning with a digit",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<data presetBankFile=\"/b/x.vintrafelsorQMPresetBank\" "
          "currentPresetNumber=\"2\"\n      speakerArrangement=\"L R\">\n  <channelConfiguration>\n"
          "    <hostToPlugin sizeIns=\"2\" 0=\"1\" 1=\"0;1\"/>\n  </channelConfiguration>\n</data>\n",
          "data(presetBankFile=/b/x.vintrafelsorQMPresetBank,currentPresetNumber=2,speakerArrangement=L R)"
          "[channelConfiguration()[hostToPlugin(sizeIns=2,0=1,1=0;1)]]",
          true },
        { "attribute names beginning with '_', a digit, '-' or '.'", "<r _a=\"1\" __=\"2\" 0=\"3\" -x=\"4\" .y=\"5\" _0=\"6\" 0_=\"7\"/>",
          "r(_a=1,__=2,0=3,-x=4,.y=5,_0=6,0_=7)", true },
        { "comments and instructions around the root", "<!-- a --><?x y?>\n<r/><!-- b -->\n<?z?> \n", "r()", true },
        { "text, comments and CDATA inside",
          "<r a='1' b=\"&amp;&lt;&gt;&quot;&apos;\">t<!-- c -->u<![CDATA[<not/> & ]]>&#65;&#x10FFFF;<s/>v</r>",
          "r(a=1,b=&<>\"')[\"tu\",\"<not/> & \",\"A\xf4\x8f\xbf\xbf\",s(),\"v\"]", true },
        { "blank text dropped, blank CDATA kept", "<r> \n <s/> <![CDATA[]]> <![CDATA[ ]]>\t<!-- --> </r>", "r()[s(),\"\",\" \"]", true },
        { "blank text kept in a run that holds more", "<r>\n a <!-- b --> c\n</r>", "r()[\"\n a  c\n\"]", true },
        { "references and line ends", "<r a=\"x&#10;y&#9;z&#13;\">a\r\nb\rc&#00000065;</r>", "r(a=x\ny\tz\r)[\"a\nb\ncA\"]", true },
        { "references to characters XML does not allow, as JUCE writes them",
          "<r a=\"x&#1;y&#31;&#65535;&#xfffe;\">&#8;&#x0B;<![CDATA[&#1;]]><s b='&#12;'/></r>",
          "r(a=x\x01y\x1f\xef\xbf\xbf\xef\xbf\xbe)[\"\x08\x0b\",\"&#1;\",s(b=\x0c)]", true },
        { "the private-use characters that escape them, written and referred to",
          "<r a=\"&#x10FFFD;&#1114109;\xf4\x8f\xbf\xbd\xf3\xb0\x80\x81\">\xf4\x8f\xbf\xbd&#x10fffd;&#983041;"
          "<![CDATA[\xf4\x8f\xbf\xbd\xf3\xb0\x80\x81]]></r>",
          "r(a=\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd\xf3\xb0\x80\x81)[\"\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd\xf3\xb0\x80\x81\","
          "\"\xf4\x8f\xbf\xbd\xf3\xb0\x80\x81\"]",
          true },
        { "UTF-8 text", "<r n=\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xa7\">\xc3\xa4</r>", "r(n=\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xa7)[\"\xc3\xa4\"]", true },
        { "end tags with blanks, values with '>' and the other quote", "<r a='\"1\">' b=\">'\" ><s\n/></r\t>", "r(a=\"1\">,b=>')[s()]", true },
        // JUCE's parser loops for good on an instruction followed by text in an element.
        { "instruction then text", "<data currentPresetNumber=\"1\"><?x?>y</data>", "data(currentPresetNumber=1)[\"y\"]", false },
        { "text, instruction, text", "<r>a<?p?>b<?q?><s/></r>", "r()[\"a\",\"b\",s()]", false },
        // Where XML differs from JUCE's parser.
        { "white space inside a value is a blank", "<r a=\"x\ty\nz\r\n\"/>", "r(a=x y z )", false },
        { "byte order mark", "\xef\xbb\xbf<r/>", "r()", false },
        { "another declared encoding is read as UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xc3\xa4</r>", "r()[\"\xc3\xa4\"]", false },
        { "blanks before the declaration", "\n <?xml version=\"1.0\"?><r/>", "r()", true },
        { "names near the binary prefix, which JUCE's tree reads as text",
          "<r _base64:a=\"1.AAAA\" Base64:b=\"2\" base64=\"3\" xbase64:c=\"4\" base64_d=\"5\"/>",
          "r(_base64:a=1.AAAA,Base64:b=2,base64=3,xbase64:c=4,base64_d=5)", true },
    };

    // ASSERT_NE below returns from the whole test, so a case that is refused stops the cases after
    // it too.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto element = read (c.text);
        ASSERT_NE (element, nullptr);
        EXPECT_EQ (describe (*element), juce::String::fromUTF8 (c.tree));

        // Cases marked false are never handed to JUCE's parser: some would hang it, and the others
        // are where its tree differs from the expected one.
        if (c.juceReadsIt)
        {
            // fromUTF8 is given the byte count so the text is decoded in full, the same bytes the
            // reader saw.
            auto juces = juce::XmlDocument::parse (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));
            ASSERT_NE (juces, nullptr);
            EXPECT_EQ (describe (*element), describe (*juces));
        }
    }

    // A terminating zero (or a few) after the text is not part of it.
    const std::string state = "<data currentPresetNumber=\"3\"/>";
    // The size handed to read counts the zeros, so the reader itself must stop at them. This
    // differs from the refused "zero byte inside" case, where the zero comes before the end of the
    // markup.
    for (size_t zeros : { 1, 4 })
    {
        const auto terminated = state + std::string (zeros, '\0');
        auto element = read (terminated);
        ASSERT_NE (element, nullptr);
        EXPECT_EQ (element->getIntAttribute ("currentPresetNumber"), 3);
    }
    // The juce::String overload must accept the same text.
    EXPECT_NE (XmlReader::parse (juce::String (state)), nullptr);
}

// Every case must come back as nullptr: no partial tree is returned after an error, and no
// document built from a document type or a binary attribute.
TEST (XmlReader, RefusesWhatIsNotWellFormedOrNotForUs)
{
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "instruction in a tag", "<r <?x?> a=\"1\"/>" },
        { "nesting 40000 levels deep", "<data currentPresetNumber=\"2\">" + nested (40000) + "</data>" },
        { "nesting without end", repeated ("<a>", 100000) },
        { "tag not closed", "<data currentPresetNumber=\"2\"" },
        { "attribute without value", "<data currentPresetNumber/>" },
        { "value without quotes", "<data currentPresetNumber=2/>" },
        { "attributes without a blank between", "<r a=\"1\"b=\"2\"/>" },
        { "digit-led attribute without a blank before", "<r a=\"1\"2=\"2\"/>" },
        { "end tag of another element", "<r><s></t></r>" },
        { "element not closed", "<r><s/>" },
        { "two roots", "<r/><s/>" },
        { "text after the root", "<r/>x" },
        { "text before the root", "x<r/>" },
        { "blank after the opening bracket", "< r/>" },
        { "element name beginning with a digit", "<r><0/></r>" },
        { "'<' in an attribute value", "<r a=\"<\"/>" },
        { "attribute twice", "<data currentPresetNumber=\"1\" currentPresetNumber=\"2\"/>" },
        { "digit-led attribute twice", "<r 0=\"1\" 0=\"2\"/>" },
        { "comment not closed", "<r><!-- x</r>" },
        { "CDATA not closed", "<r><![CDATA[ x</r>" },
        { "markup declaration in an element", "<r><!ELEMENT r ANY></r>" },
        { "declaration after a blank in an element", "<r><?xml version=\"1.0\"?></r>" },
        { "document type with entities", "<!DOCTYPE b [<!ENTITY e \"<a/>\">]><r>&e;</r>" },
        { "document type alone", "<?xml version=\"1.0\"?><!DOCTYPE r><r/>" },
        { "unknown entity", "<r>&e;</r>" },
        { "entity without end", "<r a=\"&amp\"/>" },
        { "entity in upper case", "<r>&AMP;</r>" },
        { "character 0", "<r>&#0;</r>" },
        { "surrogate", "<r>&#xD800;</r>" },
        { "beyond U+10FFFF", "<r>&#x110000;</r>" },
        { "no digits", "<r>&#x;</r>" },
        { "invalid lead bytes in a value", "<data presetBankFile=\"banks/\xff\xc0\x80/x.bank\"/>" },
        { "a lone continuation byte", "<data><channelConfiguration><bypass sizeIns=\"1\" 0=\"0\xbb\"/></channelConfiguration></data>" },
        { "overlong form", "<r>\xc0\xaf</r>" },
        { "encoded surrogate", "<r>\xed\xa0\x80</r>" },
        { "beyond U+10FFFF encoded", "<r>\xf4\x90\x80\x80</r>" },
        { "sequence cut short", "<r>\xe2\x82</r>" },
        { "sequence cut by the end", "<r/>\xe2\x82" },
        { "zero byte inside", std::string ("<r>\0</r>", 8) },
        { "control byte", "<r>\x01</r>" },
        { "U+FFFF written as it is", "<r a=\"\xef\xbf\xbf\"/>" },
        { "control character referred to in an element name's place", "<r>&#1</r>" },
        { "binary attribute, sized by its number (JUCE's tree allocated 2 GB)",
          "<data presetBankFile=\"\" currentPresetNumber=\"1\" speakerArrangement=\"\" base64:blob=\"2147483647.AAAA\"/>" },
        { "binary attribute deeper down, honestly sized", "<r><s a=\"1\"><t base64:=\"3.AAAA\"/></s></r>" },
        { "binary attribute of a negative size (JUCE's tree read it as a huge one)", "<r base64:0=\"-1.A\"/>" },
        { "empty", "" },
        { "only a declaration", "<?xml version=\"1.0\"?>" },
        { "only blanks", " \n\t" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The comparison with nullptr also releases any tree that was wrongly built, so a refusal
        // is the only passing outcome.
        EXPECT_EQ (read (c.text), nullptr);
    }

    // A string may hold such bytes too (JUCE copies them unchecked).
    for (const char* bytes : { "<r a=\"\xff\"/>", "<r>\xf0</r>", "<r/>\xfe" })
        EXPECT_EQ (XmlReader::parse (juce::String::fromUTF8 (bytes, (int) strlen (bytes))), nullptr) << bytes;

    // A null pointer with a nonzero size must give nullptr without reading.
    EXPECT_EQ (XmlReader::parse (nullptr, 10), nullptr);
}

// For each limit, text exactly at the limit must be read and the same text with one unit more must
// be refused.
TEST (XmlReader, LimitsHoldAtTheirValueAndRefuseOneMore)
{
    // (text at the limit, the same with one more)
    const auto attributesUpTo = [] (int total) {
        // attributesUpTo (2500) gives r holding two elements with a0..a999 and one with a0..a499.
        // The names repeat from element to element, so the total number of attributes grows while
        // the set of different names stays the same.
        return "<r>" + repeated (withAttributes (1000), total / 1000) + withAttributes (total % 1000) + "</r>";
    };
    std::string large ("<r>");
    // Three bytes of "<r>" plus blanks up to maxTextBytes - 4, then four bytes of "</r>", make
    // exactly maxTextBytes bytes. The oneMore text inserts one blank after "<r>", making
    // maxTextBytes + 1. The blank text is dropped, so only the size is being tested.
    large.resize (XmlReader::maxTextBytes - 4, ' ');
    large += "</r>";

    // Depth counts r, maxDepth - 2 levels of a and then e, which is maxDepth levels. The element
    // cases count r as one. With an even maxElements, the text case holds r, maxElements / 2 - 1
    // elements e and maxElements / 2 runs of "x", which is maxElements nodes in all, so text
    // elements count against the limit.
    const struct
    {
        const char* what;
        std::string atLimit, oneMore;
    } cases[] = {
        { "depth", "<r>" + nested (XmlReader::maxDepth - 2, "<e/>") + "</r>", "<r>" + nested (XmlReader::maxDepth - 1, "<e/>") + "</r>" },
        { "elements", "<r>" + repeated ("<e/>", XmlReader::maxElements - 1) + "</r>", "<r>" + repeated ("<e/>", XmlReader::maxElements) + "</r>" },
        { "elements, text elements among them",
          "<r>x" + repeated ("<e/>x", XmlReader::maxElements / 2 - 1) + "</r>",
          "<r>x" + repeated ("<e/>x", XmlReader::maxElements / 2 - 1) + "<e/></r>" },
        { "attributes", attributesUpTo (XmlReader::maxAttributes), attributesUpTo (XmlReader::maxAttributes + 1) },
        { "different element names", withElementNames (XmlReader::maxDistinctNames - 1), withElementNames (XmlReader::maxDistinctNames) },
        { "different attribute names on one element", withAttributes (XmlReader::maxDistinctNames - 1), withAttributes (XmlReader::maxDistinctNames) },
        { "different row names on one element", withRows (XmlReader::maxDistinctNames - 1), withRows (XmlReader::maxDistinctNames) },
        { "text size", large, large.substr (0, 3) + " " + large.substr (3) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The tree returned for the at-limit text must not be null.
        EXPECT_NE (read (c.atLimit), nullptr);
        // The one-more text must be refused outright, not cut down to fit.
        EXPECT_EQ (read (c.oneMore), nullptr);
    }
}

// The reader's attributes must match those setAttribute builds, in both name order and values.
TEST (XmlReader, AttributesAreTheOnesSetAttributeMakes)
{
    // The attributes are appended without setAttribute's search for one of
    // the same name: the same names and values in the same order, read by
    // the value tree as before.
    // The element's name and two more attributes are among the different names.
    for (int count : { 0, 1, 2, XmlReader::maxDistinctNames - 3 })
    {
        SCOPED_TRACE (count);
        // Inserting at index 2 places the text just after "<e", giving "<e 0=\"x\" _y=\"&lt;\"
        // a0=\"\" ...". These are the same names, in the same order, as the setAttribute calls
        // below. The last count brings the total to e, 0, _y and count names a0 and up, which is
        // exactly maxDistinctNames.
        auto element = read (withAttributes (count).insert (2, " 0=\"x\" _y=\"&lt;\""));
        ASSERT_NE (element, nullptr);

        juce::XmlElement expected ("e");
        expected.setAttribute ("0", "x");
        expected.setAttribute ("_y", "<");
        for (int i = 0; i < count; ++i)
            expected.setAttribute ("a" + juce::String (i), "");

        // Passing false to isEquivalentTo makes attribute order count, so an append in another
        // order would fail here.
        EXPECT_TRUE (element->isEquivalentTo (&expected, false));
        EXPECT_EQ (describe (*element), describe (expected));
        // Comparing value trees checks what the processor restores from each tree, not only the
        // XML.
        EXPECT_TRUE (juce::ValueTree::fromXml (*element).isEquivalentTo (juce::ValueTree::fromXml (expected)));
    }
}

TEST (XmlReader, CommentAndInstructionBoundaries)
{
    // Each form at the top level and inside an element: well-formed ones
    // leave the tree as it is without them, the others are refused.
    const std::string document = "<?xml version=\"1.0\"?><data a=\"1\" 0=\"2\"><e/></data>";
    // plain is the tree with no extra form added. Every well-formed form must leave exactly this
    // description, so comments and instructions add no nodes to the tree.
    const auto plain = describe (*read (document));

    // Each form is read twice, once placed before the root and once inside it, since the reader
    // handles the two places separately.
    for (const auto& form : XmlBoundaryForms::all())
        for (const auto& text : { XmlBoundaryForms::beforeRoot (form.text, document), XmlBoundaryForms::insideRoot (form.text, document) })
        {
            SCOPED_TRACE (text);
            auto element = read (text);
            // Turning both outcomes into strings puts the tree that was built, or "(refused)",
            // into the failure message.
            EXPECT_EQ (element != nullptr ? describe (*element) : "(refused)", form.wellFormed ? plain : "(refused)");
        }

    // Markup hidden behind "<!-->": JUCE's parser looped for good on the
    // first, ran out of stack on the second and took most of a minute over
    // the names of the others.
    for (const auto& attack : XmlBoundaryForms::hiddenMarkup ("data"))
    {
        SCOPED_TRACE (attack.name);
        // Every hidden-markup text must be refused, whatever element name its markup carries.
        EXPECT_EQ (read (attack.text), nullptr);
    }
}

// Texts come from the library's own writers, and each must be read into the tree JUCE's parser
// builds from the same text.
TEST (XmlReader, ReadsWhatTheLibraryWritesAsBefore)
{
    // The persisted matrices (their rows are the digit-led names), the
    // routing parameter and the channel configuration, as XML text with and
    // without declaration, each read as JUCE's parser read it.
    using ModelTest::makeArray;
    // The rows include an empty one and floats whose written forms are unusual: negative zero, a
    // tiny value and one near the float maximum.
    auto gains = makeArray<float> (0.0f, { { 0.1f, 1.0f, -2.5f }, {}, { -0.0f, 1e-10f, 3.0e38f } });
    RnLib::SConvParameter parameter;
    parameter.matrix = makeArray<int> (-1, { { 2, 5 }, {}, { -1, -1, 2, 5 } });
    parameter.looseConnectionsInput = makeArray<bool> (false, { { true, false, true } });
    parameter.outputRerouting = makeArray<float> (0.0f, { { 0.5f } });
    PluginChannelConfiguration routing;
    // Fills 64 entries of hostToPlugin, so its written element carries many digit-led row names.
    for (int i = 0; i < 64; ++i)
        routing.hostToPlugin.set (i, 63 - i, true);
    routing.bypass.set (2, 1, true);

    std::vector<std::string> texts;
    // Each object is written twice, once as a string and once through writeXml, giving the forms
    // with and without a declaration.
    for (RnLib::RestoreableObject* object : std::initializer_list<RnLib::RestoreableObject*>{ &gains, &parameter })
    {
        texts.push_back (object->toXmlString().toStdString());
        auto stream = object->writeXml (true, nullptr);
        texts.push_back (stream->toUTF8().toStdString());
    }
    // The channel configuration goes through a value tree and createXml, the path its state takes
    // when saved.
    texts.push_back (routing.createTree ("channelConfiguration").createXml()->toString().toStdString());

    for (const auto& text : texts)
    {
        int elements = 0;
        // sameTree reports through elements how many elements it compared. At least one is
        // required, so an empty comparison can't pass.
        EXPECT_TRUE (XmlReadAsBefore::sameTree (text, &elements)) << text;
        EXPECT_GE (elements, 1);
    }
}
