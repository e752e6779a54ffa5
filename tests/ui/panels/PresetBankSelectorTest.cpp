// Bank panel: which files the browser offers, the current bank, the layout.
#include "MouseGesture.h"
#include "PresetBankSelector.h"

#include <gtest/gtest.h>

// Each case makes a real entry in a scratch folder, because the filter is asked about a
// juce::File: isDirectorySuitable for folders and isFileSuitable for files. The cases show that
// the bank extension matches in any letter case, needs its dot, and must be the last extension.
// Every folder is offered, even one with a dot in its name.
TEST (PresetBankSelector, OffersFoldersAndBankFilesOnly)
{
    // The temporary path is turned into a folder here, so the deleteRecursively call at the end
    // removes it together with the entries the cases create inside it.
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.createDirectory());
    struct Case
    {
        const char* name;
        bool isFolder;
        bool offered;
    };
    const std::vector<Case> cases = {
        { "Rooms.vintrafelsorQMPresetBank", false, true },
        { "ROOMS.VINTRAFELSORQMPRESETBANK", false, true },
        { "Rooms.vintrafelsorQMPresetBank.bak", false, false },
        { "RoomsvintrafelsorQMPresetBank", false, false },
        { "impulse.wav", false, false },
        { "Banks", true, true },
        { "old.banks", true, true },
    };
    PresetBankSelector selector;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = folder.getChildFile (c.name);
        // The entry must exist, so that the expectation below is about the filter's answer for a
        // real file or folder.
        ASSERT_TRUE (c.isFolder ? f.createDirectory().wasOk() : f.create().wasOk());
        const auto& filter = selector.getFileFilter();
        EXPECT_EQ (c.isFolder ? filter.isDirectorySuitable (f) : filter.isFileSuitable (f), c.offered);
    }
    folder.deleteRecursively();
}

// With a 540 by 380 panel, the browser keeps a 10-pixel margin on each side (540 - 20 = 520) and
// 30 pixels above and below (380 - 60 = 320). The label and the button share the bottom 20-pixel
// row. Before any bank is set, the browser starts at the home folder.
TEST (PresetBankSelector, CurrentBankAndLayout)
{
    PresetBankSelector selector;
    selector.setBounds (50, 50, 540, 380);
    EXPECT_EQ (selector.getBrowser().getRoot(), juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    EXPECT_EQ (selector.getBrowser().getBounds(), juce::Rectangle<int> (10, 30, 520, 320));
    EXPECT_EQ (selector.getCurrentBankLabel().getBounds(), juce::Rectangle<int> (10, 360, 390, 20));
    EXPECT_EQ (selector.getLoadDefaultButton().getBounds(), juce::Rectangle<int> (412, 357, 110, 20));
    EXPECT_EQ (selector.getLoadDefaultButton().getButtonText(), "Load Default Bank");

    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.createDirectory());
    // A bank in an existing folder changes two things: its name goes into the label after the
    // fixed prefix, and the browser's root moves to that folder.
    selector.setCurrentBank ("Rooms.vintrafelsorQMPresetBank", folder);
    EXPECT_EQ (selector.getCurrentBankLabel().getText(), "Current Preset Bank: Rooms.vintrafelsorQMPresetBank");
    EXPECT_EQ (selector.getBrowser().getRoot(), folder);

    // A folder that does not exist (the default bank) leaves the browser where it is.
    selector.setCurrentBank ("data", folder.getChildFile ("missing"));
    EXPECT_EQ (selector.getCurrentBankLabel().getText(), "Current Preset Bank: data");
    EXPECT_EQ (selector.getBrowser().getRoot(), folder);

    // No file's name is longer than 255 characters; a longer one from a
    // state is shown cut, the label laying out its text on every repaint.
    const auto longest = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa4"), 255);
    // The name is 255 copies of one multibyte character, and String::length counts characters. So
    // the limit is 255 characters, not bytes. Names of 256 characters and of 255 + 1048576
    // characters both show only the first 255, followed by "...".
    for (const auto& name : { longest, longest + "x", longest + juce::String::repeatedString ("y", 1 << 20) })
    {
        selector.setCurrentBank (name, {});
        const auto shown = selector.getCurrentBankLabel().getText();
        // The failure message streams only the length, so a mismatch does not print a megabyte of
        // text.
        EXPECT_TRUE (shown == "Current Preset Bank: " + longest + (name.length() > 255 ? "..." : "")) << shown.length();
    }
    folder.deleteRecursively();
}
