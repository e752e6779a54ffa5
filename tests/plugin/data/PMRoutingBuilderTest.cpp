/*
 * Tests for PMRoutingBuilder, which turns a PluginChannelConfiguration into the matrices that
 * drive processing. adaptToArrangement reshapes the factory host-to-plugin routing to a speaker
 * arrangement text. keepOneOutputPerEar leaves each ear (rows 0 and 1 of pluginToHost) on a single
 * host output. fillEngineMatrix maps each host input to impulse indices and ear outputs.
 * fillDryMix copies the bypass flags into a gain matrix. The two helpers turn a flag matrix into
 * lists of set columns, so whole rows can be compared at once.
 */
#include "PMPluginData.h"
#include "PMRoutingBuilder.h"

#include <gtest/gtest.h>

namespace
{
// Row i of a flag matrix as the columns that are true.
std::vector<int> trueColumns (const RnLib::ChannelMixerArray<bool>& m, int row)
{
    std::vector<int> cols;
    // All 16 columns are read, not just 8, so a cell cleared at column 9 still shows up in a
    // comparison.
    for (int c = 0; c < 16; ++c)
        if (m.get (row, c))
            cols.push_back (c);
    return cols;
}

using Rows = std::vector<std::vector<int>>;

Rows hostRouting (const PluginChannelConfiguration& c)
{
    Rows rows;
    // Only the eight host inputs of the factory layout are compared.
    for (int i = 0; i < 8; ++i)
        rows.push_back (trueColumns (c.hostToPlugin, i));
    return rows;
}
}

TEST (PMRoutingBuilder, ArrangementAdaptsOnlyTheFactoryRouting)
{
    const PMPluginData data;
    const auto factory = data.getDefaultConfiguration();
    // The "L R C Lfe Ls Rs Lc Rc" case shows the factory routing sends host input i to plugin
    // input i.
    const Rows diagonal = { { 0 }, { 1 }, { 2 }, { 3 }, { 4 }, { 5 }, { 6 }, { 7 } };

    // Going by the cases, each named speaker sends its position to a fixed plugin input: L 0, R 1,
    // C 2, Lfe 3, Ls 4, Rs 5, Lc 6, Rc 7. So "L R Ls Rs" sends host input 2 to plugin input 4.
    // Unknown names such as Sl, Cs or Tfl get no input, and a trailing blank is ignored.
    const struct
    {
        const char* text;
        bool adapted;
        Rows rows;
    } cases[] = {
        { "L R C Lfe Ls Rs", true, { { 0 }, { 1 }, { 2 }, { 3 }, { 4 }, { 5 }, {}, {} } },
        { "L R Ls Rs", true, { { 0 }, { 1 }, { 4 }, { 5 }, {}, {}, {}, {} } },
        { "L R Ls Rs Sl Sr ", true, { { 0 }, { 1 }, { 4 }, { 5 }, {}, {}, {}, {} } },
        { "L R C Lfe Ls Rs Lc Rc", true, diagonal },
        { "Lc Rc", true, { { 6 }, { 7 }, {}, {}, {}, {}, {}, {} } },
        { "L R C Ls Rs Cs", true, { { 0 }, { 1 }, { 2 }, { 4 }, { 5 }, {}, {}, {} } },
        { "M", false, diagonal },
        { "", false, diagonal },
        { "Tfl Tfr", true, { {}, {}, {}, {}, {}, {}, {}, {} } },
    };

    for (auto& c : cases)
    {
        // Each case starts from a fresh copy because the call changes cur in place.
        auto cur = factory;
        EXPECT_EQ (PMRoutingBuilder::adaptToArrangement (cur, factory, c.text), c.adapted) << c.text;
        EXPECT_EQ (hostRouting (cur), c.rows) << c.text;
        // Only hostToPlugin may change; the plugin-to-host routing must come back untouched.
        EXPECT_TRUE (cur.pluginToHost == factory.pluginToHost);
    }

    // A routing the user changed stays as it is.
    auto changed = factory;
    // One extra cell is enough to make the routing differ from the factory one, so the adaptation
    // is refused.
    changed.hostToPlugin.set (0, 1, true);
    const auto before = changed;
    EXPECT_FALSE (PMRoutingBuilder::adaptToArrangement (changed, factory, "L R C Lfe Ls Rs"));
    EXPECT_TRUE (changed == before);
}

TEST (PMRoutingBuilder, OneHostOutputPerEar)
{
    using Cells = std::vector<std::pair<int, int>>;
    // Per ear, a connection missing from before wins, the highest such output if there are
    // several. If every connection existed before, the lowest output is kept. An ear with none
    // gives -1.
    const struct
    {
        const char* name;
        Cells now, before;
        int left, right;
    } cases[] = {
        { "factory", { { 0, 0 }, { 1, 1 } }, {}, 0, 1 },
        { "newest connection wins", { { 0, 0 }, { 0, 3 }, { 1, 1 } }, { { 0, 0 }, { 1, 1 } }, 3, 1 },
        { "highest of several new ones", { { 0, 2 }, { 0, 5 }, { 0, 6 } }, {}, 6, -1 },
        { "all connected before: the lowest", { { 0, 4 }, { 0, 6 }, { 1, 2 }, { 1, 7 } }, { { 0, 4 }, { 0, 6 }, { 1, 2 }, { 1, 7 } }, 4, 2 },
        { "an older one below the newest", { { 1, 1 }, { 1, 0 } }, { { 1, 1 } }, -1, 0 },
        { "nothing connected", {}, { { 0, 0 } }, -1, -1 },
        { "outputs above 7 are not looked at", { { 0, 9 } }, {}, -1, -1 },
    };

    for (auto& c : cases)
    {
        PluginChannelConfiguration cur, prev;
        for (auto [e, o] : c.now) cur.pluginToHost.set (e, o, true);
        for (auto [e, o] : c.before) prev.pluginToHost.set (e, o, true);

        // Starting at -2 proves the call writes both outputs, including -1.
        int left = -2, right = -2;
        PMRoutingBuilder::keepOneOutputPerEar (cur, prev, left, right);
        EXPECT_EQ (left, c.left) << c.name;
        EXPECT_EQ (right, c.right) << c.name;
        // The kept output must be the only set cell in the ear's row; in "newest connection wins",
        // output 0 on the left ear is cleared and 3 stays.
        EXPECT_EQ (trueColumns (cur.pluginToHost, 0), c.left >= 0 ? std::vector<int>{ c.left } : std::vector<int>()) << c.name;
        EXPECT_EQ (trueColumns (cur.pluginToHost, 1), c.right >= 0 ? std::vector<int>{ c.right } : std::vector<int>()) << c.name;
    }
}

TEST (PMRoutingBuilder, EngineMatrixFromRoutingAndImpulses)
{
    const PMPluginData data;
    auto fiveOne = data.getDefaultConfiguration();
    PMRoutingBuilder::adaptToArrangement (fiveOne, data.getDefaultConfiguration(), "L R C Lfe Ls Rs");

    struct Case
    {
        const char* name;
        PluginChannelConfiguration config;
        int impulses, left, right;
        // Each cell is (host input, impulse index, host output written there).
        std::vector<std::tuple<int, int, int>> cells;
    };
    std::vector<Case> cases;

    {
        // Loudspeaker h uses impulse 2h for the left ear and 2h + 1 for the right ear.
        Case c{ "5.1 with 12 impulses", fiveOne, 12, 0, 1, {} };
        for (int h = 0; h < 6; ++h)
        {
            c.cells.emplace_back (h, 2 * h, 0);
            c.cells.emplace_back (h, 2 * h + 1, 1);
        }
        cases.push_back (c);
    }
    // Five impulses make only two complete pairs, so impulse 4 is never used.
    cases.push_back ({ "5 impulses: two loudspeakers", data.getDefaultConfiguration(), 5, 0, 1, { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 2, 0 }, { 1, 3, 1 } } });
    // With the right ear at -1, only the even, left-ear impulses are written.
    cases.push_back ({ "right ear unconnected", fiveOne, 4, 0, -1, { { 0, 0, 0 }, { 1, 2, 0 } } });
    cases.push_back ({ "both ears on one output", fiveOne, 2, 3, 3, { { 0, 0, 3 }, { 0, 1, 3 } } });
    cases.push_back ({ "no impulses", fiveOne, 0, 0, 1, {} });
    {
        PluginChannelConfiguration fan;
        fan.hostToPlugin.set (2, 0, true);
        fan.hostToPlugin.set (2, 7, true);
        // Loudspeakers 0 and 7 take impulses 0 and 1, and 14 and 15. Each holds its ear's output,
        // here left 1 and right 0.
        cases.push_back ({ "one input to two loudspeakers", fan, 16, 1, 0, { { 2, 0, 1 }, { 2, 1, 0 }, { 2, 14, 1 }, { 2, 15, 0 } } });
    }

    for (auto& c : cases)
    {
        // -1 marks a cell the builder did not write.
        RnLib::ChannelMixerArray<int> matrix (-1);
        PMRoutingBuilder::fillEngineMatrix (matrix, c.config, c.impulses, c.left, c.right);

        std::vector<std::tuple<int, int, int>> got;
        for (int h = 0; h < matrix.getNumInputs(); ++h)
            for (int k = 0; k < matrix.getRowLength (h); ++k)
                if (matrix.get (h, k) != -1)
                    got.emplace_back (h, k, matrix.get (h, k));

        auto expected = c.cells;
        // got is collected row by row in rising impulse order, which is sorted order, so the
        // expected cells are sorted to match.
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (got, expected) << c.name;
    }
}

TEST (PMRoutingBuilder, DryPathGains)
{
    PluginChannelConfiguration config;
    RnLib::ChannelMixerArray<float> empty (0.0f);
    PMRoutingBuilder::fillDryMix (empty, config);
    // An empty bypass matrix gives a dry mix with no inputs at all.
    EXPECT_EQ (empty.getNumInputs(), 0);

    config.bypass.set (0, 1, true);
    config.bypass.set (3, 0, true);
    // A flag set to false must give gain 0, the same as a cell never set.
    config.bypass.set (3, 2, false);
    RnLib::ChannelMixerArray<float> dry (0.0f);
    PMRoutingBuilder::fillDryMix (dry, config);

    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (dry.get (i, j), ((i == 0 && j == 1) || (i == 3 && j == 0)) ? 1.0f : 0.0f) << i << "," << j;
}
