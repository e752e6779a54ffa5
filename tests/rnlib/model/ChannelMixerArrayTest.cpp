// The persisted ragged matrix: cell access, the integer helpers the routing
// preparation relies on, trimming, equality, and the row texts of the tree.
#include "ModelTestHelpers.h"

using ModelTest::makeArray;
using ModelTest::rowsOf;
using RnLib::ChannelMixerArray;

TEST (ChannelMixerArray, RowTextsOfEachElementType)
{
    // Written text of stored cells; reading it back must give the same cells.
    EXPECT_EQ (ChannelMixerArray<float>::rowToText ({ 0.1f, 1.0f, -2.5f }), "0.100000001;1;-2.5");
    EXPECT_EQ (ChannelMixerArray<float>::rowToText ({ -0.0f, 1e-10f, 0.5f }), "-0;1.00000001e-10;0.5");
    EXPECT_EQ (ChannelMixerArray<int>::rowToText ({ -1, 0, 42, 7 }), "-1;0;42;7");
    EXPECT_EQ (ChannelMixerArray<bool>::rowToText ({ true, false, true }), "1;0;1");
    EXPECT_EQ (ChannelMixerArray<int>::rowToText ({}), "");

    const juce::Array<float> floats{ 0.1f, 1.0f, -2.5f, 1e-10f, 0.70710678f, 123456.789f };
    EXPECT_EQ (ChannelMixerArray<float>::rowFromText (ChannelMixerArray<float>::rowToText (floats)), floats);

    const juce::Array<int> ints{ -1, 0, 2147483647, -2147483647 - 1 };
    EXPECT_EQ (ChannelMixerArray<int>::rowFromText (ChannelMixerArray<int>::rowToText (ints)), ints);
}

TEST (ChannelMixerArray, MalformedRowTextsBecomeZerosOrFalse)
{
    const struct
    {
        const char* text;
        juce::Array<int> cells;
    } intCases[] = {
        { "1;;2", { 1, 0, 2 } },
        { "1;", { 1, 0 } },
        { "", {} },
        { "x", { 0 } },
        { ";", { 0, 0 } },
        { " -3;+4", { -3, 4 } },
    };

    for (const auto& c : intCases)
        EXPECT_EQ (ChannelMixerArray<int>::rowFromText (c.text), c.cells) << c.text;

    const struct
    {
        const char* text;
        juce::Array<bool> cells;
    } boolCases[] = {
        { "yes;0;2;TRUE", { true, false, true, true } },
        { " true ;no;false;x", { true, false, false, false } },
        { "-1;1abc", { true, true } },
    };

    for (const auto& c : boolCases)
        EXPECT_EQ (ChannelMixerArray<bool>::rowFromText (c.text), c.cells) << c.text;

    const struct
    {
        const char* text;
        juce::Array<float> cells;
    } floatCases[] = {
        { "abc;1e3;-0.25", { 0.0f, 1000.0f, -0.25f } },
        { " 2.5x;", { 2.5f, 0.0f } },
    };

    for (const auto& c : floatCases)
        EXPECT_EQ (ChannelMixerArray<float>::rowFromText (c.text), c.cells) << c.text;
}

TEST (ChannelMixerArray, CellsOfAnEmptyArrayReadAsDefault)
{
    ChannelMixerArray<int> array (-1);

    EXPECT_EQ (array.get (0, 0), -1);
    EXPECT_EQ (array.get (5, 9), -1);
    EXPECT_EQ (array.getNumInputs(), 0);
    EXPECT_EQ (array.getNumOutputs(), 0);
    EXPECT_EQ (array.getMaxValue(), -1);
    EXPECT_FALSE (array.contains (-1));
}

TEST (ChannelMixerArray, SetFillsRowsAndColumnsInFront)
{
    ChannelMixerArray<int> array (-1);
    array.set (2, 3, 5);

    EXPECT_EQ (rowsOf (array), (std::vector<std::vector<int>>{ {}, {}, { -1, -1, -1, 5 } }));
    EXPECT_EQ (array.getNumOutputs(), 4);
    EXPECT_EQ (array.get (2, 3), 5);
    EXPECT_EQ (array.get (2, 4), -1);

    // The fillers are stored cells: contains() sees them, countNonDefault() does not.
    EXPECT_TRUE (array.contains (-1));
    EXPECT_EQ (array.countNonDefault (2), 1);

    for (int row : { -1, 0, 3, 100 })
        EXPECT_EQ (array.countNonDefault (row), 0) << row;

    array.set (0, 1, 7);
    EXPECT_EQ (rowsOf (array), (std::vector<std::vector<int>>{ { -1, 7 }, {}, { -1, -1, -1, 5 } }));
}

TEST (ChannelMixerArray, MaxValueContainsAndReplace)
{
    auto array = makeArray<int> (-1, { { 2, 5 }, {}, { -1, -1, 2, 5 } });

    EXPECT_EQ (array.getMaxValue(), 5);
    EXPECT_TRUE (array.contains (2));
    EXPECT_FALSE (array.contains (3));

    array.replaceValue (5, 1);
    EXPECT_EQ (rowsOf (array), (std::vector<std::vector<int>>{ { 2, 1 }, {}, { -1, -1, 2, 1 } }));
    EXPECT_EQ (array.getMaxValue(), 2);

    // Only fillers stored: the maximum never drops below -1.
    auto fillers = makeArray<int> (-1, { { -1, -1 } });
    EXPECT_EQ (fillers.getMaxValue(), -1);
    auto negative = makeArray<int> (-5, { { -3, -4 } });
    EXPECT_EQ (negative.getMaxValue(), -1);
}

TEST (ChannelMixerArray, TrimRemovesTrailingDefaultsButKeepsInnerEmptyRows)
{
    auto array = makeArray<int> (0, { { 1, 0, 0 }, {}, { 2, 0 }, { 0 } });
    array.trim();
    EXPECT_EQ (rowsOf (array), (std::vector<std::vector<int>>{ { 1 }, {}, { 2 } }));

    // Exact comparison, also for float: a tiny gain is not the default.
    auto gains = makeArray<float> (0.0f, { { 0.5f, 1e-30f, 0.0f }, { 0.0f } });
    gains.trim();
    EXPECT_EQ (rowsOf (gains), (std::vector<std::vector<float>>{ { 0.5f, 1e-30f } }));

    auto onlyDefaults = makeArray<bool> (false, { { false }, { false, false } });
    onlyDefaults.trim();
    EXPECT_EQ (onlyDefaults.getNumInputs(), 0);
}

TEST (ChannelMixerArray, EqualityComparesStoredRowsAndDefault)
{
    const auto stored = makeArray<bool> (false, { { true, false } });
    const auto shorter = makeArray<bool> (false, { { true } });

    // Every cell reads the same, but the stored rows differ.
    EXPECT_EQ (stored.get (0, 1), shorter.get (0, 1));
    EXPECT_FALSE (stored == shorter);

    EXPECT_TRUE (stored == makeArray<bool> (false, { { true, false } }));
    EXPECT_FALSE (makeArray<bool> (true, { { true } }) == shorter);
    EXPECT_FALSE (makeArray<bool> (false, { {}, { true } }) == makeArray<bool> (false, { { true } }));
    EXPECT_TRUE (ChannelMixerArray<bool> (false) == ChannelMixerArray<bool> (false));
}

TEST (ChannelMixerArray, IdentityAndStereoGains)
{
    EXPECT_EQ (rowsOf (ChannelMixerArray<float> (3)),
               (std::vector<std::vector<float>>{ { 1.0f }, { 0.0f, 1.0f }, { 0.0f, 0.0f, 1.0f } }));
    EXPECT_EQ (ChannelMixerArray<float> (0).getNumInputs(), 0);
    EXPECT_EQ (ChannelMixerArray<float> (-2).getNumInputs(), 0);
    EXPECT_EQ (ChannelMixerArray<float> (0.25f).getDefaultValue(), 0.25f);

    ChannelMixerArray<float> stereo;
    EXPECT_EQ (rowsOf (stereo), (std::vector<std::vector<float>>{ { 1.0f, 1.0f } }));
    EXPECT_EQ (stereo.getDefaultValue(), 0.0f);
}

TEST (ChannelMixerArray, TreeHoldsSizeAndOneTextPerRow)
{
    auto array = makeArray<float> (0.0f, { { 0.1f, 1.0f, -2.5f }, {}, { 0.0f, 0.5f } });
    const auto tree = array.createTree ("dryGains");

    EXPECT_EQ (tree.getType().toString(), "dryGains");
    ASSERT_EQ (tree.getNumProperties(), 4);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "sizeIns");
    EXPECT_EQ ((int) tree["sizeIns"], 3);
    EXPECT_EQ (tree.getPropertyName (1).toString(), "0");
    EXPECT_EQ (tree["0"].toString(), "0.100000001;1;-2.5");
    EXPECT_EQ (tree["1"].toString(), "");
    EXPECT_EQ (tree["2"].toString(), "0;0.5");

    ChannelMixerArray<float> restored (0.0f);
    restored.restoreFromTree (tree);
    EXPECT_TRUE (restored == array);

    // A tree of any type restores: owners name the child trees after their members.
    restored.restoreFromTree (juce::ValueTree ("somethingElse").setProperty ("sizeIns", 1, nullptr).setProperty ("0", "3", nullptr));
    EXPECT_EQ (rowsOf (restored), (std::vector<std::vector<float>>{ { 3.0f } }));
}

TEST (ChannelMixerArray, XmlTextWithDigitAttributeNamesRoundTrips)
{
    auto flags = makeArray<bool> (false, { { true }, { false, true }, {}, { false, false, true } });
    const auto text = flags.toXmlString();

    EXPECT_TRUE (text.startsWith ("<ChannelMixerArray sizeIns=\"4\" 0=\"1\" 1=\"0;1\" 2=\"\" 3=\"0;0;1\"/>")) << text;

    ChannelMixerArray<bool> restored (false);
    ASSERT_TRUE (restored.restoreFromXmlText (text));
    EXPECT_TRUE (restored == flags);

    auto ints = makeArray<int> (-1, { { 2, 5 }, {}, { -1, -1, 2, 5 } });
    ChannelMixerArray<int> intsBack (-1);
    ASSERT_TRUE (intsBack.restoreFromXmlText (ints.toXmlString()));
    EXPECT_TRUE (rowsOf (intsBack) == rowsOf (ints));

    auto gains = makeArray<float> (0.0f, { {}, { 0.1f, 0.70710678f, -0.0f, 1e-10f } });
    ChannelMixerArray<float> gainsBack (0.0f);
    ModelTest::fileRoundTrip (gains, gainsBack);
    EXPECT_TRUE (gainsBack == gains);
}

TEST (ChannelMixerArray, RestoreNeverFails)
{
    // Each case: the element's attributes, and the rows expected after restoring
    // into an array that held rows before.
    const struct
    {
        const char* xml;
        std::vector<std::vector<int>> rows;
    } cases[] = {
        { "<ChannelMixerArray/>", {} },
        { "<ChannelMixerArray sizeIns=\"abc\" 0=\"1\"/>", {} },
        { "<ChannelMixerArray sizeIns=\"-2\" 0=\"1\"/>", {} },
        { "<ChannelMixerArray sizeIns=\"3\" 0=\"4;5\"/>", { { 4, 5 }, {}, {} } },
        { "<ChannelMixerArray sizeIns=\" 2x\" 0=\"1\" 1=\"2\" 2=\"3\" extra=\"9\"/>", { { 1 }, { 2 } } },
        { "<ChannelMixerArray 0=\"1\" sizeIns=\"1\"/>", { { 1 } } },
    };

    for (const auto& c : cases)
    {
        auto array = makeArray<int> (-1, { { 9, 9 }, { 9 } });
        ASSERT_TRUE (array.restoreFromXmlText (c.xml)) << c.xml;
        EXPECT_EQ (rowsOf (array), c.rows) << c.xml;
        EXPECT_EQ (array.getDefaultValue(), -1);
    }
}

TEST (ChannelMixerArray, RowCountFromOutsideIsBounded)
{
    // A state blob may claim any number of rows: only the first 64 are read,
    // so a huge count cannot make restore allocate without end.
    for (const char* count : { "1000000000", "2147483647", "99999999999999999999" })
    {
        ChannelMixerArray<bool> array (false);
        const juce::String xml = juce::String ("<ChannelMixerArray sizeIns=\"") + count + "\" 0=\"1\" 63=\"0;1\" 64=\"1\"/>";
        ASSERT_TRUE (array.restoreFromXmlText (xml));
        EXPECT_EQ (array.getNumInputs(), ChannelMixerArray<bool>::maxRestoredRows) << count;
        EXPECT_TRUE (array.get (0, 0));
        EXPECT_TRUE (array.get (63, 1));
        EXPECT_EQ (array.getRowLength (63), 2);
    }

    // 64 rows are a legitimate state and come back whole.
    ChannelMixerArray<int> full (-1);
    for (int i = 0; i < 64; ++i)
        full.set (i, i, i);

    ChannelMixerArray<int> back (-1);
    back.restoreFromTree (full.createTree ("matrix"));
    EXPECT_TRUE (back == full);
}

TEST (ChannelMixerArray, ColumnsFromOutsideAreBounded)
{
    // A row text may hold any number of cells: only the first 64 are read, so
    // a huge row cannot make restore, and every later save, slow and large.
    const auto longRow = juce::String::repeatedString ("1;", 1000000) + "1";
    ChannelMixerArray<bool> array (false);
    // clang-format off
    array.restoreFromTree (juce::ValueTree ("bypass").setProperty ("sizeIns", 2, nullptr)
                                                     .setProperty ("0", longRow, nullptr)
                                                     .setProperty ("1", "0;" + longRow, nullptr));
    // clang-format on
    EXPECT_EQ (array.getRowLength (0), ChannelMixerArray<bool>::maxRestoredColumns);
    EXPECT_EQ (array.getRowLength (1), ChannelMixerArray<bool>::maxRestoredColumns);
    EXPECT_FALSE (array.get (1, 0));
    EXPECT_TRUE (array.get (1, 63));
    EXPECT_EQ (array.createTree ("bypass").getProperty ("0").toString(), juce::String::repeatedString ("1;", 63) + "1");

    // 64 cells are a legitimate row and come back whole.
    juce::Array<int> full;
    for (int k = 0; k < 64; ++k)
        full.add (k - 1);
    EXPECT_EQ (ChannelMixerArray<int>::rowFromText (ChannelMixerArray<int>::rowToText (full)), full);

    // Rows built in code are not bounded: their text holds every cell.
    ChannelMixerArray<bool> wide (false);
    wide.set (0, 199999, true);
    const auto text = wide.createTree ("wide").getProperty ("0").toString();
    EXPECT_EQ (text.length(), 2 * 200000 - 1);
    EXPECT_TRUE (text.startsWith ("0;0;0;"));
    EXPECT_TRUE (text.endsWith (";0;1"));
}

TEST (ChannelMixerArray, RowTextsThatAreNotUtf8)
{
    // Row texts of trees built in code may hold any bytes; JUCE's own token
    // and trim functions read such text past either end of its buffer (the
    // AddressSanitizer build shows it). A piece that is not UTF-8 reads as 0.
    const struct
    {
        const char* bytes;
        juce::Array<bool> flags;
        juce::Array<int> ints;
    } cases[] = {
        { "0\xbb", { false }, { 0 } },
        { "1;\xbb", { true, false }, { 1, 0 } },
        { "\xbb;1", { false, true }, { 0, 1 } },
        { "\xbb\xbb\xbb;yes", { false, true }, { 0, 0 } },
        { "1;\xf0", { true, false }, { 1, 0 } },
        { "\xe2\x82;2", { false, true }, { 0, 2 } },
        { "\xff\xc0\x80;1", { false, true }, { 0, 1 } },
        { "\xfe;\xf8\x88\x80\x80\x80", { false, false }, { 0, 0 } },
        { " 1\x80 ;true\xc3", { false, false }, { 0, 0 } },
        { "\xc3\xa4;1", { false, true }, { 0, 1 } },
    };

    for (const auto& c : cases)
    {
        const auto raw = juce::String::fromUTF8 (c.bytes, (int) strlen (c.bytes));
        ASSERT_EQ (strcmp (raw.toRawUTF8(), c.bytes), 0); // the bytes as they are
        EXPECT_EQ (ChannelMixerArray<bool>::rowFromText (raw), c.flags) << juce::String::toHexString (c.bytes, (int) strlen (c.bytes));
        EXPECT_EQ (ChannelMixerArray<int>::rowFromText (raw), c.ints) << juce::String::toHexString (c.bytes, (int) strlen (c.bytes));
        EXPECT_EQ (ChannelMixerArray<float>::rowFromText (raw).size(), c.ints.size());
    }
}

TEST (ChannelMixerArray, CopiesTakeRowsButNotTreeOrHash)
{
    auto original = makeArray<int> (-1, { { 1, 2 } });
    original.updateHash();
    ASSERT_NE (original.getHash(), 0);

    ChannelMixerArray<int> copy (original);
    EXPECT_TRUE (copy == original);
    EXPECT_EQ (copy.getHash(), 0);

    // Assignment gives a fresh base too: the target's old tree and hash
    // described content it no longer holds.
    ChannelMixerArray<int> assigned (7);
    assigned.set (3, 0, 1);
    assigned.updateHash();
    ASSERT_NE (assigned.getHash(), 0);
    ASSERT_EQ (assigned.getProperty ("sizeIns", "none"), juce::var (4));
    assigned = original;
    EXPECT_TRUE (assigned == original);
    EXPECT_EQ (assigned.getHash(), 0);
    EXPECT_EQ (assigned.getProperty ("sizeIns", "none"), juce::var ("none"));
    EXPECT_EQ (assigned.getDefaultValue(), -1);
    EXPECT_TRUE (assigned.hasChanged());

    original.set (0, 0, 9);
    EXPECT_EQ (copy.get (0, 0), 1);
}
