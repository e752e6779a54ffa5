#include "XmlReader.h"

#include "XmlDialectEscape.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace RnLib
{

namespace
{

// juce::XmlElement::setAttribute looks through the element's attributes for
// one of the same name before it appends, so an element with many attributes
// costs the square of their number; expat has already refused a name given
// twice. JUCE's own parser appends through the list's Appender, as a friend
// of the element. The explicit instantiation below reaches the same private
// list (access is not checked on the arguments of an explicit instantiation)
// and the nodes are JUCE's own, so the element holds what setAttribute would
// make of the same names in the same order.
auto& attributeListOf (juce::XmlElement&) noexcept;

template<auto list>
struct AttributeListAccess
{
    friend auto& attributeListOf (juce::XmlElement& element) noexcept { return element.*list; }
};

template struct AttributeListAccess<&juce::XmlElement::attributes>;

// Appends attributes to an element that has none yet, each in constant time.
class AttributeAppender
{
public:
    explicit AttributeAppender (juce::XmlElement& element) : appender (attributeListOf (element)) {}

    void append (const juce::Identifier& name, const juce::String& value) { appender.append (new Node (name, value)); }

private:
    using List = std::remove_reference_t<decltype (attributeListOf (std::declval<juce::XmlElement&>()))>;
    using Node = std::remove_pointer_t<decltype (std::declval<List&>().get())>;

    typename List::Appender appender;
};

// JUCE's ValueTree::fromXml reads an attribute whose name begins with this
// as a binary block, sized by the number its value starts with, whatever
// the value holds.
constexpr char binaryAttributePrefix[] = "base64:";

// Builds the tree from expat's callbacks. Each open element keeps its
// children in a list of its own until its end tag, then takes them in one
// pass (appending to a juce::XmlElement walks its whole child list).
class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, onStart, onEnd);
        XML_SetCharacterDataHandler (parser, onText);
        XML_SetCdataSectionHandler (parser, onCdataStart, onCdataEnd);
        XML_SetProcessingInstructionHandler (parser, onInstruction);
        XML_SetStartDoctypeDeclHandler (parser, onDoctype);
        XML_SetEntityDeclHandler (parser, onEntity);
    }

    std::unique_ptr<juce::XmlElement> takeRoot() { return failed ? nullptr : std::move (root); }

private:
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    XML_Parser parser;
    std::vector<Open> open;
    std::unique_ptr<juce::XmlElement> root;
    std::string text, cdata, scratch;
    bool inCdata = false, failed = false;
    int elements = 0, attributes = 0;
    std::unordered_map<std::string, juce::Identifier> names;

    void fail()
    {
        if (! failed)
            XML_StopParser (parser, XML_FALSE);
        failed = true;
    }

    // The name's identifier; fails the parse when it would be one
    // different name too many.
    const juce::Identifier* identifierOf (const char* name)
    {
        scratch.assign (name);
        auto found = names.find (scratch);
        if (found != names.end())
            return &found->second;
        if ((int) names.size() >= XmlReader::maxDistinctNames)
        {
            fail();
            return nullptr;
        }
        return &names.emplace (scratch, juce::Identifier (juce::String::fromUTF8 (name))).first->second;
    }

    bool addChild (std::unique_ptr<juce::XmlElement> child)
    {
        if (++elements > XmlReader::maxElements)
        {
            fail();
            return false;
        }
        open.back().children.push_back (std::move (child));
        return true;
    }

    void addText (const std::string& bytes, bool evenIfBlank)
    {
        if (open.empty())
            return;
        const auto written = XmlDialectEscape::unescapeCharacters (bytes.data(), bytes.size());
        const auto content = juce::String::fromUTF8 (written.data(), (int) written.size());
        if (evenIfBlank || content.containsNonWhitespaceChars())
            addChild (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (content)));
    }

    // Ends the run of character data before a piece of markup; comments
    // do not end it.
    void endTextRun()
    {
        if (! text.empty())
            addText (text, false);
        text.clear();
    }

    void start (const char* name, const char** atts)
    {
        endTextRun();
        if (failed)
            return;
        if ((int) open.size() >= XmlReader::maxDepth)
            return fail();

        const auto* tag = identifierOf (name);
        if (tag == nullptr)
            return;
        auto element = std::make_unique<juce::XmlElement> (*tag);
        AttributeAppender appender (*element);

        for (; atts[0] != nullptr; atts += 2)
        {
            if (++attributes > XmlReader::maxAttributes)
                return fail();
            const char* written = XmlDialectEscape::unescapeName (atts[0]);
            if (strncmp (written, binaryAttributePrefix, sizeof (binaryAttributePrefix) - 1) == 0)
                return fail();
            const auto* attribute = identifierOf (written);
            if (attribute == nullptr)
                return;
            const auto value = XmlDialectEscape::unescapeCharacters (atts[1], strlen (atts[1]));
            appender.append (*attribute, juce::String::fromUTF8 (value.data(), (int) value.size()));
        }

        if (open.empty())
            ++elements;
        else if (! addChild (nullptr))
            return;
        open.push_back ({ std::move (element), {} });
    }

    void end()
    {
        endTextRun();
        if (failed)
            return;

        Open done = std::move (open.back());
        open.pop_back();
        for (auto child = done.children.rbegin(); child != done.children.rend(); ++child)
            done.element->prependChildElement (child->release());

        if (open.empty())
            root = std::move (done.element);
        else
            open.back().children.back() = std::move (done.element);
    }

    // Runs one callback; nothing may be thrown through expat's C frames, so
    // a failed allocation ends the parse as a refusal.
    template<typename Call>
    static void guarded (void* self, Call&& call)
    {
        auto& b = *static_cast<TreeBuilder*> (self);
        if (b.failed)
            return;
        try
        {
            call (b);
        }
        catch (...)
        {
            b.fail();
        }
    }

    static void XMLCALL onStart (void* self, const XML_Char* name, const XML_Char** atts)
    {
        guarded (self, [&] (TreeBuilder& b) { b.start (name, atts); });
    }

    static void XMLCALL onEnd (void* self, const XML_Char*)
    {
        guarded (self, [] (TreeBuilder& b) { b.end(); });
    }

    static void XMLCALL onText (void* self, const XML_Char* s, int length)
    {
        guarded (self, [&] (TreeBuilder& b) { (b.inCdata ? b.cdata : b.text).append (s, (size_t) length); });
    }

    static void XMLCALL onCdataStart (void* self)
    {
        guarded (self, [] (TreeBuilder& b) {
            b.endTextRun();
            b.inCdata = true;
            b.cdata.clear();
        });
    }

    static void XMLCALL onCdataEnd (void* self)
    {
        guarded (self, [] (TreeBuilder& b) {
            b.inCdata = false;
            b.addText (b.cdata, true);
        });
    }

    static void XMLCALL onInstruction (void* self, const XML_Char*, const XML_Char*)
    {
        guarded (self, [] (TreeBuilder& b) { b.endTextRun(); });
    }

    // The escape before the parse refuses every declaration already; these
    // keep a document type or an entity out should the text reach expat
    // another way.
    static void XMLCALL onDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (self)->fail();
    }

    static void XMLCALL onEntity (void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (self)->fail();
    }
};

struct ParserDeleter
{
    void operator() (XML_Parser p) const { XML_ParserFree (p); }
};

} // namespace

std::unique_ptr<juce::XmlElement> XmlReader::parse (const void* data, size_t size)
{
    if (data == nullptr)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    while (size > 0 && bytes[size - 1] == 0)
        --size;
    while (size > 0 && (*bytes == ' ' || *bytes == '\t' || *bytes == '\n' || *bytes == '\r'))
    {
        ++bytes;
        --size;
    }
    if (size == 0 || size > maxTextBytes)
        return nullptr;

    // No element can hold more attributes than there are different names.
    std::string escaped;
    switch (XmlDialectEscape::escape (bytes, size, maxDistinctNames, escaped))
    {
        case XmlDialectEscape::Outcome::refused: return nullptr;
        case XmlDialectEscape::Outcome::escaped:
            bytes = escaped.data();
            size = escaped.size();
            break;
        case XmlDialectEscape::Outcome::unchanged: break;
    }

    // Created for UTF-8, expat reads every text as UTF-8, whatever its
    // declaration says.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder (parser.get());
    if (XML_Parse (parser.get(), bytes, (int) size, XML_TRUE) != XML_STATUS_OK)
        return nullptr;

    return builder.takeRoot();
}

XmlReader::NamesReleased::~NamesReleased()
{
    // Takes the pool's lock: a name made meanwhile on another thread is
    // held by its maker before the pool lets it go.
    juce::StringPool::getGlobalPool().garbageCollect();
}

std::unique_ptr<juce::XmlElement> XmlReader::parse (const juce::String& text)
{
    // Counted by hand: String::getNumBytesAsUTF8 decodes the text and
    // miscounts bytes that are not UTF-8.
    const char* bytes = text.toRawUTF8();
    return parse (bytes, strlen (bytes));
}

} // namespace RnLib
