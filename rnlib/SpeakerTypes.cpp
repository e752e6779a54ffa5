/*
 * Maps speaker position numbers to short and long names and back, through one table indexed by the
 * position number. Arrangement parsing splits a host's text into tokens and looks each one up by
 * short name, and the reverse direction turns a list of numbers into short names.
 */
#include "SpeakerTypes.h"

namespace RnLib
{

namespace
{
struct SpeakerName
{
    const char* shortName;
    const char* longName;
};

// The row order is the numbering: the row at index n names speaker type n.
const SpeakerName speakerNames[numSpeakerTypes] = {
    { "M", "Mono (M)" },
    { "L", "Left (L)" },
    { "R", "Right (R)" },
    { "C", "Center (C)" },
    { "Lfe", "Subbass (Lfe)" },
    { "Ls", "Left Surround (Ls)" },
    { "Rs", "Right Surround (Rs)" },
    { "Lc", "Left of Center (Lc)" },
    { "Rc", "Right of Center (Rc)" },
    { "S", "Surround (S)" },
    { "Sl", "Side Left (Sl)" },
    { "Sr", "Side Right (Sr)" },
    { "Tm", "Top Middle (Tm)" },
    { "Tfl", "Top Front Left (Tfl)" },
    { "Tfc", "Top Front Center (Tfc)" },
    { "Tfr", "Top Front Right (Tfr)" },
    { "Trl", "Top Rear Left (Trl)" },
    { "Trc", "Top Rear Center (Trc)" },
    { "Trr", "Top Rear Right (Trr)" },
    { "Lfe2", "Subbass 2 (Lfe2) " },
};
}

juce::String speakerLongName (int type)
{
    // Negative numbers and numbers from 20 up get the empty string instead of a table row.
    return juce::isPositiveAndBelow (type, numSpeakerTypes) ? juce::String (speakerNames[type].longName)
                                                            : juce::String();
}

juce::String speakerShortName (int type)
{
    return juce::isPositiveAndBelow (type, numSpeakerTypes) ? juce::String (speakerNames[type].shortName)
                                                            : juce::String();
}

int speakerTypeFromShortName (const juce::String& name)
{
    // The name is upper-cased and trimmed, then compared with the upper-cased table names, so " ls
    // " gives 5.
    const auto wanted = name.toUpperCase().trim();

    if (wanted.isEmpty())
        return -1;

    for (int type = 0; type < numSpeakerTypes; ++type)
        if (wanted == juce::String (speakerNames[type].shortName).toUpperCase())
            return type;

    // This alias for S is checked only after no table name matched.
    if (wanted == "CS")
        return 9;

    return -1;
}

juce::Array<int> parseSpeakerArrangement (const juce::String& arrangement)
{
    juce::StringArray tokens;
    tokens.addTokens (arrangement, " \n\r\t", "\"");

    juce::Array<int> types;

    // Each token gives exactly one entry, so the result has as many entries as there are tokens,
    // with -1 for any token that names no position.
    for (const auto& token : tokens)
        types.add (speakerTypeFromShortName (token));

    return types;
}

juce::StringArray speakerShortNames (const juce::Array<int>& types)
{
    juce::StringArray names;

    for (auto type : types)
        names.add (speakerShortName (type));

    return names;
}

juce::StringArray defaultChannelLabels()
{
    return juce::StringArray::fromTokens ("1|2|3|4|5|6|7|8|9|10|11|12", "|", "");
}

} // namespace RnLib
