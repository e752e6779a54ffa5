#include "OutsidePath.h"

#include <climits>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <unordered_map>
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

// Whether a user could have this name: no longer than the system's login
// names, and none of the bytes that no user name holds (control characters,
// and ':', which separates the fields of the user database).
bool couldBeUserName (const std::string& name)
{
    const long limit = sysconf (_SC_LOGIN_NAME_MAX); // counts the terminating zero byte
    if (name.empty() || name.size() >= (size_t) (limit > 0 ? limit : 256))
        return false;

    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == ':')
            return false;
    return true;
}

// The home folder of the user; empty when there is no such user or the
// name cannot be one. getpwnam_r: the rebuild thread and the message
// thread both get here.
std::string homeFolderOf (const std::string& user)
{
    if (! couldBeUserName (user))
        return {};

    passwd account{}, *found = nullptr;
    std::vector<char> buffer (16384);
    if (getpwnam_r (user.c_str(), &account, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && account.pw_dir != nullptr)
        return account.pw_dir;
    return {};
}
} // namespace

struct UserFolderLookups::Answers
{
    // Only names that were asked about: at most maxNamesAsked.
    std::unordered_map<std::string, std::string> homeFolders;
};

namespace
{
thread_local UserFolderLookups::Answers* lookupsOfThisThread = nullptr;

std::string lookedUpHomeFolderOf (const std::string& user)
{
    if (lookupsOfThisThread == nullptr)
        return homeFolderOf (user);

    if (! couldBeUserName (user))
        return {};

    auto& known = lookupsOfThisThread->homeFolders;
    auto found = known.find (user);
    if (found != known.end())
        return found->second;

    // A miss costs the database's full search: a bank naming a new user in
    // each of its impulses would hold its load for as many searches.
    if (known.size() >= (size_t) UserFolderLookups::maxNamesAsked)
        return {};

    return known.emplace (user, homeFolderOf (user)).first->second;
}

// The path from the root: as written when it starts there; "~" and "~/..."
// from the home folder and "~name/..." from that user's, as juce::File
// expands them; anything else from the working folder. A user is looked up
// only for a path within the system's limit.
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

        if (! isBeyondPathLimit (path))
        {
            const auto home = lookedUpHomeFolderOf (user.toStdString());
            if (! home.empty())
                return juce::String::fromUTF8 (home.data(), (int) home.size()) + rest;
        }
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

UserFolderLookups::UserFolderLookups()
{
    if (lookupsOfThisThread == nullptr)
    {
        answers = std::make_unique<Answers>();
        lookupsOfThisThread = answers.get();
    }
}

UserFolderLookups::~UserFolderLookups()
{
    if (answers != nullptr)
        lookupsOfThisThread = nullptr;
}

juce::File fileFromOutsidePath (const juce::String& path)
{
    if (path.isEmpty())
        return {};

    const auto rooted = fromRoot (path);
    return juce::File::createFileWithoutCheckingPath (isBeyondPathLimit (path) ? rooted : tidyFromRoot (rooted));
}

} // namespace RnLib
