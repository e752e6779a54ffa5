#include "PathCompare.h"

namespace RnLib
{

bool pathsNameTheSameFile (const juce::File& a, const juce::File& b)
{
    // juce::File compares its paths by the platform's rule.
    return a == b;
}

} // namespace RnLib
