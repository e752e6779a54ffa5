// Texts for the host's speaker-arrangement types, one short speaker name per
// channel in the arrangement's channel order ("L R C Lfe Ls Rs" for 5.1).
#pragma once

#include <JuceHeader.h>
#include <cstdint>

namespace VstArrangementText
{
    /** The text of an arrangement type; empty for user-defined, empty or unknown types. */
    juce::String forType (int32_t arrangementType);

    /** The text for an arrangement of numChannels channels: forType when the type
        names exactly that many channels, otherwise empty (the channels' speakers
        are then unknown). */
    juce::String forArrangement (int32_t arrangementType, int numChannels);
}
