// How often a bank's "~name" source paths ask the user database: once per
// name and load, however many impulses name it, and never for a name that
// no user can have. The database is reached through getpwnam_r, which this
// program puts itself in front of to count the calls.
#include "ImpulseBank.h"
#include "OutsidePath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <pwd.h>

namespace
{
std::atomic<int> lookups{ 0 };

using Getpwnam = int (*) (const char*, passwd*, char*, size_t, passwd**);
}

extern "C" int getpwnam_r (const char* name, passwd* account, char* buffer, size_t size, passwd** found)
{
    static const auto next = reinterpret_cast<Getpwnam> (dlsym (RTLD_NEXT, "getpwnam_r"));
    ++lookups;
    return next (name, account, buffer, size, found);
}

namespace
{
// A bank of one set whose impulses name their source files by these paths.
juce::ValueTree bankNaming (const juce::StringArray& paths)
{
    juce::ValueTree set ("ImpulseSet");
    set.setProperty ("name", "Room", nullptr).setProperty ("samplingRate", 44100, nullptr);
    for (int i = 0; i < paths.size(); ++i)
    {
        juce::ValueTree impulse ("Impulse");
        impulse.setProperty ("src", "L", nullptr).setProperty ("dest", "L", nullptr).setProperty ("attachment", i, nullptr);
        impulse.appendChild (juce::ValueTree ("SampleBufferInfoBlock").setProperty ("srcFile", paths[i], nullptr), nullptr);
        set.appendChild (impulse, nullptr);
    }
    juce::ValueTree bank ("ImpulseBank");
    bank.setProperty ("name", "Bank", nullptr);
    bank.appendChild (set, nullptr);
    return bank;
}
} // namespace

TEST (UserFolderLookups, EachNameIsLookedUpOncePerLoad)
{
    juce::StringArray paths;
    for (int i = 0; i < 1000; ++i)
        paths.add (i % 2 == 0 ? "~nosuchuser/x" + juce::String (i) + ".wav" : "~root/ir/" + juce::String (i) + ".wav");
    const auto tree = bankNaming (paths);

    for (int load = 1; load <= 2; ++load)
    {
        SCOPED_TRACE (load);
        lookups = 0;
        RnLib::ImpulseBank bank;
        bank.restore (tree);
        EXPECT_EQ (lookups, 2);
        EXPECT_EQ (bank.getSet (0)->getImpulse (1)->getInfoBlock().getSourceFile().getFullPathName(), "/root/ir/1.wav");
        EXPECT_EQ (bank.getSet (0)->getImpulse (0)->getInfoBlock().getSourceFile().getFullPathName(),
                   juce::File::getCurrentWorkingDirectory().getFullPathName() + "/~nosuchuser/x0.wav");
    }

    // Outside a load, each path asks anew.
    lookups = 0;
    RnLib::fileFromOutsidePath ("~root/a");
    RnLib::fileFromOutsidePath ("~root/a");
    EXPECT_EQ (lookups, 2);
}

TEST (UserFolderLookups, ALoadLooksUpAFewDifferentNamesAtMost)
{
    // A bank naming a new user in every impulse asks the database about the
    // first few; the others are taken from the working folder, as a user
    // the database does not know. Names no user can have are not asked
    // about and leave the few for the names that follow.
    const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName();
    const auto bound = RnLib::UserFolderLookups::maxNamesAsked;
    const auto unknownUsers = [] (int count) {
        juce::StringArray paths;
        for (int i = 0; i < count; ++i)
            paths.add ("~nosuchuser" + juce::String (i) + "/x.wav");
        return paths;
    };
    juce::StringArray unaskable;
    for (int i = 0; i < 2 * bound; ++i)
        unaskable.add ("~" + juce::String::repeatedString ("u", 256) + juce::String (i) + "/x.wav");

    const struct
    {
        const char* what;
        juce::StringArray paths;
        bool rootFound; // whether the paths from "~root" are from its home folder
    } cases[] = {
        { "the user first, then 1000 others", [&] { auto p = unknownUsers (1000); p.insert (0, "~root/ir.wav"); return p; }(), true },
        { "the user again after 1000 others", [&] { auto p = unknownUsers (1000); p.insert (0, "~root/a.wav"); p.add ("~root/b.wav"); return p; }(),
          true },
        { "the user after as many others as are asked about", [&] { auto p = unknownUsers (bound); p.add ("~root/ir.wav"); return p; }(), false },
        { "the user after names no user can have", [&] { auto p = unaskable; p.add ("~root/ir.wav"); return p; }(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lookups = 0;
        RnLib::ImpulseBank bank;
        bank.restore (bankNaming (c.paths));
        EXPECT_LE (lookups, bound);
        for (int i = 0; i < c.paths.size(); ++i)
        {
            const auto& path = c.paths[i];
            const bool fromHome = c.rootFound && path.startsWith ("~root/");
            ASSERT_EQ (bank.getSet (0)->getImpulse (i)->getInfoBlock().getSourceFile().getFullPathName(),
                       fromHome ? "/root/" + path.fromFirstOccurrenceOf ("/", false, false) : cwd + "/" + path)
                << path.substring (0, 40);
        }
    }
}

TEST (UserFolderLookups, NamesNoUserCanHaveAreNeverLookedUp)
{
    const juce::String names[] = {
        juce::String::repeatedString ("u", 256),
        juce::String::repeatedString ("u", 4 << 20),
        "ro\001ot",
        "ro\177ot",
        "root:0",
    };
    const juce::String beyondLimit = "root/" + juce::String::repeatedString ("a/", 2100);

    lookups = 0;
    for (const auto& name : names)
        RnLib::fileFromOutsidePath ("~" + name + "/x.wav");
    RnLib::fileFromOutsidePath ("~" + beyondLimit);
    EXPECT_EQ (lookups, 0);

    RnLib::fileFromOutsidePath ("~" + juce::String::repeatedString ("u", 255) + "/x.wav");
    EXPECT_EQ (lookups, 1);
}
