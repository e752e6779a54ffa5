// The persistence base: child trees, XML text, memory blocks, files and the
// changed-since hash, shown through a small object with two child arrays.
#include "MemoryInUse.h"
#include "ModelTestHelpers.h"

using ModelTest::makeArray;
using ModelTest::rowsOf;
using RnLib::ChannelMixerArray;

namespace
{

// store writes one property and two named child trees. restore reads them back, with "untitled" as
// the title when the property is absent.
struct Holder : public RnLib::RestoreableObject
{
    juce::Identifier getIdentifier() const override { return "Holder"; }

    void store() override
    {
        setProperty ("title", title);
        storeChild ("gains", gains);
        storeChild ("routing", routing);
    }

    void restore() override
    {
        title = getProperty ("title", "untitled").toString();
        restoreChild ("gains", gains);
        restoreChild ("routing", routing);
    }

    juce::String title{ "first" };
    ChannelMixerArray<float> gains{ 0.0f };
    ChannelMixerArray<int> routing{ -1 };
};

// Exposes the child operations that a subclass calls inside store and restore.
struct Probe : public Holder
{
    // The hooks run after Holder's own store or restore, while the object's tree is being built or
    // read, so a test can call the child operations at that point.
    std::function<void (Probe&)> onStore, onRestore;

    void store() override
    {
        Holder::store();
        if (onStore) onStore (*this);
    }
    void restore() override
    {
        Holder::restore();
        if (onRestore) onRestore (*this);
    }
};

Holder makeHolder()
{
    Holder h;
    h.title = "routing A";
    h.gains = makeArray<float> (0.0f, { { 0.5f }, {}, { 0.0f, 0.25f } });
    h.routing = makeArray<int> (-1, { { 2, 5 } });
    return h;
}

void expectSameContent (const Holder& a, const Holder& b)
{
    EXPECT_EQ (a.title, b.title);
    EXPECT_TRUE (a.gains == b.gains);
    EXPECT_TRUE (a.routing == b.routing);
}

// The hash multiplies by 101 and adds each code point, in unsigned 64 bits so overflow wraps. For
// "ab", h goes 0, then 97, then 97 * 101 + 98 = 9895.
juce::int64 referenceHash (const juce::String& text)
{
    juce::uint64 h = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = h * 101 + (juce::uint64) p.getAndAdvance();

    return (juce::int64) h;
}

} // namespace

TEST (RestoreableObject, TreeXmlTextAndMemoryRoundTrips)
{
    auto source = makeHolder();

    Holder fromTree;
    fromTree.restoreFromTree (source.createTree ("Holder"));
    expectSameContent (fromTree, source);

    const auto text = source.toXmlString();
    EXPECT_TRUE (text.startsWith ("<Holder title=\"routing A\">")) << text;
    // toXmlString leaves out the XML declaration that saveToFile writes.
    EXPECT_FALSE (text.contains ("<?xml"));
    Holder fromText;
    ASSERT_TRUE (fromText.restoreFromXmlText (text));
    expectSameContent (fromText, source);

    // A block that held a longer text ends exactly as long as the new one.
    juce::MemoryBlock block (4096, true);
    source.writeXmlToMemoryBlock (block);
    EXPECT_EQ (block.toString(), text);
    EXPECT_EQ (block.getSize(), (size_t) text.getNumBytesAsUTF8());

    // The size is given once exactly and once as -1, which reads up to the appended zero byte.
    for (int count : { (int) block.getSize(), -1 })
    {
        juce::MemoryBlock terminated (block);
        terminated.append ("\0", 1);
        Holder fromData;
        fromData.restoreFromXmlData (terminated.getData(), count);
        expectSameContent (fromData, source);
    }

    Holder untouched;
    // A null pointer or a zero size must leave the object untouched.
    untouched.restoreFromXmlData (nullptr, 10);
    untouched.restoreFromXmlData (block.getData(), 0);
    EXPECT_EQ (untouched.title, "first");
}

TEST (RestoreableObject, RestoreLeavesObjectAloneOnUnsuitableText)
{
    auto source = makeHolder();
    const auto good = source.toXmlString();

    // (text, matches the identifier when case is ignored)
    const struct
    {
        juce::String text;
        bool matching;
    } cases[] = {
        { good.replace ("<Holder", "<holder").replace ("</Holder>", "</holder>"), true },
        { good.replace ("<Holder", "<Other").replace ("</Holder>", "</Other>"), false },
        { "not xml at all", false },
        { "", false },
        { "<?xml version=\"1.0\"?>", false },
    };

    // A tag that matches only when case is ignored is reported as matching by isMatchingXmlText,
    // yet restoreFromXmlText still refuses it. In every case the target keeps its defaults.
    for (const auto& c : cases)
    {
        Holder target;
        EXPECT_EQ (target.isMatchingXmlText (c.text), c.matching) << c.text;
        EXPECT_FALSE (target.restoreFromXmlText (c.text)) << c.text;
        EXPECT_EQ (target.title, "first");
        EXPECT_EQ (target.gains.getNumInputs(), 0);
    }

    Holder target;
    EXPECT_TRUE (target.isMatchingXmlText (good));
}

TEST (RestoreableObject, MissingPropertiesAndChildrenKeepDefaultsOrMembers)
{
    Holder target;
    target.routing = makeArray<int> (-1, { { 3 } });

    // The text has no title and no routing child. The title therefore takes getProperty's
    // fallback, and routing keeps the member content set above.
    ASSERT_TRUE (target.restoreFromXmlText ("<Holder><gains sizeIns=\"1\" 0=\"0.5\"/></Holder>"));
    EXPECT_EQ (target.title, "untitled");
    EXPECT_EQ (rowsOf (target.gains), (std::vector<std::vector<float>>{ { 0.5f } }));
    EXPECT_EQ (rowsOf (target.routing), (std::vector<std::vector<int>>{ { 3 } }));
}

TEST (RestoreableObject, XmlRestoresDoNotKeepTheNamesOfTheirText)
{
    // Every attribute name of a text becomes a juce::Identifier, whose text
    // JUCE keeps in its global pool: each way of reading XML text lets go of
    // the names only that text held. Names of 8 MiB, one for each round,
    // show in the memory in use as the allocator counts it (glibc's; a
    // sanitizer's allocator leaves its counts at 0, and the test has nothing
    // to see).
    if (TestSupport::memoryInUse() == 0)
        GTEST_SKIP() << "the allocator does not count what is in use";

    // 8 << 20 bytes is 8 MiB per name. Six kept names would add 48 MiB, while the check allows
    // less than 16 MiB.
    constexpr int nameBytes = 8 << 20, rounds = 6;
    // The round number ends the attribute name, so no two rounds share an identifier.
    const auto textNamed = [] (int round) {
        return "<Holder " + juce::String::repeatedString ("n", nameBytes) + juce::String (round) + "=\"1\" title=\"t\"/>";
    };
    ModelTest::TempFolder temp;
    const auto file = temp.folder.getChildFile ("holder.xml");

    const struct
    {
        const char* way;
        std::function<bool (Holder&, const juce::String&)> read; // true when the text was taken as the object's
    } ways[] = {
        { "restoreFromXmlText", [] (Holder& h, const juce::String& text) { return h.restoreFromXmlText (text); } },
        { "restoreFromXmlData",
          [] (Holder& h, const juce::String& text) {
              // restoreFromXmlData reports nothing, so the title is cleared first and success is
              // read from its coming back as "t".
              h.title = {};
              h.restoreFromXmlData (text.toRawUTF8(), -1);
              return h.title == "t";
          } },
        { "isMatchingXmlText", [] (Holder& h, const juce::String& text) { return h.isMatchingXmlText (text); } },
        { "restoreFromFile",
          [&] (Holder& h, const juce::String& text) { return file.replaceWithText (text) && h.restoreFromFile (file).isEmpty(); } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.way);
        Holder holder;
        // Once, so that what the object keeps of a text is in use before counting.
        EXPECT_TRUE (way.read (holder, textNamed (rounds)));
        const auto before = TestSupport::memoryInUse();

        for (int round = 0; round < rounds; ++round)
            EXPECT_TRUE (way.read (holder, textNamed (round)));

        // Kept for good, the names would take 6 x 8 MiB.
        EXPECT_LT (TestSupport::memoryInUse() - before, (std::int64_t) nameBytes * 2);
    }
}

TEST (RestoreableObject, FileRoundTripAndItsFailures)
{
    ModelTest::TempFolder temp;
    auto source = makeHolder();
    const auto file = temp.folder.getChildFile ("holder.xml");

    // The file already holds other content, so saveToFile must replace it.
    ASSERT_TRUE (file.replaceWithText ("old content"));
    EXPECT_EQ (source.saveToFile (file, false), "");
    // Saving with false leaves the hash at 0. Saving with true sets it to the hash of the text
    // written to the file.
    EXPECT_EQ (source.getHash(), 0);
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    Holder loaded;
    EXPECT_EQ (loaded.restoreFromFile (file), "");
    expectSameContent (loaded, source);

    EXPECT_EQ (source.saveToFile (file, true), "");
    EXPECT_EQ (source.getHash(), referenceHash (file.loadFileAsString()));

    // The target folder does not exist.
    source.title = "changed";
    // The title changes before the failing saves, so a hash still equal to the old file's text
    // shows that a failed write leaves the hash as it was.
    EXPECT_EQ (source.saveToFile (temp.folder.getChildFile ("missing/holder.xml"), true), "Error writing file");

    // The target is a folder with content: it cannot be replaced and stays as it was.
    const auto blocked = temp.folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.getChildFile ("inside.txt").create().wasOk());
    EXPECT_EQ (source.saveToFile (blocked, true), "Error writing file");
    EXPECT_TRUE (blocked.getChildFile ("inside.txt").existsAsFile());
    EXPECT_EQ (source.getHash(), referenceHash (file.loadFileAsString()));

    // Restoring from unusable files names the problem and changes nothing.
    const auto lowerCase = temp.folder.getChildFile ("lower.xml");
    ASSERT_TRUE (lowerCase.replaceWithText (file.loadFileAsString().replace ("Holder", "holder")));
    const auto garbage = temp.folder.getChildFile ("garbage.xml");
    ASSERT_TRUE (garbage.replaceWithText ("\x01\x02 no xml"));

    const struct
    {
        juce::File file;
        const char* message;
    } cases[] = {
        { temp.folder.getChildFile ("absent.xml"), "Not a valid project!" },
        { garbage, "Not a valid project!" },
        { temp.folder, "Not a valid project!" },
        { lowerCase, "The document contains errors and couldn't be parsed!" },
    };

    for (const auto& c : cases)
    {
        Holder target;
        EXPECT_EQ (target.restoreFromFile (c.file), c.message) << c.file.getFullPathName();
        EXPECT_EQ (target.title, "first");
    }
}

TEST (RestoreableObject, HashFollowsTheXmlText)
{
    // hashOfText must equal the reference for empty, ASCII, non-ASCII and long texts. For
    // non-ASCII text the reference adds code points, not UTF-8 bytes.
    for (const auto& text : { juce::String(), juce::String ("a"), juce::String ("<Holder title=\"x\"/>"),
                              juce::String (juce::CharPointer_UTF8 ("\xc3\xa4\xe2\x82\xac")),
                              juce::String::repeatedString ("long text ", 40) })
        EXPECT_EQ (RnLib::RestoreableObject::hashOfText (text), referenceHash (text)) << text;

    auto holder = makeHolder();
    // A fresh object's hash is 0, so it reports a change until updateHash runs.
    EXPECT_TRUE (holder.hasChanged());

    holder.updateHash();
    EXPECT_FALSE (holder.hasChanged());

    holder.routing.set (0, 0, 4);
    EXPECT_TRUE (holder.hasChanged());

    // Setting the cell back yields the same XML text and so the same hash. hasChanged compares
    // content, not the edits that led to it.
    holder.routing.set (0, 0, 2);
    EXPECT_FALSE (holder.hasChanged());

    // The stream is written before the title changes, so the hash taken from it describes the old
    // title and hasChanged sees the current content as different.
    auto stream = holder.writeXml (true, nullptr);
    ASSERT_NE (stream, nullptr);
    holder.title = "other";
    holder.updateHashFromStream (*stream);
    EXPECT_EQ (holder.getHash(), referenceHash (stream->toUTF8()));
    EXPECT_TRUE (holder.hasChanged());
}

TEST (RestoreableObject, EachCreateTreeGivesAnIndependentTree)
{
    auto holder = makeHolder();
    const auto first = holder.createTree ("Holder");

    holder.title = "second";
    holder.routing.set (1, 0, 7);
    // Row 1 added to routing makes its sizeIns 2 in the second tree, while the first tree keeps
    // one row and the old title.
    const auto second = holder.createTree ("Holder");

    EXPECT_EQ (first["title"].toString(), "routing A");
    EXPECT_EQ ((int) first.getChildWithName ("routing")["sizeIns"], 1);
    EXPECT_EQ (second["title"].toString(), "second");
    EXPECT_EQ ((int) second.getChildWithName ("routing")["sizeIns"], 2);
}

TEST (RestoreableObject, StoreChildKeepsTheFirstOfAName)
{
    Probe probe;
    probe.routing = makeArray<int> (-1, { { 1 } });
    ChannelMixerArray<int> other = makeArray<int> (-1, { { 8, 8 } });
    // The hook stores a second "routing" after Holder's own. storeChild keeps the first, so the
    // tree still has two children and routing's row text is "1".
    probe.onStore = [&] (Probe& p) { p.storeChild ("routing", other); };

    const auto tree = probe.createTree ("Holder");
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChildWithName ("routing")["0"].toString(), "1");
}

TEST (RestoreableObject, ChildOperations)
{
    Probe probe;
    ChannelMixerArray<int> a = makeArray<int> (-1, { { 1 } });
    ChannelMixerArray<int> b = makeArray<int> (-1, { { 2, 2 } });

    probe.onStore = [&] (Probe& p) {
        // Both objects added under one name become two children of a single "list" child, each
        // with the type ChannelMixerArray.
        p.addChildObject ("list", a);
        p.addChildObject ("list", b);

        juce::ValueTree parent ("elsewhere");
        juce::ValueTree moved ("moved");
        parent.appendChild (moved, nullptr);
        // addChildTree moves the tree out of its former parent, which is left with no children.
        p.addChildTree (moved);
        EXPECT_EQ (parent.getNumChildren(), 0);

        // The XML element becomes a child tree appended after all the others.
        p.addChildXml (juce::XmlElement ("fromXml"));
    };

    const auto tree = probe.createTree ("Holder");
    const auto list = tree.getChildWithName ("list");
    ASSERT_EQ (list.getNumChildren(), 2);
    EXPECT_EQ (list.getChild (1).getType().toString(), "ChannelMixerArray");
    EXPECT_TRUE (tree.getChildWithName ("moved").isValid());
    EXPECT_EQ (tree.getChild (tree.getNumChildren() - 1).getType().toString(), "fromXml");

    probe.onRestore = [&] (Probe& p) {
        EXPECT_EQ (p.getNumChildren ("list"), 2);
        EXPECT_EQ (p.getNumChildren ("absent"), 0);

        ChannelMixerArray<int> target (-1);
        // restoreChildAt restores from the object at that index under the named child, here b's
        // rows.
        p.restoreChildAt ("list", 1, target);
        EXPECT_EQ (rowsOf (target), (std::vector<std::vector<int>>{ { 2, 2 } }));

        // Indices outside 0 to 1 and an absent name leave the target untouched, and restoreChild
        // returns false for an absent name.
        for (int index : { -1, 2 })
        {
            ChannelMixerArray<int> untouched = makeArray<int> (-1, { { 5 } });
            p.restoreChildAt ("list", index, untouched);
            p.restoreChildAt ("absent", 0, untouched);
            EXPECT_FALSE (p.restoreChild ("absent", untouched));
            EXPECT_EQ (rowsOf (untouched), (std::vector<std::vector<int>>{ { 5 } }));
        }

        juce::ValueTree found ("moved"), notFound ("absent");
        // When a child of the argument's type exists, the argument ends up referring to that
        // child, which has a parent. Otherwise it stays the parentless tree it was.
        p.getChildTree (found);
        p.getChildTree (notFound);
        EXPECT_TRUE (found.getParent().isValid());
        EXPECT_FALSE (notFound.getParent().isValid());

        auto xml = p.getChildXml ("routing");
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "routing");
        EXPECT_EQ (p.getChildXml ("absent"), nullptr);
    };

    Probe restored;
    // The hook is copied to a fresh object, so these checks run while that object restores from
    // the tree built above.
    restored.onRestore = probe.onRestore;
    restored.restoreFromTree (tree);
}
