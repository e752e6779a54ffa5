#include "PathCompare.h"

namespace RnLib
{

bool pathsMatchIgnoringCase (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

} // namespace RnLib
