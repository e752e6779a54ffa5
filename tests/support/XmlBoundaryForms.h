// Where comments, processing instructions and CDATA sections end, in the
// forms that readers get wrong; and texts built around one of them. Each is
// either well-formed (the form adds nothing to the tree) or refused whole.
#pragma once

#include <string>
#include <vector>

namespace XmlBoundaryForms
{
struct Form
{
    const char* name;
    std::string text;
    bool wellFormed;
};

inline const std::vector<Form>& all()
{
    static const std::vector<Form> forms = {
        { "<!--> (a comment opener, not a comment)", "<!-->", false },
        { "<!---> (no comment either)", "<!--->", false },
        { "<!--> closed later", "<!--> x -->", true },
        { "<!---> closed later", "<!---> x -->", true },
        { "<?> (instruction without target)", "<?>", false },
        { "<?> closed later", "<?> x ?>", false },
        { "<?"
          "?>",
          "<?"
          "?>",
          false },
        { "<!----> (an empty comment)", "<!---->", true },
        { "-- inside a comment", "<!-- a -- b -->", false },
        { "]]> in text", "]]>", false },
    };
    return forms;
}

/** Where the declaration ends (0 without one). */
inline size_t afterDeclaration (const std::string& document)
{
    return document.compare (0, 5, "<?xml") == 0 ? document.find ("?>") + 2 : 0;
}

/** The form before the root element, after the declaration when there is one. */
inline std::string beforeRoot (const std::string& form, const std::string& document)
{
    const size_t at = afterDeclaration (document);
    return document.substr (0, at) + form + document.substr (at);
}

/** The form as the first content of the root element, which must not be
    empty and whose start tag holds no '>' in a value. */
inline std::string insideRoot (const std::string& form, const std::string& document)
{
    const size_t at = document.find ('>', document.find ('<', afterDeclaration (document))) + 1;
    return document.substr (0, at) + form + document.substr (at);
}

/** Texts that hide markup from a reader that ends a comment at "<!-->":
    to it, a CDATA section follows; to XML, a comment up to " -->", then
    markup. Each ends in "]]>" outside a CDATA section, so none is
    well-formed; inside it, an element holding an instruction and text, a
    million nested elements, 200 000 different attribute names on one
    element, and 200 000 elements of different names. */
inline std::vector<Form> hiddenMarkup (const std::string& root)
{
    const auto wrap = [&] (const std::string& inside) {
        return "<" + root + "><!--><![CDATA[ -->" + inside + "]]></" + root + ">";
    };
    std::string nested, attributes, elements;
    for (int i = 0; i < 1000000; ++i)
        nested += "<a>";
    for (int i = 0; i < 1000000; ++i)
        nested += "</a>";
    for (int i = 0; i < 200000; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";
    for (int i = 0; i < 200000; ++i)
        elements += "<e" + std::to_string (i) + "/>";
    return {
        { "an instruction and text", wrap ("<a><?x?>y</a>"), false },
        { "a million nested elements", wrap (nested), false },
        { "200 000 attribute names", wrap ("<a" + attributes + "/>"), false },
        { "200 000 element names", wrap (elements), false },
    };
}
}
