// The bank loader: its messages, status text, and that it reads only what
// a request changes.
#include "BankTestFiles.h"
#include "FormatHandler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace banktest;
using Handler = RnLib::FormatHandler<PMPresetBankFormat>;

namespace
{

std::vector<float> ramp(int length, float scale)
{
    std::vector<float> v((size_t)length);
    for (int i = 0; i < length; ++i)
        v[(size_t)i] = scale * (float)std::sin(0.05 * i);
    return v;
}

// Bank "A": preset "One" at 44100 Hz (two impulses of 100 samples) and
// preset "Two" at 48000 Hz (two of 50). Bank "B": its only preset names
// attachments the file does not have.
struct HandlerFiles
{
    juce::TemporaryFile folder;
    juce::File a, b;

    HandlerFiles()
    {
        folder.getFile().createDirectory();
        a = folder.getFile().getChildFile("Bank A.vintrafelsorQMPresetBank");
        b = folder.getFile().getChildFile("Bank B.vintrafelsorQMPresetBank");

        RawBank bankA;
        bankA.header = deflate("<ImpulseBank name=\"A\">"
                               "<ImpulseSet samplingRate=\"44100\" name=\"One\">"
                               "<Impulse src=\"L\" dest=\"L\" attachment=\"0\"/><Impulse src=\"L\" dest=\"R\" attachment=\"1\"/>"
                               "</ImpulseSet><ImpulseSet samplingRate=\"48000\" name=\"Two\">"
                               "<Impulse src=\"C\" dest=\"L\" attachment=\"2\"/><Impulse src=\"C\" dest=\"R\" attachment=\"3\"/>"
                               "</ImpulseSet></ImpulseBank>");
        bankA.attachments = {ramp(100, 0.5f), ramp(100, -0.25f), ramp(50, 0.1f), ramp(50, 0.2f)};
        const auto bytesA = bankA.bytes();
        a.replaceWithData(bytesA.getData(), bytesA.getSize());

        RawBank bankB;
        bankB.header = deflate("<ImpulseBank name=\"B\"><ImpulseSet samplingRate=\"44100\" name=\"Broken\">"
                               "<Impulse src=\"R\" dest=\"L\" attachment=\"5\"/></ImpulseSet>"
                               "<ImpulseSet name=\"Fine\"><Impulse src=\"Ls\" dest=\"L\" attachment=\"0\"/></ImpulseSet>"
                               "</ImpulseBank>");
        bankB.attachments = {ramp(10, 1.0f)};
        const auto bytesB = bankB.bytes();
        b.replaceWithData(bytesB.getData(), bytesB.getSize());
    }
    ~HandlerFiles() { folder.getFile().deleteRecursively(); }
};

} // namespace

TEST(FormatHandler, LoadsPresetAndRereadsOnlyWhatChanged)
{
    HandlerFiles files;
    Handler handler(32);
    EXPECT_TRUE(handler.getPresetNames().isEmpty());
    EXPECT_EQ(handler.copyCurrentImpulses(), nullptr);

    ASSERT_TRUE(handler.loadPreset(files.a, 0, 44100.0).wasOk());
    EXPECT_EQ(handler.getStatusText(), "44100Hz");
    EXPECT_EQ(handler.getPresetNames(), juce::StringArray({"One", "Two"}));
    EXPECT_EQ(handler.getPresetSources(), juce::Array<int>({1, 1}));
    EXPECT_EQ(handler.getPresetDestinations(), juce::Array<int>({1, 2}));
    auto impulses = handler.copyCurrentImpulses();
    ASSERT_NE(impulses, nullptr);
    EXPECT_EQ(channel(*impulses, 0), ramp(100, 0.5f));
    EXPECT_EQ(channel(*impulses, 1), ramp(100, -0.25f));

    // With the file gone, the same request still succeeds: nothing is read.
    const auto away = files.a.getSiblingFile("moved away");
    ASSERT_TRUE(files.a.moveFileTo(away));
    EXPECT_TRUE(handler.loadPreset(files.a, 0, 44100.0).wasOk());
    // A path that differs only in letter case names the same bank.
    const auto shouted = files.a.getParentDirectory().getChildFile(files.a.getFileName().toUpperCase());
    EXPECT_TRUE(handler.loadPreset(shouted, 0, 44100.0).wasOk());
    // Another rate must read the preset again, which now fails; the loaded
    // preset stays.
    EXPECT_EQ(handler.loadPreset(files.a, 0, 48000.0).getErrorMessage(), "Couldn't load Presetbank: Issue #1000");
    EXPECT_EQ(handler.copyCurrentImpulses()->getNumSamples(), 100);
    EXPECT_EQ(handler.getStatusText(), "44100Hz");
    ASSERT_TRUE(away.moveFileTo(files.a));

    // Same bank, other host rate: read and resampled.
    ASSERT_TRUE(handler.loadPreset(files.a, 0, 48000.0).wasOk());
    EXPECT_EQ(handler.getStatusText(), "44100Hz to 48000Hz");
    EXPECT_EQ(handler.copyCurrentImpulses()->getNumSamples(), 108); // floor(100 x 48000 / 44100)

    // Other preset at its own rate: no resampling.
    ASSERT_TRUE(handler.loadPreset(files.a, 1, 48000.0).wasOk());
    EXPECT_EQ(handler.getStatusText(), "48000Hz");
    EXPECT_EQ(channel(*handler.copyCurrentImpulses(), 1), ramp(50, 0.2f));
    EXPECT_EQ(handler.getPresetSources(), juce::Array<int>({3, 3}));
}

TEST(FormatHandler, FailuresKeepWhatWasLoaded)
{
    HandlerFiles files;
    Handler handler(32);
    const auto damaged = files.folder.getFile().getChildFile("damaged.vintrafelsorQMPresetBank");
    damaged.replaceWithText("VFPX and more");
    const auto missing = files.folder.getFile().getChildFile("missing.vintrafelsorQMPresetBank");

    // Nothing open yet: an empty path is the open (empty) path.
    EXPECT_EQ(handler.loadPreset(juce::File(), 0, 44100.0).getErrorMessage(), "Couldn't load Presetbank: Issue #1001");
    ASSERT_TRUE(handler.loadPreset(files.a, 0, 44100.0).wasOk());

    const struct
    {
        juce::File file;
        int preset;
        juce::String message;
    } cases[] = {
        {missing, 0, "Preset bank not found: " + missing.getFullPathName()},
        {files.folder.getFile(), 0, "Preset bank not found: " + files.folder.getFile().getFullPathName()},
        {damaged, 0, "Could not read File. Format Error(1) damaged.vintrafelsorQMPresetBank"},
        {files.a, 2, "Couldn't load Presetbank: Issue #1000"},
        {files.a, -1, "Couldn't load Presetbank: Issue #1000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(handler.loadPreset(c.file, c.preset, 44100.0).getErrorMessage(), c.message);
        EXPECT_EQ(handler.getPresetNames(), juce::StringArray({"One", "Two"}));
        EXPECT_EQ(channel(*handler.copyCurrentImpulses(), 0), ramp(100, 0.5f));
        EXPECT_EQ(handler.getStatusText(), "44100Hz");
    }
}

TEST(FormatHandler, NewBankWhosePresetFailsDoesNotAnswerWithTheOldOne)
{
    HandlerFiles files;
    Handler handler(32);
    ASSERT_TRUE(handler.loadPreset(files.a, 0, 44100.0).wasOk());

    const juce::String broken = "Couldn't load Presetbank:\nCouldn't load Broken:Right (R) to Left (L)";
    EXPECT_EQ(handler.loadPreset(files.b, 0, 44100.0).getErrorMessage(), broken);
    EXPECT_EQ(handler.getPresetNames(), juce::StringArray({"Broken", "Fine"}));

    // The identical request fails again instead of handing out bank A's
    // impulses as if they were bank B's preset 0.
    EXPECT_EQ(handler.loadPreset(files.b, 0, 44100.0).getErrorMessage(), broken);
    EXPECT_EQ(handler.copyCurrentImpulses(), nullptr);
    EXPECT_TRUE(handler.getPresetSources().isEmpty());
    EXPECT_EQ(handler.getStatusText(), "");

    ASSERT_TRUE(handler.loadPreset(files.b, 1, 44100.0).wasOk());
    EXPECT_EQ(handler.getPresetSources(), juce::Array<int>({5}));
}

TEST(FormatHandler, ReportsAtMostAHundredMessages)
{
    juce::String header = "<ImpulseBank><ImpulseSet name=\"Many\">";
    for (int i = 0; i < 120; ++i)
        header << "<Impulse src=\"C\" dest=\"L\" attachment=\"" << (i + 3) << "\"/>";
    header << "</ImpulseSet></ImpulseBank>";
    RawBank bank;
    bank.header = deflate(header);
    TempBankFile file(bank.bytes());

    Handler handler(32);
    const auto message = handler.loadPreset(file.get(), 0, 44100.0).getErrorMessage();
    juce::StringArray lines;
    lines.addLines(message);
    ASSERT_EQ(lines.size(), 101);
    EXPECT_EQ(lines[0], "Couldn't load Presetbank:");
    EXPECT_EQ(lines[100], "Couldn't load Many:Center (C) to Left (L)");
}

TEST(FormatHandler, SampleRatesFromTheFileAreBounded)
{
    // The set's rate decides the resampled length. Damaged rates must give
    // a bounded length or the length message, never an overflow.
    const struct
    {
        const char* setRate;
        double hostRate;
        int length; // impulses of 100 samples; -1: the load fails
        juce::String status;
    } cases[] = {
        {"44100", 0.0, 0, "44100Hz to 0Hz"},            // ratio floor 0.001
        {"0", 48000.0, 25600, "0Hz to 48000Hz"},        // read as 1 Hz, ratio capped at 256
        {"1", 48000.0, 25600, "1Hz to 48000Hz"},
        {"-7", 48000.0, 25600, "-7Hz to 48000Hz"},
        {"1e308", 48000.0, 0, RnLib::numberToText(1e308) + "Hz to 48000Hz"},
        {"fast", 96000.0, 25600, "0Hz to 96000Hz"},     // not a number reads as 0
        {"22050", 44100.0, 200, "22050Hz to 44100Hz"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.setRate);
        RawBank bank;
        bank.header = deflate(twoImpulseHeader(c.setRate));
        bank.attachments = {ramp(100, 0.5f), ramp(100, 0.5f)};
        TempBankFile file(bank.bytes());
        Handler handler(32);
        ASSERT_TRUE(handler.loadPreset(file.get(), 0, c.hostRate).wasOk());
        EXPECT_EQ(handler.copyCurrentImpulses()->getNumSamples(), c.length);
        EXPECT_EQ(handler.getStatusText(), c.status);
    }

    // A long impulse from a 1 Hz set would grow beyond any sensible size.
    RawBank bank;
    bank.header = deflate(twoImpulseHeader("1"));
    bank.attachments = {ramp(1323000, 0.5f), ramp(10, 0.5f)};
    TempBankFile file(bank.bytes());
    Handler handler(32);
    EXPECT_EQ(handler.loadPreset(file.get(), 0, 48000.0).getErrorMessage(),
              "Couldn't load Presetbank:\nImpulse bigger than " + juce::String(RnLib::PresetBankFormat::maxPresetSamples / 2)
                  + " samples.");
    EXPECT_EQ(handler.copyCurrentImpulses(), nullptr);
}
