// Speaker names and the parser of a host's arrangement text.
#include "SpeakerTypes.h"

#include <gtest/gtest.h>

TEST (SpeakerTypes, ShortAndLongNames)
{
    const char* shortNames[] = { "M", "L", "R", "C", "Lfe", "Ls", "Rs", "Lc", "Rc", "S",
                                 "Sl", "Sr", "Tm", "Tfl", "Tfc", "Tfr", "Trl", "Trc", "Trr", "Lfe2" };

    // Each type from 0 to 19 has a short name that parses back to the same type, and a long name
    // that contains that short name in parentheses.
    for (int type = 0; type < 20; ++type)
    {
        EXPECT_EQ (speakerShortName (type), shortNames[type]);
        EXPECT_EQ (speakerTypeFromShortName (shortNames[type]), type) << shortNames[type];
        EXPECT_TRUE (speakerLongName (type).contains (juce::String ("(") + shortNames[type] + ")")) << type;
    }

    const struct
    {
        int type;
        const char* longName;
    } longNames[] = {
        { 0, "Mono (M)" },
        { 5, "Left Surround (Ls)" },
        { 7, "Left of Center (Lc)" },
        { 14, "Top Front Center (Tfc)" },
        { 19, "Subbass 2 (Lfe2) " },
        { 20, "" },
        { -1, "" },
    };

    // Numbers outside 0 to 19, such as 20 and -1, give an empty long name.
    for (const auto& c : longNames)
        EXPECT_EQ (speakerLongName (c.type), c.longName) << c.type;

    EXPECT_EQ (speakerShortName (20), "");
    EXPECT_EQ (speakerShortName (-1), "");
    // Each type is mapped in turn. The unknown 25 gives an empty string instead of being dropped,
    // so the result keeps the input's length.
    EXPECT_EQ (speakerShortNames ({ 4, 19, 25 }), juce::StringArray ("Lfe", "Lfe2", ""));
    EXPECT_EQ (RnLib::defaultChannelLabels(),
               juce::StringArray ("1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"));
}

TEST (SpeakerTypes, ShortNameParser)
{
    const struct
    {
        const char* name;
        int type;
    } cases[] = {
        { " lfe ", 4 },
        { "cs", 9 },
        { "S", 9 },
        { "Lfe2", 19 },
        { "tRr", 18 },
        { "\tls\n", 5 },
        { "X", -1 },
        { "", -1 },
        { "L R", -1 },
        { "Left", -1 },
        { "\"L\"", -1 },
    };

    // Parsing ignores case and surrounding whitespace, and both cs and S give 9. An inner space, a
    // long name or quotes make the name unknown, which gives -1.
    for (const auto& c : cases)
        EXPECT_EQ (speakerTypeFromShortName (c.name), c.type) << "'" << c.name << "'";
}

TEST (SpeakerTypes, ArrangementParser)
{
    const struct
    {
        const char* text;
        juce::Array<int> types;
    } cases[] = {
        { "L R C Lfe Ls Rs", { 1, 2, 3, 4, 5, 6 } },
        { "L  R", { 1, -1, 2 } },
        { " L", { -1, 1 } },
        { "L ", { 1, -1 } },
        { "", {} },
        { "l\tr\ncs", { 1, 2, 9 } },
        { "L \"R C\" Q", { 1, -1, -1 } },
        { "Lfe2 Tm Unknown", { 19, 12, -1 } },
    };

    // Each single whitespace character ends an entry. Two separators in a row, or one at either
    // end, therefore yield an empty entry that becomes -1, while empty text yields no entries. The
    // quoted "R C" counts as one entry and names no speaker.
    for (const auto& c : cases)
        EXPECT_EQ (parseSpeakerArrangement (c.text), c.types) << "'" << c.text << "'";
}
