#pragma once

#include <JuceHeader.h>

/*
    Loudspeaker positions as integers in the VST 2.4 speaker order:
    0 M, 1 L, 2 R, 3 C, 4 Lfe, 5 Ls, 6 Rs, 7 Lc, 8 Rc, 9 S, 10 Sl, 11 Sr,
    12 Tm, 13 Tfl, 14 Tfc, 15 Tfr, 16 Trl, 17 Trc, 18 Trr, 19 Lfe2;
    -1 stands for a name that matches no position.
*/
namespace RnLib
{

/** Number of speaker types (0 to 19). */
constexpr int numSpeakerTypes = 20;

/** Long name such as "Left Surround (Ls)"; "" for a number outside 0 to 19.
    The name of Lfe2 keeps the trailing blank it has always had. */
juce::String speakerLongName (int type);

/** Short name such as "Ls"; "" for a number outside 0 to 19. */
juce::String speakerShortName (int type);

/** Type of a short name, ignoring case and surrounding white space ("CS" is
    also S); -1 when it names no type. */
int speakerTypeFromShortName (const juce::String& name);

/** One type per token of a host's arrangement text (tokens split at blanks,
    tabs and line breaks, double-quoted stretches kept whole); empty tokens
    from adjacent, leading or trailing separators give -1. */
juce::Array<int> parseSpeakerArrangement (const juce::String& arrangement);

/** The short name of each type, in order ("" for numbers outside the table). */
juce::StringArray speakerShortNames (const juce::Array<int>& types);

/** The channel labels "1" to "12". */
juce::StringArray defaultChannelLabels();

} // namespace RnLib

// The speaker functions are also reachable without the namespace, as the
// plug-in and window code name them.
using RnLib::defaultChannelLabels;
using RnLib::parseSpeakerArrangement;
using RnLib::speakerLongName;
using RnLib::speakerShortName;
using RnLib::speakerShortNames;
using RnLib::speakerTypeFromShortName;
