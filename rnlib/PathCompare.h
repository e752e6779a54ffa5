#pragma once

#include <JuceHeader.h>

namespace RnLib
{

/** Whether two files have the same full path as the platform's file system
    compares names: exactly where letter case tells files apart (Linux),
    without regard to case where it does not (macOS, Windows). Bank and audio
    file paths are compared this way, so that the file named is the file
    read. */
bool pathsNameTheSameFile (const juce::File& a, const juce::File& b);

} // namespace RnLib
