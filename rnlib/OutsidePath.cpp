#include "OutsidePath.h"

#include <climits>
#include <cstring>

namespace RnLib
{

namespace
{
#ifdef PATH_MAX
constexpr size_t pathLimit = PATH_MAX;
#else
constexpr size_t pathLimit = 4096;
#endif
}

bool isBeyondPathLimit (const juce::String& path)
{
    // PATH_MAX counts the terminating zero byte.
    return strlen (path.toRawUTF8()) >= pathLimit;
}

juce::File fileFromOutsidePath (const juce::String& path)
{
    if (path.isEmpty())
        return {};

    // Built explicitly, so that a path from a file never trips an assertion.
    const auto folder = juce::File::getCurrentWorkingDirectory();
    if (! isBeyondPathLimit (path))
        return folder.getChildFile (path);

    const bool absolute = path.startsWithChar ('/') || path.startsWithChar ('~');
    return juce::File::createFileWithoutCheckingPath (absolute ? path : folder.getFullPathName() + "/" + path);
}

} // namespace RnLib
