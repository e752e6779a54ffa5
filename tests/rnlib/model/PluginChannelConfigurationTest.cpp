// The user's channel routing as it travels in the state blob.
#include "ModelTestHelpers.h"
#include "PluginChannelConfiguration.h"
#include "XmlReader.h"

using ModelTest::makeArray;
using ModelTest::rowsOf;

namespace
{

using BoolRows = std::vector<std::vector<bool>>;

// hostToPlugin gets an 8 by 8 diagonal and pluginToHost a 2 by 2 one, while bypass stays empty.
// Row i of hostToPlugin stores i false fillers before its true cell.
PluginChannelConfiguration eightChannelRouting()
{
    PluginChannelConfiguration c;

    for (int i = 0; i < 8; ++i)
        c.hostToPlugin.set (i, i, true);

    c.pluginToHost.set (0, 0, true);
    c.pluginToHost.set (1, 1, true);
    return c;
}

} // namespace

TEST (PluginChannelConfiguration, EmptyConfigurationTree)
{
    PluginChannelConfiguration empty;
    EXPECT_FALSE (empty.hostToPlugin.get (0, 0));
    // A fresh configuration stores no rows in any of its three arrays.
    EXPECT_EQ (empty.hostToPlugin.getNumInputs() + empty.pluginToHost.getNumInputs() + empty.bypass.getNumInputs(), 0);

    const auto tree = empty.createTree ("channelConfiguration");
    const char* names[] = { "hostToPlugin", "pluginToHost", "bypass" };

    // createTree writes one child per array in the order hostToPlugin, pluginToHost, bypass. Each
    // child carries only sizeIns when its array is empty.
    ASSERT_EQ (tree.getNumChildren(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (tree.getChild (i).getType().toString(), names[i]);
        EXPECT_EQ (tree.getChild (i).getNumProperties(), 1);
        EXPECT_EQ ((int) tree.getChild (i)["sizeIns"], 0);
    }
}

TEST (PluginChannelConfiguration, XmlOfTheStateBlobRoundTrips)
{
    auto routing = eightChannelRouting();
    // Row 2 of bypass gets a false filler at column 0 and true at column 1, and rows 0 and 1 stay
    // empty.
    routing.bypass.set (2, 1, true);

    auto xml = routing.createTree ("channelConfiguration").createXml();
    ASSERT_NE (xml, nullptr);
    const auto text = xml->toString();

    auto* h = xml->getChildByName ("hostToPlugin");
    ASSERT_NE (h, nullptr);
    EXPECT_EQ (h->getStringAttribute ("sizeIns"), "8");
    EXPECT_EQ (h->getStringAttribute ("0"), "1");
    EXPECT_EQ (h->getStringAttribute ("1"), "0;1");
    EXPECT_EQ (h->getStringAttribute ("2"), "0;0;1");
    // Row 7 holds seven fillers before its true cell.
    EXPECT_EQ (h->getStringAttribute ("7"), "0;0;0;0;0;0;0;1");
    EXPECT_EQ (xml->getChildByName ("bypass")->getStringAttribute ("2"), "0;1");

    // The text is read with RnLib::XmlReader rather than JUCE's parser and turned back into a
    // tree, the same route a state blob takes.
    auto parsed = RnLib::XmlReader::parse (text);
    ASSERT_NE (parsed, nullptr);
    PluginChannelConfiguration back;
    back.restoreFromTree (juce::ValueTree::fromXml (*parsed));
    EXPECT_TRUE (back == routing);
}

TEST (PluginChannelConfiguration, RestoreTakesOnlyThePresentChildren)
{
    const auto routing = eightChannelRouting();

    juce::ValueTree onlyBypass ("channelConfiguration");
    // "1;yes" reads as two true cells.
    onlyBypass.appendChild (juce::ValueTree ("bypass").setProperty ("sizeIns", 1, nullptr).setProperty ("0", "1;yes", nullptr), nullptr);
    auto target = routing;
    target.bypass.set (3, 3, true);
    // Only a bypass child is present, so only bypass is replaced and its cell at (3, 3) is gone.
    // The other two arrays keep what they held.
    target.restoreFromTree (onlyBypass);

    EXPECT_TRUE (target.hostToPlugin == routing.hostToPlugin);
    EXPECT_TRUE (target.pluginToHost == routing.pluginToHost);
    EXPECT_EQ (rowsOf (target.bypass), (BoolRows{ { true, true } }));

    auto untouched = routing;
    // An invalid tree leaves every array as it was.
    untouched.restoreFromTree (juce::ValueTree());
    EXPECT_TRUE (untouched == routing);

    // A child of another name (from a newer or foreign blob) is ignored.
    juce::ValueTree foreign ("channelConfiguration");
    foreign.appendChild (juce::ValueTree ("sideChain").setProperty ("sizeIns", 2, nullptr), nullptr);
    untouched.restoreFromTree (foreign);
    EXPECT_TRUE (untouched == routing);
}

TEST (PluginChannelConfiguration, EqualityLooksAtStoredCells)
{
    PluginChannelConfiguration a, b;
    // a stores a trailing false cell and b does not, so they differ although every cell reads the
    // same.
    a.hostToPlugin = makeArray<bool> (false, { { true, false } });
    b.hostToPlugin = makeArray<bool> (false, { { true } });
    EXPECT_FALSE (a == b);

    // set stores the false cell explicitly, so the stored rows now match.
    b.hostToPlugin.set (0, 1, false);
    EXPECT_TRUE (a == b);

    // set stores a cell even when it equals the default, so b's bypass gains a row and the
    // configurations differ.
    b.bypass.set (0, 0, false);
    EXPECT_TRUE (a != b);

    PluginChannelConfiguration copy (a);
    // The copy keeps its own rows after the original's are cleared.
    a.hostToPlugin.clear();
    EXPECT_EQ (rowsOf (copy.hostToPlugin), (BoolRows{ { true, false } }));
}
