// The routing preparation the container runs before every engine build, shown
// as matrices in and matrices out, and the parameter's persisted form.
#include "ModelTestHelpers.h"
#include "SConvParameter.h"

using ModelTest::makeArray;
using ModelTest::rowsOf;
using RnLib::SConvParameter;

namespace
{

using IntRows = std::vector<std::vector<int>>;
using FloatRows = std::vector<std::vector<float>>;

// The container's five steps, in its order.
void prepare (SConvParameter& p, int numInputs, int numOutputs)
{
    // The first trim tidies the routing as it comes in; the last one drops the -1 padding that
    // compactInputs leaves on the kept rows, as the step-by-step test shows.
    p.trim();
    // Only this step takes the host's channel counts. The renumbering and compaction after it take
    // none, so they work on whatever parking left in the matrix.
    p.parkUnavailable (numInputs, numOutputs);
    p.renumberOutputs();
    p.compactInputs();
    p.trim();
}

} // namespace

TEST (SConvParameter, PreparationOfRoutings)
{
    // Each case gives the routing as rows of output numbers, one row per input, with -1 for an
    // empty slot. It also gives the host's input and output counts and the four matrices expected
    // after preparation.
    const struct
    {
        const char* name;
        std::initializer_list<std::vector<int>> matrixIn;
        int numInputs, numOutputs;
        // removed holds each parked connection at its original row and position. inputRerouting is
        // a single row that lists, for each kept row in order, the input it came from.
        IntRows matrix, removed, inputRerouting;
        // Row k has a 1 in the column of the original output now numbered k. For example, {0,0,1}
        // means output 2 became output 0.
        FloatRows outputRerouting;
    } cases[] = {
        { "one input beyond the host's, ears at outputs 2 and 5",
          { { 2, 5 }, {}, { -1, -1, 2, 5 } },
          2,
          8,
          { { 0, 1 } },
          { {}, {}, { -1, -1, 2, 5 } },
          { { 0 } },
          { { 0, 0, 1 }, { 0, 0, 0, 0, 0, 1 } } },

        { "inputs 1 and 3 of four in use",
          { {}, { 0, 1 }, {}, { -1, -1, 0, 1 } },
          4,
          2,
          { { 0, 1 }, { -1, -1, 0, 1 } },
          {},
          { { 1, 3 } },
          { { 1 }, { 0, 1 } } },

        { "an output beyond the host's is parked, the rest of its row stays",
          { { 0, 4, 1 } },
          1,
          2,
          { { 0, -1, 1 } },
          { { -1, 4 } },
          { { 0 } },
          { { 1 }, { 0, 1 } } },

        { "outputs 3 and 7 only",
          { { 3, 7 }, { 7, 3 } },
          2,
          8,
          { { 0, 1 }, { 1, 0 } },
          {},
          { { 0, 1 } },
          { { 0, 0, 0, 1 }, { 0, 0, 0, 0, 0, 0, 0, 1 } } },

        { "a row left without connections is dropped",
          { { 5 }, { 1 } },
          2,
          2,
          { { 0 } },
          { { 5 } },
          { { 1 } },
          { { 0, 1 } } },

        { "no output channels park every connection",
          { { 0, 1 }, { 1 } },
          2,
          0,
          {},
          { { 0, 1 }, { 1 } },
          {},
          {} },

        { "no input channels park every row",
          { { 0, -1, 1 } },
          0,
          2,
          {},
          { { 0, -1, 1 } },
          {},
          {} },

        { "an empty routing stays empty", {}, 2, 2, {}, {}, {}, {} },
    };

    // Parking an out-of-range output writes -1 in its place instead of closing up the row. With
    // two outputs, {0,4,1} becomes {0,-1,1} and removed gets {-1,4}. A row that parking empties is
    // dropped, and its input is left out of inputRerouting.
    for (const auto& c : cases)
    {
        SConvParameter p;
        // The matrix is built with -1 as its default value, the same value the expected rows use
        // for an empty slot.
        p.matrix = makeArray<int> (-1, c.matrixIn);
        prepare (p, c.numInputs, c.numOutputs);

        EXPECT_EQ (rowsOf (p.matrix), c.matrix) << c.name;
        EXPECT_EQ (rowsOf (p.removedConnections), c.removed) << c.name;
        EXPECT_EQ (rowsOf (p.inputRerouting), c.inputRerouting) << c.name;
        EXPECT_EQ (rowsOf (p.outputRerouting), c.outputRerouting) << c.name;
    }
}

TEST (SConvParameter, StepsOfTheFirstExampleOneByOne)
{
    SConvParameter p;
    p.matrix = makeArray<int> (-1, { { 2, 5 }, {}, { -1, -1, 2, 5 } });

    // Input 2 does not exist on a two-input host. Its whole row moves into removedConnections, and
    // the matrix keeps an all -1 row of the same width in its place.
    p.parkUnavailable (2, 8);
    EXPECT_EQ (rowsOf (p.matrix), (IntRows{ { 2, 5 }, {}, { -1, -1, -1, -1 } }));
    EXPECT_EQ (rowsOf (p.removedConnections), (IntRows{ {}, {}, { -1, -1, 2, 5 } }));

    // Outputs 2 and 5 become 0 and 1. After this step only the first row still shows.
    p.renumberOutputs();
    EXPECT_EQ (rowsOf (p.matrix), (IntRows{ { 0, 1 } }));

    // Compacting keeps the kept rows as wide as the widest until the next trim.
    p.matrix = makeArray<int> (-1, { {}, { 0, 1 }, {}, { -1, -1, 0, 1 } });
    // Rows 1 and 3 move up to rows 0 and 1 and keep their -1 padding up to the widest row's width
    // of 4.
    p.compactInputs();
    EXPECT_EQ (rowsOf (p.matrix), (IntRows{ { 0, 1, -1, -1 }, { -1, -1, 0, 1 } }));
    // Compaction keeps -1 as the matrix's default value.
    EXPECT_EQ (p.matrix.getDefaultValue(), -1);
}

TEST (SConvParameter, PreparingTwiceGivesIdentityReroutings)
{
    SConvParameter p;
    p.matrix = makeArray<int> (-1, { { 2, 5 }, {}, { -1, -1, 2, 5 }, { 3 } });
    // With four outputs only output 5 is out of range, so it is parked from rows 0 and 2. Outputs
    // 2 and 3 become 0 and 1, and inputs 0, 2 and 3 become rows 0, 1 and 2.
    prepare (p, 4, 4);
    ASSERT_EQ (rowsOf (p.removedConnections), (IntRows{ { -1, 5 }, {}, { -1, -1, -1, 5 } }));

    const auto once = rowsOf (p.matrix);
    // Preparing routing that is already prepared must leave the matrix as it is.
    prepare (p, 4, 4);

    EXPECT_EQ (rowsOf (p.matrix), once);
    // Nothing is parked the second time. removedConnections ends up empty rather than keeping what
    // the first run parked.
    EXPECT_EQ (p.removedConnections.getNumInputs(), 0);
    // Both reroutings now map each input and each output to itself.
    EXPECT_EQ (rowsOf (p.inputRerouting), (IntRows{ { 0, 1, 2 } }));
    EXPECT_EQ (rowsOf (p.outputRerouting), (FloatRows{ { 1 }, { 0, 1 } }));
}

TEST (SConvParameter, PersistsSixNamedMatrices)
{
    SConvParameter fresh;
    // A default parameter's tree has one child per matrix, named and ordered as below, each
    // holding only a sizeIns of 0.
    const auto empty = fresh.createTree ("SConvParameter");
    const char* names[] = { "matrix", "looseConnectionsInput", "looseConnectionsOutput",
                            "outputRerouting", "inputRerouting", "removedConnections" };

    ASSERT_EQ (empty.getNumChildren(), 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (empty.getChild (i).getType().toString(), names[i]);
        EXPECT_EQ (empty.getChild (i).getNumProperties(), 1);
        EXPECT_EQ ((int) empty.getChild (i)["sizeIns"], 0);
    }

    SConvParameter p;
    p.matrix = makeArray<int> (-1, { { 2, 5 }, {}, { -1, -1, 2, 5 } });
    p.looseConnectionsInput.set (1, 2, true);
    // The fractional 0.1 makes the round trips check stored values as well as the shape of each
    // matrix.
    p.outputRerouting = makeArray<float> (0.0f, { { 0, 0, 1 }, { 0.1f } });
    p.inputRerouting.set (0, 1, 3);
    p.removedConnections.set (2, 0, 7);

    SConvParameter back;
    // restoreFromXmlText must report success, and each of the six matrices must then compare equal
    // to its source.
    ASSERT_TRUE (back.restoreFromXmlText (p.toXmlString()));
    EXPECT_TRUE (back.matrix == p.matrix);
    EXPECT_TRUE (back.looseConnectionsInput == p.looseConnectionsInput);
    EXPECT_TRUE (back.looseConnectionsOutput == p.looseConnectionsOutput);
    EXPECT_TRUE (back.outputRerouting == p.outputRerouting);
    EXPECT_TRUE (back.inputRerouting == p.inputRerouting);
    EXPECT_TRUE (back.removedConnections == p.removedConnections);

    SConvParameter fromFile;
    ModelTest::fileRoundTrip (p, fromFile);
    EXPECT_TRUE (fromFile.matrix == p.matrix);
    EXPECT_TRUE (fromFile.outputRerouting == p.outputRerouting);
    EXPECT_TRUE (fromFile.removedConnections == p.removedConnections);

    // A copy carries the matrices and keeps them when the original changes.
    SConvParameter copy (p);
    // Clearing the original after the copy must not reach the copy, so the two do not share matrix
    // content.
    p.matrix.clear();
    EXPECT_TRUE (copy.matrix == back.matrix);

    // Assigned, the parameter and its matrices take the content and a fresh
    // base: no tree, hash 0, as a copy.
    SConvParameter assigned;
    // Updating the hashes gives the target a nonzero hash and a child XML for matrix. The checks
    // after the assignment can then show that both are reset, not kept.
    assigned.updateHash();
    assigned.matrix.updateHash();
    ASSERT_NE (assigned.getHash(), 0);
    ASSERT_NE (assigned.getChildXml ("matrix"), nullptr);
    assigned = copy;
    EXPECT_TRUE (assigned.matrix == back.matrix);
    EXPECT_EQ (assigned.getHash(), 0);
    EXPECT_EQ (assigned.matrix.getHash(), 0);
    EXPECT_EQ (assigned.getChildXml ("matrix"), nullptr);

    // A missing child keeps what its member held.
    auto tree = back.createTree ("SConvParameter");
    // With removedConnections gone from the tree, restoreFromTree leaves that member as it was:
    // the {{4}} set below.
    tree.removeChild (tree.getChildWithName ("removedConnections"), nullptr);
    // Lowering sizeIns to 1 makes the restore read only the first of the three stored rows, {2,5}.
    tree.getChildWithName ("matrix").setProperty ("sizeIns", 1, nullptr);

    SConvParameter target;
    target.removedConnections.set (0, 0, 4);
    target.restoreFromTree (tree);
    EXPECT_EQ (rowsOf (target.matrix), (IntRows{ { 2, 5 } }));
    EXPECT_EQ (rowsOf (target.removedConnections), (IntRows{ { 4 } }));
}
