#include "PMDefaultPresetBank.h"
#include "PMPluginData.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

namespace
{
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
    EXPECT_EQ (h2p["sizeIns"].toString(), "8");
    EXPECT_EQ (h2p["0"].toString(), "1");
    EXPECT_EQ (h2p["1"].toString(), "0;1");
    EXPECT_EQ (h2p["7"].toString(), "0;0;0;0;0;0;0;1");

    auto p2h = config.getChildWithName ("pluginToHost");
    EXPECT_EQ (p2h["sizeIns"].toString(), "2");
    EXPECT_EQ (p2h["0"].toString(), "1");
    EXPECT_EQ (p2h["1"].toString(), "0;1");

    EXPECT_EQ (config.getChildWithName ("bypass")["sizeIns"].toString(), "0");
    EXPECT_TRUE (data.getChannelConfiguration() == data.getDefaultConfiguration());
    EXPECT_TRUE (data.getPreviousChannelConfiguration() == PluginChannelConfiguration());
}

TEST (PMPluginData, BankFileSelection)
{
    PMPluginData data;
    EXPECT_TRUE (data.usesDefaultPresetBank());
    EXPECT_EQ (data.getPresetBankFile(), PMDefaultPresetBank::getFile());

    const juce::File chosen ("/tmp/some folder/My Bank.vintrafelsorQMPresetBank");
    data.setPresetBankFile (chosen);
    EXPECT_FALSE (data.usesDefaultPresetBank());
    EXPECT_EQ (data.getPresetBankFile(), chosen);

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

TEST (PMPluginData, BankPathsFromStatesNameTheSameFilesAndTooLongOnesNone)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName();
    const auto parent = juce::File::getCurrentWorkingDirectory().getParentDirectory().getFullPathName();
    const auto repeated = [] (const char* piece, int count) { return juce::String::repeatedString (piece, count); };

    // PATH_MAX is 4096 bytes, its terminating zero included.
    const struct
    {
        const char* what;
        juce::String text, fullPath;
    } cases[] = {
        { "absolute", "/banks/x.vintrafelsorQMPresetBank", "/banks/x.vintrafelsorQMPresetBank" },
        { "absolute with . and ..", "/banks/./old/../x.vintrafelsorQMPresetBank", "/banks/x.vintrafelsorQMPresetBank" },
        { "trailing separator", "/banks/", "/banks" },
        { "relative", "banks/x.vintrafelsorQMPresetBank", cwd + "/banks/x.vintrafelsorQMPresetBank" },
        { "relative with . and ..", "./banks/../x.vintrafelsorQMPresetBank", cwd + "/x.vintrafelsorQMPresetBank" },
        { "relative, one folder up", "../x.vintrafelsorQMPresetBank", parent + "/x.vintrafelsorQMPresetBank" },
        { "4095 bytes, tidied", "/x" + repeated ("/.", 2046) + "y", "/x/.y" },
        { "4096 bytes, kept as written", "/x" + repeated ("/.", 2047), "/x" + repeated ("/.", 2047) },
        { "a megabyte of . segments, kept as written", "/x" + repeated ("/.", 1 << 19), "/x" + repeated ("/.", 1 << 19) },
        { "relative beyond the limit, kept below the working folder", repeated ("../", 1400), cwd + "/" + repeated ("../", 1400) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PMPluginData data;
        juce::ValueTree tree ("data");
        tree.setProperty ("presetBankFile", c.text, nullptr);
        data.restoreFromTree (tree);

        // Compared, not printed: some are a megabyte long.
        const auto file = data.getPresetBankFile();
        EXPECT_TRUE (file.getFullPathName() == c.fullPath) << file.getFullPathName().substring (0, 80);
        EXPECT_FALSE (file.existsAsFile());
        // The state keeps the path as it came.
        EXPECT_TRUE (data.createTree ("data")["presetBankFile"].toString() == c.text);
    }
}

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
    EXPECT_FALSE (data.replaceChannelConfigurationIfUnchanged (a, c, "L R"));
    EXPECT_TRUE (data.getChannelConfiguration() == b);
    EXPECT_EQ (data.getSpeakerArrangement(), "");

    EXPECT_TRUE (data.replaceChannelConfigurationIfUnchanged (b, c, "L R"));
    EXPECT_TRUE (data.getChannelConfiguration() == c);
    EXPECT_TRUE (data.getPreviousChannelConfiguration() == b);
    EXPECT_EQ (data.getSpeakerArrangement(), "L R");
}

TEST (PMPluginData, RestoreFromTrees)
{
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
              EXPECT_TRUE (d.getChannelConfiguration() == d.getDefaultConfiguration());
              EXPECT_EQ (d.getCurrentPresetNumber(), 3);
              EXPECT_EQ (d.getPresetBankFile(), juce::File ("/b/x"));
              EXPECT_EQ (d.getSpeakerArrangement(), "");
          } },
        { "only a bypass child replaces the dry routing alone",
          [] {
              juce::ValueTree t ("data"), c ("channelConfiguration"), b ("bypass");
              b.setProperty ("sizeIns", 1, nullptr);
              b.setProperty ("0", "0;0;1", nullptr);
              c.appendChild (b, nullptr);
              t.appendChild (c, nullptr);
              return t; },
          [changed] (PMPluginData& d) {
              const auto cur = d.getChannelConfiguration();
              EXPECT_TRUE (cur.hostToPlugin == changed.hostToPlugin);
              EXPECT_TRUE (cur.pluginToHost == changed.pluginToHost);
              EXPECT_TRUE (cur.bypass.get (0, 2));
              EXPECT_FALSE (cur.bypass.get (1, 1));
          } },
        { "any root type, all properties",
          [] { juce::ValueTree t ("settings"); t.setProperty ("presetBankFile", "/q", nullptr);
               t.setProperty ("currentPresetNumber", "7", nullptr); t.setProperty ("speakerArrangement", "L R C", nullptr); return t; },
          [] (PMPluginData& d) {
              EXPECT_EQ (d.getCurrentPresetNumber(), 7);
              EXPECT_EQ (d.getSpeakerArrangement(), "L R C");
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
    data.setPresetBankFile (juce::File ("/banks/Räume & <Hall>.vintrafelsorQMPresetBank"));
    data.setCurrentPresetNumber (4);
    data.setSpeakerArrangement ("L R C Lfe Ls Rs");
    data.setChannelConfiguration (routing ({ { 0, 0 }, { 5, 7 } }, { { 0, 3 }, { 1, 2 } }, { { 2, 0 } }));

    // Through XML text, as in the host's state blob.
    auto xml = data.createTree ("data").createXml();
    ASSERT_NE (xml, nullptr);
    auto parsed = RnLib::XmlReader::parse (xml->toString());
    ASSERT_NE (parsed, nullptr);

    PMPluginData restored;
    restored.restoreFromTree (juce::ValueTree::fromXml (*parsed));
    EXPECT_EQ (restored.getPresetBankFile(), data.getPresetBankFile());
    EXPECT_EQ (restored.getCurrentPresetNumber(), 4);
    EXPECT_EQ (restored.getSpeakerArrangement(), "L R C Lfe Ls Rs");
    EXPECT_TRUE (restored.getChannelConfiguration() == data.getChannelConfiguration());
}

TEST (PMPluginData, SnapshotAndErrorQueue)
{
    PMPluginData data;
    data.setSpeakerArrangement ("L R");
    data.setChannelConfiguration (routing ({ { 1, 1 } }, { { 0, 0 } }));
    data.setCurrentPresetNumber (2);
    for (auto m : { "one", "two", "three" })
        data.addErrorMessage (m);

    const PMPluginData snapshot (data);
    EXPECT_EQ (snapshot.getSpeakerArrangement(), "");
    EXPECT_TRUE (snapshot.getPreviousChannelConfiguration() == PluginChannelConfiguration());
    EXPECT_TRUE (snapshot.getDefaultConfiguration() == PluginChannelConfiguration());
    EXPECT_TRUE (snapshot.getChannelConfiguration() == data.getChannelConfiguration());
    EXPECT_EQ (snapshot.getCurrentPresetNumber(), 2);
    EXPECT_EQ (snapshot.getErrorMessages().size(), 3);

    // The editor shows the snapshot's messages and removes as many from the queue.
    data.addErrorMessage ("four");
    for (int i = 0; i < snapshot.getErrorMessages().size(); ++i)
        data.removeFirstErrorMessage();
    EXPECT_EQ (data.getErrorMessages(), juce::StringArray ("four"));

    data.removeFirstErrorMessage();
    data.removeFirstErrorMessage(); // nothing left: no effect
    EXPECT_TRUE (data.getErrorMessages().isEmpty());
}

TEST (PMDefaultPresetBank, FirstExistingFileBesideTheLibrary)
{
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
        for (auto name : { "vintrafelsorQM.data", "PellmoraQM.data", "Pellmora.data" })
            folder.getChildFile (name).deleteRecursively();
        for (auto name : c.present)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));

        EXPECT_EQ (PMDefaultPresetBank::findBeside (library), folder.getChildFile (c.expected)) << c.expected;
    }

    // A folder of that name is not a bank file.
    for (auto name : { "vintrafelsorQM.data", "PellmoraQM.data", "Pellmora.data" })
        folder.getChildFile (name).deleteRecursively();
    ASSERT_TRUE (folder.getChildFile ("PellmoraQM.data").createDirectory());
    EXPECT_EQ (PMDefaultPresetBank::findBeside (library), folder.getChildFile ("vintrafelsorQM.data"));

    folder.deleteRecursively();

    // Our own binary is this test program.
    EXPECT_EQ (PMDefaultPresetBank::getOwnBinary(), juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}
