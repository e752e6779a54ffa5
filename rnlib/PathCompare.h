#pragma once

#include <JuceHeader.h>

namespace RnLib
{

/** Whether two files have the same full path apart from letter case. Bank
    and audio file paths are compared this way on every platform, so a
    project saved where the file system ignores case finds its bank again. */
bool pathsMatchIgnoringCase (const juce::File& a, const juce::File& b);

} // namespace RnLib
