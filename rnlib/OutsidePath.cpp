#include "OutsidePath.h"

#include <climits>
#include <cstring>
#include <pwd.h>
#include <string>
#include <vector>

namespace RnLib
{

namespace
{
#ifdef PATH_MAX
constexpr size_t pathLimit = PATH_MAX;
#else
constexpr size_t pathLimit = 4096;
#endif

// The path from the root: as written when it starts there; "~" and "~/..."
// from the home folder and "~name/..." from that user's, as juce::File
// expands them; anything else from the working folder.
juce::String fromRoot (const juce::String& path)
{
    if (path.startsWithChar ('/'))
        return path;

    if (path.startsWithChar ('~'))
    {
        const auto user = path.substring (1).upToFirstOccurrenceOf ("/", false, false);
        const auto rest = path.fromFirstOccurrenceOf ("/", true, false);

        if (user.isEmpty())
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + rest;
        // getpwnam_r: the rebuild thread and the message thread both get here.
        passwd account{}, *found = nullptr;
        std::vector<char> buffer (16384);
        if (getpwnam_r (user.toRawUTF8(), &account, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
            return juce::String::fromUTF8 (account.pw_dir, (int) std::strlen (account.pw_dir)) + rest;
    }

    return juce::File::getCurrentWorkingDirectory().getFullPathName() + "/" + path;
}

// The path with every empty and "." segment left out and every ".." taking
// the segment before it away (at the root there is none), in one pass over
// its UTF-8 bytes ('/' is never part of a longer character). juce::File
// takes each "." and ".." out of a path one at a time, shifting the rest:
// a cost that grows with the square of the path's length.
juce::String tidyFromRoot (const juce::String& path)
{
    const char* const text = path.toRawUTF8();
    const size_t length = std::strlen (text);

    std::vector<std::pair<size_t, size_t>> kept; // start and length of each segment kept
    for (size_t start = 0; start <= length;)
    {
        const char* const slash = static_cast<const char*> (std::memchr (text + start, '/', length - start));
        const size_t end = slash != nullptr ? (size_t) (slash - text) : length;
        const size_t size = end - start;

        if (size == 2 && text[start] == '.' && text[start + 1] == '.')
        {
            if (! kept.empty())
                kept.pop_back();
        }
        else if (size > 0 && ! (size == 1 && text[start] == '.'))
        {
            kept.emplace_back (start, size);
        }

        start = end + 1;
    }

    if (kept.empty())
        return "/";

    std::string tidied;
    tidied.reserve (length + 1);
    for (const auto& segment : kept)
        tidied.append ("/").append (text + segment.first, segment.second);
    return juce::String::fromUTF8 (tidied.data(), (int) tidied.size());
}
} // namespace

bool isBeyondPathLimit (const juce::String& path)
{
    // PATH_MAX counts the terminating zero byte.
    return strlen (path.toRawUTF8()) >= pathLimit;
}

juce::File fileFromOutsidePath (const juce::String& path)
{
    if (path.isEmpty())
        return {};

    const auto rooted = fromRoot (path);
    return juce::File::createFileWithoutCheckingPath (isBeyondPathLimit (path) ? rooted : tidyFromRoot (rooted));
}

} // namespace RnLib
