// Texts for the host's speaker-arrangement types: JUCE's names for them, one
// short speaker name per channel in the arrangement's channel order ("L R C
// Lfe Ls Rs" for 5.1). They are stored in the plug-in's state as they stand,
// so they keep their exact form (music 6.0 ends in a blank).
#pragma once

#include <JuceHeader.h>
#include <cstdint>

namespace VstArrangementText
{
/** The text of an arrangement type; empty for user-defined, empty or unknown types. */
juce::String forType (int32_t arrangementType);
}
