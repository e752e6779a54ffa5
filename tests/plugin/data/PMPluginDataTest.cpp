/*
 * Tests the plugin's stored state: the factory tree layout, how a bank path read from a state
 * resolves to a file, current and previous routing, restoring from partial trees, a round trip
 * through XML text, snapshot copies, the bounded error queue and the change counter. The tests
 * also cover the default preset bank lookup beside a library file. Each test builds its own
 * PMPluginData, except where cases run in order on one object and rely on what the earlier cases
 * left.
 */
#include "PMDefaultPresetBank.h"
#include "PMPluginData.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Builds a routing from lists of (i, j) cells, each set true in its matrix while every other cell
// stays as default-constructed. For example routing ({ { 0, 1 } }, { { 0, 0 } }) sets hostToPlugin
// (0, 1) and pluginToHost (0, 0) and leaves bypass empty.
PluginChannelConfiguration routing (std::initializer_list<std::pair<int, int>> hostToPlugin,
                                    std::initializer_list<std::pair<int, int>> pluginToHost,
                                    std::initializer_list<std::pair<int, int>> bypass = {})
{
    PluginChannelConfiguration c;
    for (auto [i, j] : hostToPlugin) c.hostToPlugin.set (i, j, true);
    for (auto [i, j] : pluginToHost) c.pluginToHost.set (i, j, true);
    for (auto [i, j] : bypass) c.bypass.set (i, j, true);
    return c;
}
}

// The factory tree has exactly three properties in this order and one configuration child, and
// numbers are stored as text.
TEST (PMPluginData, FactoryStateAsTree)
{
    PMPluginData data;
    auto tree = data.createTree ("data");

    ASSERT_EQ (tree.getType().toString(), "data");
    ASSERT_EQ (tree.getNumProperties(), 3);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "presetBankFile");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "currentPresetNumber");
    EXPECT_EQ (tree.getPropertyName (2).toString(), "speakerArrangement");
    EXPECT_EQ (tree["presetBankFile"].toString(), "");
    EXPECT_EQ (tree["currentPresetNumber"].toString(), "0");
    EXPECT_EQ (tree["speakerArrangement"].toString(), "");

    ASSERT_EQ (tree.getNumChildren(), 1);
    auto config = tree.getChild (0);
    EXPECT_EQ (config.getType().toString(), "channelConfiguration");

    auto h2p = config.getChildWithName ("hostToPlugin");
    // sizeIns is the row count, and each row is a property named by its index, holding 0/1 cells
    // separated by semicolons. For the factory identity routing, row n is n zeros and then a 1, so
    // row 7 reads "0;0;0;0;0;0;0;1".
    EXPECT_EQ (h2p["sizeIns"].toString(), "8");
    EXPECT_EQ (h2p["0"].toString(), "1");
    EXPECT_EQ (h2p["1"].toString(), "0;1");
    EXPECT_EQ (h2p["7"].toString(), "0;0;0;0;0;0;0;1");

    auto p2h = config.getChildWithName ("pluginToHost");
    EXPECT_EQ (p2h["sizeIns"].toString(), "2");
    EXPECT_EQ (p2h["0"].toString(), "1");
    EXPECT_EQ (p2h["1"].toString(), "0;1");

    // In the factory state the bypass matrix has no rows at all.
    EXPECT_EQ (config.getChildWithName ("bypass")["sizeIns"].toString(), "0");
    EXPECT_TRUE (data.getChannelConfiguration() == data.getDefaultConfiguration());
    // Before any store, the previous routing is an empty default-constructed one, not the factory
    // routing.
    EXPECT_TRUE (data.getPreviousChannelConfiguration() == PluginChannelConfiguration());
}

TEST (PMPluginData, BankFileSelection)
{
    PMPluginData data;
    EXPECT_TRUE (data.usesDefaultPresetBank());
    // While no file is chosen, the getter answers with the default bank's file rather than an
    // empty File.
    EXPECT_EQ (data.getPresetBankFile(), PMDefaultPresetBank::getFile());

    const juce::File chosen ("/tmp/some folder/My Bank.vintrafelsorQMPresetBank");
    data.setPresetBankFile (chosen);
    EXPECT_FALSE (data.usesDefaultPresetBank());
    EXPECT_EQ (data.getPresetBankFile(), chosen);

    // An empty File goes back to the default bank; it is not kept as a choice of its own.
    data.setPresetBankFile (juce::File());
    EXPECT_TRUE (data.usesDefaultPresetBank());
    EXPECT_EQ (data.getPresetBankFile(), PMDefaultPresetBank::getFile());

    // A relative path from a host's project resolves below the working folder.
    juce::ValueTree tree ("data");
    tree.setProperty ("presetBankFile", "banks/x.vintrafelsorQMPresetBank", nullptr);
    data.restoreFromTree (tree);
    EXPECT_EQ (data.getPresetBankFile(),
               juce::File::getCurrentWorkingDirectory().getChildFile ("banks/x.vintrafelsorQMPresetBank"));
}

// Each case stores text as the bank path, restores it, and checks the absolute path it resolves to
// and that the state still holds the text unchanged.
TEST (PMPluginData, BankPathsFromStatesNameTheSameFilesAndTooLongOnesNone)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName();
    const auto parent = juce::File::getCurrentWorkingDirectory().getParentDirectory().getFullPathName();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    // The limit cases work out as follows: "/x" plus 2046 "/." pieces plus "y" is 2 + 4092 + 1 =
    // 4095 bytes, which fits with its terminator, so it is tidied to "/x/.y". With 2047 pieces it
    // is 4096 bytes and stays as written. 1400 "../" pieces make 4200 bytes, so that path is not
    // walked upward.
    const auto repeated = [] (const char* piece, int count) { return juce::String::repeatedString (piece, count); };

    // PATH_MAX is 4096 bytes, its terminating zero included.
    const struct
    {
        const char* what;
        // text is the stored property; fullPath is the exact getFullPathName expected after
        // restoring.
        juce::String text, fullPath;
    } cases[] = {
        { "absolute", "/banks/x.vintrafelsorQMPresetBank", "/banks/x.vintrafelsorQMPresetBank" },
        { "absolute with . and ..", "/banks/./old/../x.vintrafelsorQMPresetBank", "/banks/x.vintrafelsorQMPresetBank" },
        { "trailing separator", "/banks/", "/banks" },
        { "relative", "banks/x.vintrafelsorQMPresetBank", cwd + "/banks/x.vintrafelsorQMPresetBank" },
        { "relative with . and ..", "./banks/../x.vintrafelsorQMPresetBank", cwd + "/x.vintrafelsorQMPresetBank" },
        { "relative, one folder up", "../x.vintrafelsorQMPresetBank", parent + "/x.vintrafelsorQMPresetBank" },
        { "doubled separators", "/banks//old///x.vintrafelsorQMPresetBank", "/banks/old/x.vintrafelsorQMPresetBank" },
        { "above the root", "/../../banks/x.vintrafelsorQMPresetBank", "/banks/x.vintrafelsorQMPresetBank" },
        { "the home folder", "~/banks/../x.vintrafelsorQMPresetBank", home + "/x.vintrafelsorQMPresetBank" },
        { "a user's home folder", "~root/./x.vintrafelsorQMPresetBank", "/root/x.vintrafelsorQMPresetBank" },
        { "4095 bytes, tidied", "/x" + repeated ("/.", 2046) + "y", "/x/.y" },
        { "4096 bytes, kept as written", "/x" + repeated ("/.", 2047), "/x" + repeated ("/.", 2047) },
        { "a megabyte of . segments, kept as written", "/x" + repeated ("/.", 1 << 19), "/x" + repeated ("/.", 1 << 19) },
        { "relative beyond the limit, kept below the working folder", repeated ("../", 1400), cwd + "/" + repeated ("../", 1400) },
        // Users are looked up only by names a user can have, in paths within
        // the limit; any other "~name" is taken as a folder of the working
        // folder, as one the user database does not know. A 4 MiB name made
        // the database's systemd module abort the process.
        { "a user that does not exist", "~nosuchuser/x", cwd + "/~nosuchuser/x" },
        { "a user name as long as a login name can be", "~" + repeated ("u", 255) + "/x", cwd + "/~" + repeated ("u", 255) + "/x" },
        { "a user name longer than a login name", "~" + repeated ("u", 256) + "/x", cwd + "/~" + repeated ("u", 256) + "/x" },
        { "a user name of 4 MiB", "~" + repeated ("u", 4 << 20) + "/x", cwd + "/~" + repeated ("u", 4 << 20) + "/x" },
        { "a user name with a control character", "~ro\not/x", cwd + "/~ro\not/x" },
        { "a user name with a colon", "~root:x/x", cwd + "/~root:x/x" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PMPluginData data;
        juce::ValueTree tree ("data");
        tree.setProperty ("presetBankFile", c.text, nullptr);
        // Only the bank path is set, so every other property takes its factory value on restore.
        data.restoreFromTree (tree);

        // Compared, not printed: some are a megabyte long.
        const auto file = data.getPresetBankFile();
        EXPECT_TRUE (file.getFullPathName() == c.fullPath) << file.getFullPathName().substring (0, 80);
        // Resolving the path only names a file; none of the resolved paths may be an existing
        // file.
        EXPECT_FALSE (file.existsAsFile());
        // The state keeps the path as it came.
        EXPECT_TRUE (data.createTree ("data")["presetBankFile"].toString() == c.text);
    }
}

// Every set moves the current routing into previous, even when the same routing is stored twice.
TEST (PMPluginData, CurrentAndPreviousRouting)
{
    PMPluginData data;
    const auto a = routing ({ { 0, 1 } }, { { 0, 0 } });
    const auto b = routing ({ { 1, 1 } }, { { 1, 1 } });

    data.setChannelConfiguration (a);
    data.setChannelConfiguration (b);
    EXPECT_TRUE (data.getPreviousChannelConfiguration() == a);
    EXPECT_TRUE (data.getChannelConfiguration() == b);

    data.setChannelConfiguration (b);
    EXPECT_TRUE (data.getPreviousChannelConfiguration() == b);
    EXPECT_TRUE (data.getChannelConfiguration() == b);

    // Storing back an adapted routing only while nobody stored another one.
    const auto c = routing ({ { 2, 2 } }, {});
    // The first argument must equal the current routing. Here it is a while b is current, so the
    // call returns false and leaves both the routing and the arrangement untouched.
    EXPECT_FALSE (data.replaceChannelConfigurationIfUnchanged (a, c, "L R"));
    EXPECT_TRUE (data.getChannelConfiguration() == b);
    EXPECT_EQ (data.getSpeakerArrangement(), "");

    // On a match, the routing and the speaker arrangement are stored together.
    EXPECT_TRUE (data.replaceChannelConfigurationIfUnchanged (b, c, "L R"));
    EXPECT_TRUE (data.getChannelConfiguration() == c);
    EXPECT_TRUE (data.getPreviousChannelConfiguration() == b);
    EXPECT_EQ (data.getSpeakerArrangement(), "L R");
}

// Each case starts from a state with every field changed and one queued error, restores a tree,
// and runs the case's own checks.
TEST (PMPluginData, RestoreFromTrees)
{
    // Its bypass cell (1, 1) lets the bypass-only case show that the old bypass matrix is
    // replaced, not merged.
    const auto changed = routing ({ { 0, 3 } }, { { 0, 5 } }, { { 1, 1 } });

    struct Case
    {
        const char* name;
        std::function<juce::ValueTree()> make;
        std::function<void (PMPluginData&)> check;
    };
    const Case cases[] = {
        { "no configuration child gives the factory routing",
          [] { juce::ValueTree t ("data"); t.setProperty ("presetBankFile", "/b/x", nullptr); t.setProperty ("currentPresetNumber", 3, nullptr); return t; },
          [] (PMPluginData& d) {
              // Absent children and properties fall back to factory values, not to what was set
              // before: the routing returns to the default and the arrangement "L R" becomes
              // empty.
              EXPECT_TRUE (d.getChannelConfiguration() == d.getDefaultConfiguration());
              EXPECT_EQ (d.getCurrentPresetNumber(), 3);
              EXPECT_EQ (d.getPresetBankFile(), juce::File ("/b/x"));
              EXPECT_EQ (d.getSpeakerArrangement(), "");
          } },
        { "only a bypass child replaces the dry routing alone",
          [] {
              juce::ValueTree t ("data"), c ("channelConfiguration"), b ("bypass");
              b.setProperty ("sizeIns", 1, nullptr);
              // One bypass row, "0;0;1", sets only cell (0, 2).
              b.setProperty ("0", "0;0;1", nullptr);
              c.appendChild (b, nullptr);
              t.appendChild (c, nullptr);
              return t; },
          [changed] (PMPluginData& d) {
              const auto cur = d.getChannelConfiguration();
              // Without hostToPlugin and pluginToHost children, those two matrices keep their
              // values from before the restore.
              EXPECT_TRUE (cur.hostToPlugin == changed.hostToPlugin);
              EXPECT_TRUE (cur.pluginToHost == changed.pluginToHost);
              EXPECT_TRUE (cur.bypass.get (0, 2));
              EXPECT_FALSE (cur.bypass.get (1, 1));
          } },
        { "any root type, all properties",
          [] { juce::ValueTree t ("settings"); t.setProperty ("presetBankFile", "/q", nullptr);
               // The root type is not checked, and the number arrives as the text "7".
               t.setProperty ("currentPresetNumber", "7", nullptr); t.setProperty ("speakerArrangement", "L R C", nullptr); return t; },
          [] (PMPluginData& d) {
              EXPECT_EQ (d.getCurrentPresetNumber(), 7);
              EXPECT_EQ (d.getSpeakerArrangement(), "L R C");
              // The bank path "/q" is taken as a chosen file, so the default bank is no longer
              // used.
              EXPECT_FALSE (d.usesDefaultPresetBank());
          } },
        { "malformed number gives 0",
          [] { juce::ValueTree t ("data"); t.setProperty ("currentPresetNumber", "many", nullptr); return t; },
          [] (PMPluginData& d) { EXPECT_EQ (d.getCurrentPresetNumber(), 0); EXPECT_TRUE (d.usesDefaultPresetBank()); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PMPluginData data;
        data.setPresetBankFile (juce::File ("/old/bank"));
        data.setCurrentPresetNumber (9);
        data.setSpeakerArrangement ("L R");
        data.setChannelConfiguration (changed);
        data.addErrorMessage ("kept");
        // A restore must not touch the previous routing or the error queue, so both are captured
        // before it.
        const auto previous = data.getPreviousChannelConfiguration();

        data.restoreFromTree (c.make());
        c.check (data);
        EXPECT_TRUE (data.getPreviousChannelConfiguration() == previous);
        EXPECT_EQ (data.getErrorMessages(), juce::StringArray ("kept"));
    }
}

TEST (PMPluginData, TreeRoundTrip)
{
    PMPluginData data;
    // The name mixes non-ASCII letters with &, < and >, so escaping must survive the trip through
    // XML text.
    data.setPresetBankFile (juce::File ("/banks/Räume & <Hall>.vintrafelsorQMPresetBank"));
    data.setCurrentPresetNumber (4);
    data.setSpeakerArrangement ("L R C Lfe Ls Rs");
    data.setChannelConfiguration (routing ({ { 0, 0 }, { 5, 7 } }, { { 0, 3 }, { 1, 2 } }, { { 2, 0 } }));

    // Through XML text, as in the host's state blob.
    auto xml = data.createTree ("data").createXml();
    ASSERT_NE (xml, nullptr);
    // The text is parsed back with RnLib::XmlReader, which is how a host's state blob is read.
    auto parsed = RnLib::XmlReader::parse (xml->toString());
    ASSERT_NE (parsed, nullptr);

    PMPluginData restored;
    restored.restoreFromTree (juce::ValueTree::fromXml (*parsed));
    EXPECT_EQ (restored.getPresetBankFile(), data.getPresetBankFile());
    EXPECT_EQ (restored.getCurrentPresetNumber(), 4);
    EXPECT_EQ (restored.getSpeakerArrangement(), "L R C Lfe Ls Rs");
    EXPECT_TRUE (restored.getChannelConfiguration() == data.getChannelConfiguration());
}

// The copy constructor takes only the current routing, the preset number and the error messages.
TEST (PMPluginData, SnapshotAndErrorQueue)
{
    PMPluginData data;
    data.setSpeakerArrangement ("L R");
    data.setChannelConfiguration (routing ({ { 1, 1 } }, { { 0, 0 } }));
    data.setCurrentPresetNumber (2);
    for (auto m : { "one", "two", "three" })
        data.addErrorMessage (m);

    const PMPluginData snapshot (data);
    // The arrangement, previous routing and default routing are not copied and come out empty in
    // the snapshot.
    EXPECT_EQ (snapshot.getSpeakerArrangement(), "");
    EXPECT_TRUE (snapshot.getPreviousChannelConfiguration() == PluginChannelConfiguration());
    EXPECT_TRUE (snapshot.getDefaultConfiguration() == PluginChannelConfiguration());
    EXPECT_TRUE (snapshot.getChannelConfiguration() == data.getChannelConfiguration());
    EXPECT_EQ (snapshot.getCurrentPresetNumber(), 2);
    EXPECT_EQ (snapshot.getErrorMessages().size(), 3);

    // The editor shows the snapshot's messages and removes as many from the queue.
    data.addErrorMessage ("four");
    // Removing exactly as many messages as the snapshot showed leaves "four", which was queued
    // after the copy.
    for (int i = 0; i < snapshot.getErrorMessages().size(); ++i)
        data.removeFirstErrorMessage();
    EXPECT_EQ (data.getErrorMessages(), juce::StringArray ("four"));

    data.removeFirstErrorMessage();
    data.removeFirstErrorMessage(); // nothing left: no effect
    EXPECT_TRUE (data.getErrorMessages().isEmpty());
}

namespace
{
// Sums the UTF-8 byte lengths of all queued messages, for comparison with maxErrorQueueBytes.
size_t queuedBytes (const PMPluginData& data)
{
    size_t bytes = 0;
    for (auto& m : data.getErrorMessages())
        bytes += m.getNumBytesAsUTF8();
    return bytes;
}

bool isValidUtf8 (const juce::String& s)
{
    // Checks the raw UTF-8 bytes, so a cut inside a multi-byte character would fail.
    return juce::CharPointer_UTF8::isValidString (s.toRawUTF8(), (int) s.getNumBytesAsUTF8());
}
} // namespace

// Messages longer than maxErrorMessageBytes are shortened around the elision, keeping their first
// 20 and last 40 characters, and are cut only between UTF-8 characters.
TEST (PMPluginData, LongMessagesKeepTheirStartAndEnd)
{
    // A path of some 300 kB of two-byte characters: every cut falls between
    // characters, and the file name at the end survives.
    const juce::String start ("Preset bank not found: /home/");
    const juce::String endText = juce::String (juce::CharPointer_UTF8 ("/r\xc3\xa4ume/Kirche.vintrafelsorQMPresetBank"));
    // 150000 two-byte characters make 300000 bytes, far above the per-message limit.
    const auto middle = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xbc"), 150000);

    const struct
    {
        const char* what;
        juce::String message;
        bool shortened;
    } cases[] = {
        { "short", "Couldn't load Presetbank: Issue #1000", false },
        { "exactly the limit", juce::String::repeatedString ("x", PMPluginData::maxErrorMessageBytes), false },
        { "one byte more", juce::String::repeatedString ("x", PMPluginData::maxErrorMessageBytes + 1), true },
        { "a long path", start + middle + endText, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PMPluginData data;
        data.addErrorMessage (c.message);
        ASSERT_EQ (data.getErrorMessages().size(), 1);
        const auto queued = data.getErrorMessages()[0];

        if (! c.shortened)
        {
            EXPECT_EQ (queued, c.message);
            continue;
        }

        EXPECT_LE (queued.getNumBytesAsUTF8(), (size_t) PMPluginData::maxErrorMessageBytes);
        // Cutting between characters may give up a few bytes, but never as many as 8 below the
        // limit.
        EXPECT_GT (queued.getNumBytesAsUTF8(), (size_t) PMPluginData::maxErrorMessageBytes - 8);
        EXPECT_TRUE (isValidUtf8 (queued));
        EXPECT_TRUE (queued.contains (PMPluginData::elision));
        EXPECT_TRUE (queued.startsWith (c.message.substring (0, 20))) << queued;
        EXPECT_TRUE (queued.endsWith (c.message.getLastCharacters (40))) << queued;
    }
}

// The queue holds at most maxErrorMessages entries and maxErrorQueueBytes bytes. On overflow it
// keeps the earliest messages and ends with one dropped-messages notice.
TEST (PMPluginData, ErrorQueueIsBoundedWithoutDroppingOrMovingWhatIsQueued)
{
    const juce::String notice (PMPluginData::droppedMessagesNotice);

    // By count (short messages) and by bytes (messages of the longest kind):
    // the first messages stay in order, then one notice; nothing else.
    const struct
    {
        const char* what;
        int length;
        int kept;
    } bounds[] = {
        { "count", 10, PMPluginData::maxErrorMessages - 1 },
        { "bytes", PMPluginData::maxErrorMessageBytes,
          (int) ((PMPluginData::maxErrorQueueBytes - notice.getNumBytesAsUTF8()) / PMPluginData::maxErrorMessageBytes) },
    };

    for (auto& b : bounds)
    {
        SCOPED_TRACE (b.what);
        PMPluginData data;
        // The index is padded with zeros to exactly b.length bytes, so every message has the same
        // size and the ten-thousand messages differ.
        auto message = [&] (int i) { return juce::String (i).paddedLeft ('0', b.length); };
        for (int i = 0; i < 10000; ++i)
            data.addErrorMessage (message (i));

        const auto queue = data.getErrorMessages();
        // The one extra entry is the notice; all later messages are discarded without a second
        // notice.
        ASSERT_EQ (queue.size(), b.kept + 1);
        for (int i = 0; i < b.kept; ++i)
            ASSERT_EQ (queue[i], message (i));
        EXPECT_EQ (queue[b.kept], notice);
        EXPECT_LE (queue.size(), PMPluginData::maxErrorMessages);
        EXPECT_LE (queuedBytes (data), (size_t) PMPluginData::maxErrorQueueBytes);
    }

    // The editor's way: a copy of the full queue, then one removal per
    // message of the copy. A message queued meanwhile (once there is room
    // again) is what is left; one dropped meanwhile is not.
    PMPluginData data;
    for (int i = 0; i < 100; ++i)
        data.addErrorMessage ("early " + juce::String (i));
    // A hundred short messages already overflow the queue, so the snapshot ends with the notice.
    const PMPluginData snapshot (data);
    const auto shown = snapshot.getErrorMessages();
    ASSERT_EQ (shown[shown.size() - 1], notice);

    // The queue is still full, so this message is dropped and never shows up among the removals.
    data.addErrorMessage ("dropped");
    for (int i = 0; i < shown.size(); ++i)
    {
        EXPECT_EQ (data.getErrorMessages()[0], shown[i]);
        data.removeFirstErrorMessage();
        // After three removals there is room again, and "late" is queued behind the rest.
        if (i == 2)
            data.addErrorMessage ("late");
    }
    EXPECT_EQ (data.getErrorMessages(), juce::StringArray ("late"));

    // Given back unseen, messages are kept even in a full queue, after the notice.
    for (int i = 0; i < 100; ++i)
        data.addErrorMessage ("again " + juce::String (i));
    // putBackErrorMessage appends even to a full queue, after the notice, in the order the calls
    // were made.
    data.putBackErrorMessage ("B");
    data.putBackErrorMessage ("A");
    const auto full = data.getErrorMessages();
    ASSERT_GE (full.size(), 3);
    EXPECT_EQ (full[full.size() - 3], notice);
    EXPECT_EQ (full[full.size() - 2], "B");
    EXPECT_EQ (full[full.size() - 1], "A");
}

// The cases run in order on one object, so each change acts on what the earlier cases left.
TEST (PMPluginData, ChangeCountFollowsWhatIsStored)
{
    // Every change of what a rebuild builds from counts; storing what a
    // rebuild made of it does not, nor do the error queue and the reads.
    PMPluginData data;
    const PluginChannelConfiguration other = routing ({ { 0, 1 } }, { { 0, 0 } });
    // The tree is taken before any change, so restoring it in the "restore" case really alters the
    // state.
    auto tree = data.createTree ("data");

    const struct
    {
        const char* what;
        std::function<void()> change;
        bool counts;
    } cases[] = {
        { "bank file", [&] { data.setPresetBankFile (juce::File ("/tmp/b.vintrafelsorQMPresetBank")); }, true },
        { "preset", [&] { data.setCurrentPresetNumber (3); }, true },
        { "routing", [&] { data.setChannelConfiguration (other); }, true },
        { "arrangement", [&] { data.setSpeakerArrangement ("L R"); }, true },
        { "restore", [&] { data.restoreFromTree (tree); }, true },
        { "rebuild's own store",
          [&] { EXPECT_TRUE (data.replaceChannelConfigurationIfUnchanged (data.getChannelConfiguration(), other, "L R C")); },
          false },
        { "messages", [&] { data.addErrorMessage ("m"); data.removeFirstErrorMessage(); }, false },
        { "reads", [&] { data.getPresetBankFile(); data.createTreeFor ("data", "L R"); }, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = data.getChangeCount();
        c.change();
        // Only whether the count moved is checked, not by how much.
        EXPECT_EQ (data.getChangeCount() != before, c.counts);
    }
}

// findBeside looks in the library's folder for three candidate names in a fixed priority. If none
// exists as a file, it answers with the first name.
TEST (PMDefaultPresetBank, FirstExistingFileBesideTheLibrary)
{
    // The temporary file serves only to get a unique path, which is then made a directory.
    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto library = folder.getChildFile ("vintrafelsorQM.so");

    const struct
    {
        std::vector<const char*> present;
        const char* expected;
    } cases[] = {
        { {}, "vintrafelsorQM.data" },
        { { "Pellmora.data" }, "Pellmora.data" },
        { { "PellmoraQM.data", "Pellmora.data" }, "PellmoraQM.data" },
        { { "vintrafelsorQM.data", "PellmoraQM.data" }, "vintrafelsorQM.data" },
    };

    for (auto& c : cases)
    {
        // Files from the previous case are removed first, so only this case's names are present.
        for (auto name : { "vintrafelsorQM.data", "PellmoraQM.data", "Pellmora.data" })
            folder.getChildFile (name).deleteRecursively();
        for (auto name : c.present)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));

        EXPECT_EQ (PMDefaultPresetBank::findBeside (library), folder.getChildFile (c.expected)) << c.expected;
    }

    // A folder of that name is not a bank file.
    for (auto name : { "vintrafelsorQM.data", "PellmoraQM.data", "Pellmora.data" })
        folder.getChildFile (name).deleteRecursively();
    // A directory with a candidate name does not count, so the lookup falls back to the first
    // name.
    ASSERT_TRUE (folder.getChildFile ("PellmoraQM.data").createDirectory());
    EXPECT_EQ (PMDefaultPresetBank::findBeside (library), folder.getChildFile ("vintrafelsorQM.data"));

    // The folder was made from a temporary file's path and is removed explicitly.
    folder.deleteRecursively();

    // Our own binary is this test program.
    EXPECT_EQ (PMDefaultPresetBank::getOwnBinary(), juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}
