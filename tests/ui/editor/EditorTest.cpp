// The plug-in window over a real processor: what it shows, how it turns queued
// messages into popups and back, the corner clicks, the pin labels, the panel
// buttons, and how the user's choices reach the plug-in data and the engine.
#include "EditorTestSupport.h"

#include "PatchBayConnection.h"
#include "PatchBayPin.h"

#include <unistd.h>

#include <cstddef>
#include <fstream>

using namespace EditorTest;

namespace
{
juce::StringArray strings (std::initializer_list<const char*> items)
{
    juce::StringArray a;
    for (auto* s : items)
        a.add (s);
    return a;
}

juce::Array<int> ints (std::initializer_list<int> items)
{
    return juce::Array<int> (items);
}

// Names of one pin column of the patch bay, in pin order.
juce::StringArray pinNames (RnLib::PatchBay& patchbay, int layer, int side, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
    {
        auto* pin = patchbay.findPin (layer, i, side);
        names.add (pin != nullptr ? pin->name : "<missing>");
    }
    return names;
}

// An owner that is not the plug-in's processor.
struct OtherProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "other"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

//==============================================================================
TEST_F (EditorFixture, FreshWindowShowsTheMeterFaceAndKeepsTheRestHidden)
{
    makeProcessor();
    openEditor();

    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 640, 480));
    EXPECT_EQ (&editor->getLookAndFeel(), &processor->getPmLookAndFeel());

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &editor->getPresetSwitch(), &editor->getNeedle(), &editor->getInputLetters(),
             &editor->getHelpButton(), &editor->getSetupButton(), &editor->getLoadButton() })
        EXPECT_TRUE (c->isVisible()) << c->getName();

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &editor->getVersionLabel(), &editor->getStatusLabel(), &editor->getAboutInfo(),
             &editor->getPluginSettings(), &editor->getPresetBankSelector() })
        EXPECT_FALSE (c->isVisible());

    // The bar-meter rows and the update panel are the only other children, all hidden.
    int visibleChildren = 0;
    for (auto* child : editor->getChildren())
        visibleChildren += child->isVisible() ? 1 : 0;
    EXPECT_EQ (visibleChildren, 6);

    EXPECT_EQ (editor->getVersionLabel().getText(), AboutInfo::getVersionText());
    EXPECT_EQ (editor->getVersionLabel().getBounds(), juce::Rectangle<int> (320, 2, 320, 20));
    EXPECT_EQ (editor->getSetupButton().getBounds(), juce::Rectangle<int> (530, 192, 56, 56));
    EXPECT_EQ (editor->getHelpButton().getBounds(), juce::Rectangle<int> (453, 245, 24, 24));
    EXPECT_EQ (editor->getLoadButton().getBounds(), juce::Rectangle<int> (58, 192, 56, 56));

    // The bank's presets, the stored preset and the bank's name are shown.
    EXPECT_EQ (editor->getPresetSwitch().getNumButtons(), 3);
    EXPECT_EQ (editor->getPresetSwitch().getCurrentPreset(), 0);
    EXPECT_EQ (editor->getPresetBankSelector().getCurrentBankLabel().getText(),
               "Current Preset Bank: " + bankFile.getFileName());
    EXPECT_EQ (editor->getPresetBankSelector().getBrowser().getRoot(), bankFile.getParentDirectory());
}

TEST_F (EditorFixture, QueuedMessagesBecomePopupsAndLeaveTheQueue)
{
    struct Case
    {
        int messages;
        std::vector<juce::Point<int>> places;
    };
    const Case cases[] = {
        { 0, {} },
        { 3, { { 50, 20 }, { 55, 25 }, { 60, 30 } } },
        { 6, { { 50, 20 }, { 55, 25 }, { 60, 30 }, { 65, 35 }, { 70, 40 }, { 70, 40 } } },
    };

    makeProcessor();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.messages);
        for (int i = 0; i < c.messages; ++i)
            processor->getPluginData().addErrorMessage ("message " + juce::String (i));

        openEditor();
        ASSERT_EQ (editor->getErrorPopups().size(), c.messages);
        EXPECT_TRUE (processor->getPluginData().getErrorMessages().isEmpty());

        for (int k = 0; k < c.messages; ++k)
        {
            auto* popup = editor->getErrorPopups()[k];
            EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (c.places[(size_t) k].x, c.places[(size_t) k].y, 540, 150));
            EXPECT_EQ (popup->getMessage(), "message " + juce::String (k));
            EXPECT_TRUE (popup->isVisible());
            // Popups lie above every other child.
            EXPECT_EQ (editor->getIndexOfChildComponent (popup), editor->getNumChildComponents() - c.messages + k);
        }

        // Clicked-away popups go at the next refresh; the rest close up.
        for (int k = 0; k < c.messages; ++k)
            editor->getErrorPopups()[k]->setVisible (false);
        editor->updateFromProcessor();
        EXPECT_EQ (editor->getErrorPopups().size(), 0);
        closeEditor();
    }
}

TEST_F (EditorFixture, ClickedPopupIsDroppedAndTheOthersCloseUp)
{
    makeProcessor();
    for (auto* m : { "A", "B", "C" })
        processor->getPluginData().addErrorMessage (m);
    openEditor();

    // The topmost popup under (300, 100) is C; a click hides it.
    auto* clicked = click ({ 300, 100 });
    ASSERT_EQ (clicked, editor->getErrorPopups()[2]);
    EXPECT_FALSE (clicked->isVisible());

    processor->getPluginData().addErrorMessage ("D");
    editor->updateFromProcessor();
    ASSERT_EQ (editor->getErrorPopups().size(), 3);
    EXPECT_EQ (editor->getErrorPopups()[2]->getMessage(), "D");
    EXPECT_EQ (editor->getErrorPopups()[2]->getPosition(), juce::Point<int> (60, 30));
}

TEST_F (EditorFixture, ClosingPutsTheShownMessagesBackForTheNextWindow)
{
    makeProcessor();
    for (auto* m : { "A", "B", "C" })
        processor->getPluginData().addErrorMessage (m);
    openEditor();
    editor->getErrorPopups()[2]->setVisible (false); // C was clicked away

    closeEditor();
    EXPECT_EQ (processor->getPluginData().getErrorMessages(), strings ({ "B", "A" }));

    openEditor();
    ASSERT_EQ (editor->getErrorPopups().size(), 2);
    EXPECT_EQ (editor->getErrorPopups()[0]->getMessage(), "B");
    EXPECT_EQ (editor->getErrorPopups()[0]->getPosition(), juce::Point<int> (50, 20));
    EXPECT_EQ (editor->getErrorPopups()[1]->getMessage(), "A");
    EXPECT_EQ (editor->getErrorPopups()[1]->getPosition(), juce::Point<int> (55, 25));
    EXPECT_TRUE (processor->getPluginData().getErrorMessages().isEmpty());
}

TEST_F (EditorFixture, EighthCornerClickShowsTheDiagnosticsLine)
{
    makeProcessor();
    openEditor();

    // (x, y, counted): only clicks within (0, 0) to (9, 9) count, and the
    // others in between do not reset the count.
    struct Step
    {
        int x, y;
        bool counts;
    };
    // clang-format off
    const Step steps[] = { { 0, 0, true },    { 9, 9, true },   { 10, 5, false }, { 5, 10, false },
                           { 3, 4, true },    { 20, 450, false }, { 1, 1, true }, { 9, 0, true },
                           { 0, 9, true },    { 620, 5, false }, { 2, 2, true } };
    // clang-format on
    int expected = 0;
    for (auto& s : steps)
    {
        click ({ s.x, s.y });
        expected += s.counts ? 1 : 0;
        EXPECT_EQ (editor->getCornerClickCount(), expected) << s.x << ", " << s.y;
        EXPECT_FALSE (editor->getStatusLabel().isVisible());
    }

    click ({ 4, 4 }); // the eighth
    EXPECT_TRUE (editor->getStatusLabel().isVisible());
    EXPECT_EQ (editor->getStatusLabel().getBounds(), juce::Rectangle<int> (0, 0, 640, 20));
    EXPECT_EQ (editor->getStatusLabel().getText(), processor->getStatusText());
    EXPECT_TRUE (editor->getStatusLabel().getText().startsWith ("1s")); // one rebuild so far

    // The line now covers the corner: further corner clicks reach it, not the window.
    EXPECT_EQ (click ({ 4, 4 }), &editor->getStatusLabel());
    EXPECT_EQ (editor->getCornerClickCount(), 8);
}

//==============================================================================
TEST (EditorLabels, PluginInputLabelsPairTheImpulseSources)
{
    // 1 L, 2 R, 3 C, 5 Ls, 6 Rs; 42 is no speaker.
    const std::pair<juce::Array<int>, juce::StringArray> cases[] = {
        { ints ({ 1, 1, 2, 2, 3, 3 }), strings ({ "L", "R", "C" }) },
        { ints ({ 1, 2 }), strings ({ "L/R" }) },
        { ints ({ 1, 1, 3 }), strings ({ "L", "C" }) },
        { ints ({ 5, 6, 6, 6 }), strings ({ "Ls/Rs", "Rs" }) },
        { ints ({ 3 }), strings ({ "C" }) },
        { ints ({ 42, 42, 1, 42 }), strings ({ "", "L/" }) },
        { ints ({}), strings ({}) },
    };
    for (auto& c : cases)
        EXPECT_EQ (PellmoraPluginAudioProcessorEditor::makePluginInputLabels (c.first), c.second)
            << c.first.size() << " sources";
}

TEST (EditorLabels, PluginOutputLabelsNeedAgreeingEars)
{
    const std::pair<juce::Array<int>, juce::StringArray> cases[] = {
        { ints ({ 1, 2, 1, 2 }), strings ({ "L", "R" }) },
        { ints ({ 1, 2 }), strings ({}) }, // fewer than three impulses: no labels
        { ints ({ 1, 2, 1 }), strings ({ "L", "R" }) }, // a lone last impulse is not compared
        { ints ({ 1, 2, 3, 2 }), strings ({ "", "R" }) }, // left ears disagree: the right pin keeps its name
        { ints ({ 1, 2, 1, 3 }), strings ({ "L" }) },
        { ints ({ 1, 2, 3, 4, 1, 2 }), strings ({}) },
        { ints ({}), strings ({}) },
    };
    for (auto& c : cases)
        EXPECT_EQ (PellmoraPluginAudioProcessorEditor::makePluginOutputLabels (c.first), c.second)
            << c.first.size() << " destinations";
}

TEST (EditorLabels, HostLabelsComeFromTheArrangementOrAreNumbers)
{
    auto numbers = strings ({ "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" });
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "", numbers },
        { "L R C Lfe Ls Rs", strings ({ "L", "R", "C", "Lfe", "Ls", "Rs" }) },
        { "L Xyz R", strings ({ "L", "", "R" }) },
        { "M", strings ({ "M" }) },
    };
    for (auto& c : cases)
        EXPECT_EQ (PellmoraPluginAudioProcessorEditor::makeHostLabels (c.first), c.second) << c.first;
}

TEST_F (EditorFixture, PinsAndLettersAreLabelledFromThePresetAndTheHost)
{
    makeProcessor ("L R C Lfe Ls Rs", "");
    openEditor();
    auto& patchbay = editor->getPluginSettings().getPatchbay();

    EXPECT_EQ (pinNames (patchbay, 1, 0, 8), strings ({ "L", "R", "C", "Lfe", "Ls", "Rs", "", "" }));
    EXPECT_EQ (pinNames (patchbay, 2, 1, 8), strings ({ "L", "R", "C", "", "", "", "", "" }));
    EXPECT_EQ (pinNames (patchbay, 2, 0, 2), strings ({ "L", "R" }));
    EXPECT_EQ (pinNames (patchbay, 3, 1, 8), strings ({ "1", "2", "3", "4", "5", "6", "7", "8" }));
    EXPECT_EQ (editor->getInputLetters().getNumLetters(), 3);

    // Another preset relabels the loudspeakers and the ears at the refresh
    // that follows its rebuild.
    const int before = rebuildCount();
    editor->getPresetSwitch().setCurrentPreset (1, true);
    ASSERT_TRUE (waitForRebuilds (before + 1));
    EXPECT_EQ (pinNames (patchbay, 2, 1, 2), strings ({ "L/R", "" }));
    EXPECT_EQ (pinNames (patchbay, 2, 0, 2), strings ({ "", "" }));
    EXPECT_EQ (editor->getInputLetters().getNumLetters(), 1);
}

//==============================================================================
TEST_F (EditorFixture, PanelButtonsOpenAndCloseTheirPanels)
{
    makeProcessor();
    openEditor();
    auto& settings = editor->getPluginSettings();
    auto& about = editor->getAboutInfo();
    auto& bankPanel = editor->getPresetBankSelector();
    auto& setup = editor->getSetupButton();
    auto& help = editor->getHelpButton();
    auto& load = editor->getLoadButton();
    auto shown = [&] (juce::Component& panel) { return editor->getPanelSwitcher().isCurrent (&panel); };

    pressButton (setup);
    EXPECT_TRUE (shown (settings) && setup.getToggleState());
    finishPanelAnimations();
    EXPECT_TRUE (settings.isVisible());
    EXPECT_EQ (settings.getBounds(), juce::Rectangle<int> (0, 0, 640, 480));

    pressButton (setup); // a second click closes it
    EXPECT_FALSE (shown (settings) || setup.getToggleState());
    finishPanelAnimations();
    EXPECT_FALSE (settings.isVisible());

    pressButton (setup);
    pressButton (settings.getBackButton());
    EXPECT_FALSE (shown (settings) || setup.getToggleState());

    pressButton (load);
    EXPECT_TRUE (shown (bankPanel) && load.getToggleState());
    pressButton (help); // one panel at a time
    EXPECT_TRUE (shown (about) && help.getToggleState());
    EXPECT_FALSE (shown (bankPanel) || load.getToggleState());
    finishPanelAnimations();
    EXPECT_EQ (about.getBounds(), juce::Rectangle<int> (100, 100, 440, 280));
    EXPECT_FALSE (bankPanel.isVisible());

    // A click on the about panel closes it; the help button stays pressed
    // until the buttons are next brought up to date.
    click ({ 300, 150 });
    deliverMessages (5);
    EXPECT_FALSE (shown (about));
    EXPECT_TRUE (help.getToggleState());

    // A click on the window beside an open panel closes it.
    pressButton (load);
    finishPanelAnimations();
    EXPECT_EQ (bankPanel.getBounds(), juce::Rectangle<int> (50, 50, 540, 380));
    EXPECT_EQ (click ({ 20, 450 }), editor.get());
    EXPECT_FALSE (shown (bankPanel) || load.getToggleState() || help.getToggleState());
}

TEST_F (EditorFixture, ManyFailedLoadsWithoutAWindowKeepTheQueueBoundedAndAreShownLater)
{
    // A bank path of 20 kB that names nothing: every failed load queues a
    // message naming it. 25 state restores and 10 000 loads of their own
    // (what each rebuild does first) with no window open.
    makeProcessor();
    const juce::String fileName ("Kirche.vintrafelsorQMPresetBank");
    const auto missing = "/nonexistent/" + juce::String::repeatedString ("d", 20000) + "/" + fileName;
    juce::XmlElement state ("data");
    state.setAttribute ("presetBankFile", missing);
    state.setAttribute ("currentPresetNumber", 0);
    const auto chunk = state.toString();

    auto residentBytes = [] {
        std::size_t pages = 0, resident = 0;
        std::ifstream ("/proc/self/statm") >> pages >> resident;
        return resident * (std::size_t) sysconf (_SC_PAGESIZE);
    };
    const auto residentBefore = residentBytes();

    for (int i = 0; i < 25; ++i)
        processor->setStateInformation (chunk.toRawUTF8(), (int) chunk.getNumBytesAsUTF8());
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE (processor->loadCurrentPreset().failed());

    // Unbounded, the queue would hold 200 MB of paths.
    const auto queue = processor->getPluginData().getErrorMessages();
    std::size_t queuedBytes = 0;
    for (auto& m : queue)
        queuedBytes += m.getNumBytesAsUTF8();
    EXPECT_GE (queue.size(), 2);
    EXPECT_LE (queue.size(), PMPluginData::maxErrorMessages);
    EXPECT_LE (queuedBytes, (std::size_t) PMPluginData::maxErrorQueueBytes);
    EXPECT_LT (residentBytes(), residentBefore + ((std::size_t) 64 << 20));

    // The window shows the first messages, each with the file's name, and
    // that more were dropped; the queue is then empty.
    openEditor();
    const auto& popups = editor->getErrorPopups();
    ASSERT_EQ (popups.size(), queue.size());
    for (int k = 0; k < popups.size() - 1; ++k)
    {
        EXPECT_TRUE (popups[k]->getMessage().startsWith ("Preset bank not found: /nonexistent/ddd")) << k;
        EXPECT_TRUE (popups[k]->getMessage().endsWith ("ddd/" + fileName)) << k;
        EXPECT_TRUE (popups[k]->isVisible());
    }
    EXPECT_TRUE (popups.getLast()->getMessage() == PMPluginData::droppedMessagesNotice);
    EXPECT_TRUE (processor->getPluginData().getErrorMessages().isEmpty());

    // The queue fills again while the window is open; closed with every
    // popup still open, the window gives them all back although the queue is
    // full, and the next window shows both.
    const auto first = popups.getFirst()->getMessage();
    for (int i = 0; i < 100; ++i)
        processor->loadCurrentPreset();
    ASSERT_EQ (processor->getPluginData().getErrorMessages().size(), queue.size());
    closeEditor();
    openEditor();
    const auto& again = editor->getErrorPopups();
    ASSERT_EQ (again.size(), 2 * queue.size());
    EXPECT_TRUE (again[queue.size() - 1]->getMessage() == PMPluginData::droppedMessagesNotice);
    EXPECT_TRUE (again[queue.size()]->getMessage() == PMPluginData::droppedMessagesNotice);
    EXPECT_TRUE (again.getLast()->getMessage() == first);
}

TEST_F (EditorFixture, LoadsFailingWhileTheWindowIsOpenShowAtMostAWindowfulOfPopups)
{
    // Every refresh takes the queue's messages into popups; without a bound
    // on the popups, a host failing load after load would pile them up
    // without end while the window is open.
    makeProcessor();
    processor->getPluginData().setPresetBankFile (folder.getFile().getChildFile ("gone.vintrafelsorQMPresetBank"));
    openEditor();

    for (int round = 0; round < 40; ++round)
    {
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE (processor->loadCurrentPreset().failed());
        editor->updateFromProcessor();
    }

    const auto& popups = editor->getErrorPopups();
    EXPECT_EQ (popups.size(), PMPluginData::maxErrorMessages);
    const auto waiting = processor->getPluginData().getErrorMessages();
    ASSERT_GT (waiting.size(), 0);
    EXPECT_LE (waiting.size(), PMPluginData::maxErrorMessages);
    EXPECT_TRUE (waiting.getReference (waiting.size() - 1) == PMPluginData::droppedMessagesNotice);

    // Clicked away, the popups make room for the messages that waited.
    for (auto* popup : popups)
        popup->setVisible (false);
    editor->timerCallback();
    ASSERT_EQ (popups.size(), waiting.size());
    for (int k = 0; k < popups.size(); ++k)
        EXPECT_TRUE (popups[k]->getMessage() == waiting[k]) << k;
    EXPECT_TRUE (processor->getPluginData().getErrorMessages().isEmpty());
}

TEST_F (EditorFixture, LoadDefaultBankSelectsTheDefaultBankAndPresetZero)
{
    makeProcessor();
    processor->getPluginData().setCurrentPresetNumber (2);
    openEditor();
    auto& bankPanel = editor->getPresetBankSelector();
    const auto browserRoot = bankPanel.getBrowser().getRoot();

    editor->stopTimer(); // ticks are driven by hand
    pressButton (editor->getLoadButton());
    const int before = rebuildCount();
    pressButton (bankPanel.getLoadDefaultButton());

    auto& data = processor->getPluginData();
    EXPECT_TRUE (data.usesDefaultPresetBank());
    EXPECT_EQ (data.getCurrentPresetNumber(), 0);
    EXPECT_EQ (bankPanel.getCurrentBankLabel().getText(),
               "Current Preset Bank: " + data.getPresetBankFile().getFileName());
    EXPECT_EQ (bankPanel.getBrowser().getRoot(), browserRoot);
    EXPECT_FALSE (editor->getPanelSwitcher().isCurrent (&bankPanel));
    EXPECT_FALSE (editor->getLoadButton().getToggleState());

    // The switch blinks from the moment its preset changed until a tick
    // finds the engine idle again.
    EXPECT_TRUE (editor->getPresetSwitch().isTimerRunning());
    ASSERT_TRUE (waitForRebuilds (before + 1));
    editor->timerCallback();
    EXPECT_FALSE (editor->getPresetSwitch().isTimerRunning());

    // The default bank beside the test program is missing: its message comes
    // back from the rebuild and is shown.
    EXPECT_EQ (rebuildCount(), before + 1);
    ASSERT_GE (editor->getErrorPopups().size(), 1);
    EXPECT_TRUE (editor->getErrorPopups().getLast()->getMessage().contains (data.getPresetBankFile().getFileName()));
}

TEST_F (EditorFixture, BankPathTooLongForTheSystemShowsItsNameCutAndNoFolder)
{
    // A state's path in an existing folder, with a name longer than a path
    // may be: it names no file, has no folder to browse, and the label lays
    // out only the start of the name on every repaint.
    makeProcessor();
    const auto name = juce::String::repeatedString ("n", 5000);
    const auto state = "<data presetBankFile=\"" + bankFile.getParentDirectory().getFullPathName() + "/" + name + "\"/>";
    processor->setStateInformation (state.toRawUTF8(), (int) state.getNumBytesAsUTF8());
    openEditor();

    auto& bankPanel = editor->getPresetBankSelector();
    const auto shown = bankPanel.getCurrentBankLabel().getText();
    EXPECT_TRUE (shown == "Current Preset Bank: " + name.substring (0, 255) + "...") << shown.length();
    EXPECT_EQ (bankPanel.getBrowser().getRoot(), juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

TEST_F (EditorFixture, BankFileDoubleClickedInTheBrowserBecomesCurrent)
{
    makeProcessor();
    const auto secondBank = bankFile.getSiblingFile ("second." + PMPresetBankFormat::getBankFileExtension());
    ASSERT_EQ (writeBank (secondBank, { { "only", { 3, 3 }, { 1, 2 } } }), juce::String());
    processor->getPluginData().setCurrentPresetNumber (1);
    openEditor();
    pressButton (editor->getLoadButton());

    const int before = rebuildCount();
    editor->fileDoubleClicked (secondBank);
    EXPECT_EQ (processor->getPluginData().getPresetBankFile(), secondBank);
    EXPECT_EQ (processor->getPluginData().getCurrentPresetNumber(), 0);
    EXPECT_FALSE (editor->getPanelSwitcher().isCurrent (&editor->getPresetBankSelector()));
    ASSERT_TRUE (waitForRebuilds (before + 1));
    EXPECT_EQ (editor->getPresetSwitch().getPresetNames(), strings ({ "only" }));
    EXPECT_EQ (pinNames (editor->getPluginSettings().getPatchbay(), 2, 1, 1), strings ({ "C" }));
}

TEST_F (EditorFixture, PresetChoiceRebuildsOnlyWhenThePresetChanged)
{
    makeProcessor();
    openEditor();
    auto& data = processor->getPluginData();
    auto& presets = editor->getPresetSwitch();

    // (preset stored in the data, preset the switch reports) -> rebuild?
    struct Case
    {
        int stored, chosen;
        bool rebuilds;
    };
    const Case cases[] = { { 0, 0, false }, { 0, 2, true }, { 2, 2, false }, { 2, 1, true } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.stored) + " -> " + juce::String (c.chosen));
        data.setCurrentPresetNumber (c.stored);
        presets.setCurrentPreset (c.chosen, false);
        const int before = rebuildCount();
        presets.sendChangeMessage(); // the switch's message after a click
        if (c.rebuilds)
        {
            ASSERT_TRUE (waitForRebuilds (before + 1));
        }
        waitLongerThanARebuild();
        EXPECT_EQ (data.getCurrentPresetNumber(), c.chosen);
        EXPECT_EQ (rebuildCount(), before + (c.rebuilds ? 1 : 0));
    }
}

TEST_F (EditorFixture, RoutingChangeAlwaysRebuilds)
{
    makeProcessor();
    openEditor();
    auto& patchbay = editor->getPluginSettings().getPatchbay();

    // The patch bay's message without any change still rebuilds.
    int before = rebuildCount();
    patchbay.sendChangeMessage();
    ASSERT_TRUE (waitForRebuilds (before + 1));
    EXPECT_EQ (processor->getPluginData().getChannelConfiguration(), patchbay.getConfiguration());

    // A dry-path cable of the user's: stored as drawn, then rebuilt.
    before = rebuildCount();
    patchbay.addConnection (new PatchBayConnection (1, 0, 3, 1), true);
    deliverMessages (5);
    EXPECT_TRUE (processor->getPluginData().getChannelConfiguration().bypass.get (0, 1));
    ASSERT_TRUE (waitForRebuilds (before + 1));
}

TEST_F (EditorFixture, RefreshAfterARebuildShowsTheAdaptedRoutingWithoutEchoingIt)
{
    makeProcessor();
    openEditor();
    auto& patchbay = editor->getPluginSettings().getPatchbay();
    ChangeCounter patchbayMessages;
    patchbay.addChangeListener (&patchbayMessages);

    // The user sends the left ear to host output 1 as well; the rebuild keeps
    // one host output per ear, the newest cable.
    ASSERT_TRUE (patchbay.hasConnection (2, 0, 3, 0));
    const int before = rebuildCount();
    patchbay.addConnection (new PatchBayConnection (2, 0, 3, 1), true);
    ASSERT_TRUE (waitForRebuilds (before + 1));
    EXPECT_EQ (patchbayMessages.count, 1); // the user's own cable only

    const auto stored = processor->getPluginData().getChannelConfiguration();
    EXPECT_TRUE (stored.pluginToHost.get (0, 1));
    EXPECT_FALSE (stored.pluginToHost.get (0, 0));
    EXPECT_TRUE (patchbay.hasConnection (2, 0, 3, 1));
    EXPECT_FALSE (patchbay.hasConnection (2, 0, 3, 0));
    EXPECT_EQ (patchbay.getConfiguration().pluginToHost.get (0, 0), false);

    // Showing the adapted routing sent nothing back: no further rebuild.
    waitLongerThanARebuild();
    EXPECT_EQ (patchbayMessages.count, 1);
    EXPECT_EQ (rebuildCount(), before + 1);
    patchbay.removeChangeListener (&patchbayMessages);
}

//==============================================================================
TEST_F (EditorFixture, NeedleFollowsTheOutputThenRestsAfterHalfASecondOfSilence)
{
    makeProcessor();
    openEditor();
    editor->stopTimer(); // ticks are driven by hand
    auto& needle = editor->getNeedle();
    const double rest = needle.getCalibration().getFirst().position;

    juce::AudioSampleBuffer block (2, 512);
    block.clear();
    for (int i = 0; i < 512; ++i)
        block.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
    processor->getOutputMeter().process (block, 2, 44100.0);
    processor->getInputMeter().process (block, 2, 44100.0);

    for (int tick = 1; tick <= 19; ++tick)
        editor->timerCallback();
    const double following = needle.getPosition();
    EXPECT_GT (following, rest + 0.2);

    editor->timerCallback();
    editor->timerCallback(); // 21 ticks: past half a second
    EXPECT_LT (needle.getPosition(), following);
    for (int tick = 0; tick < 40; ++tick)
        editor->timerCallback();
    EXPECT_NEAR (needle.getPosition(), rest, 1e-3);

    // The letter of the routed host input glows, the unrouted one stays dark.
    EXPECT_GT (editor->getInputLetters().getGlow (0), 0.0f);
    EXPECT_EQ (editor->getInputLetters().getGlow (1), 0.0f);

    // A new block brings the needle back at the next tick.
    processor->getOutputMeter().process (block, 2, 44100.0);
    editor->timerCallback();
    EXPECT_GT (needle.getPosition(), rest + 0.1);
}

TEST_F (EditorFixture, WindowOfAnotherOwnerDrawsButTouchesNothing)
{
    OtherProcessor other;
    {
        PellmoraPluginAudioProcessorEditor window (&other);
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 640, 480));
        window.timerCallback();
        window.loadPresetBank (juce::File());
        window.getPresetSwitch().sendChangeMessage();
        window.getPluginSettings().getPatchbay().sendChangeMessage();
        deliverMessages (5);
        const auto image = window.createComponentSnapshot (window.getLocalBounds());
        EXPECT_NE (image.getPixelAt (320, 240), juce::Colour (0xff000000));
        other.editorBeingDeleted (&window);
    }
}
