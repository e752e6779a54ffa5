#pragma once

#include <JuceHeader.h>

namespace RnLib
{

/** Whether the path is too long for the system to open anything by it: at
    least PATH_MAX bytes, as the system counts it, before any "." or ".."
    is taken out. */
bool isBeyondPathLimit (const juce::String& path);

/** The file a path from outside (a state chunk, a bank header) names; the
    empty file for an empty path. A relative path is taken from the working
    folder. A path within the system's limit is tidied as juce::File tidies
    it; one beyond it names no file and is kept as written, made absolute
    but not tidied: JUCE takes each "." and ".." out of a path one at a
    time, at a cost that grows with the square of the path's length. */
juce::File fileFromOutsidePath (const juce::String& path);

} // namespace RnLib
