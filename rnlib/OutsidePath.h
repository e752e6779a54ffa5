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
    folder, and "~" as juce::File takes it. A path within the system's limit
    is tidied in one pass, as juce::File tidies ordinary paths: empty and "."
    segments left out, each ".." taking the segment before it away (JUCE
    does this one segment at a time, at a cost that grows with the square of
    the path's length). One beyond the limit names no file and is kept as
    written, from the root but not tidied. */
juce::File fileFromOutsidePath (const juce::String& path);

} // namespace RnLib
