// The plug-in's side of our status query (VstStatusQuery.h): filling the
// record a host hands over. The host sets the record's size; the plug-in
// writes within it only, the message as UTF-8 that any reader can take:
// whole characters, none that UTF-8 cannot carry, and a terminating zero.
#pragma once

#include "VstStatusQuery.h"

#include <JuceHeader.h>
#include <cstddef>

namespace VstStatusAnswer
{
/** Bytes the message may take in a record of the size the host set, its
    terminating zero included: 0 when the record has no room even for that
    (the call is then not answered and the record left alone). */
size_t messageCapacity (const VstStatusQuery::Record& record) noexcept;

/** Writes the state and as much of the message as fits the record's size,
    cut between characters. A character UTF-8 cannot carry (a surrogate, a
    value beyond U+10FFFF) is written as U+FFFD. The record must have room
    (messageCapacity above 0). */
void fill (VstStatusQuery::Record& record, int32_t state, const juce::String& message) noexcept;
} // namespace VstStatusAnswer
