#pragma once

#include <JuceHeader.h>

#include <memory>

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
    written, from the root but not tidied.

    "~name/..." is looked up in the system's user database only for a path
    within the limit and a name that a user can have (at most the system's
    login name length, no control character, no ':'), and while a
    UserFolderLookups lives only for the first few names; any other, like a
    user the database does not know, is taken from the working folder and
    so names no file. Some user database modules abort the process on a
    name longer than they expect. */
juce::File fileFromOutsidePath (const juce::String& path);

/** While one lives, fileFromOutsidePath on the same thread asks the user
    database about each "~name" once, and about no more than maxNamesAsked
    different names: a bank may name the same user in every one of its
    impulses, and a lookup can be slow (a bank naming a new user in each
    impulse would otherwise cost one search of the database each). A name
    beyond those is taken as one no user has. Scopes may nest; the
    outermost one keeps the answers. */
class UserFolderLookups
{
public:
    /** Most different names looked up while the outermost scope lives. */
    static constexpr int maxNamesAsked = 8;

    UserFolderLookups();
    ~UserFolderLookups();

    UserFolderLookups (const UserFolderLookups&) = delete;
    UserFolderLookups& operator= (const UserFolderLookups&) = delete;

    /** The answers kept, defined where they are looked up. */
    struct Answers;

private:
    std::unique_ptr<Answers> answers;
};

} // namespace RnLib
