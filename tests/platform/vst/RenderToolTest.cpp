// The render tool of the main job (vqm_render), run as a user runs it: what
// cannot work stops it with the plug-in's own words and a non-zero exit, and
// nothing that is not sound is written.
#include "FormatHandler.h"
#include "PMPresetBankFormat.h"
#include "TestBanks.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run render (const juce::StringArray& arguments)
{
    juce::StringArray command{ VQM_RENDER_TOOL, "--plugin", VQM_PLUGIN_MODULE, "--tail", "0.1" };
    command.addArray (arguments);

    juce::ChildProcess tool;
    Run run;
    if (! tool.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    run.output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (120000);
    run.exitCode = (int) tool.getExitCode();
    return run;
}

// A stereo 32-bit float WAV of a quiet tone, with one sample set to the given value.
void writeWav (const juce::File& file, int length, int at, float value)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.1f * std::sin (0.01f * (float) (i + 7 * c)));
    if (at >= 0)
        audio.setSample (0, at, value);

    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, length));
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vqm-render");
        ASSERT_TRUE (folder.createDirectory());
        bank = folder.getChildFile ("units.vintrafelsorQMPresetBank");
        ASSERT_EQ (TestBanks::write (bank, { TestBanks::unitSet (48000.0) }), "");
        output = folder.getChildFile ("out.wav");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // What the plug-in's bank loader says of a bank and preset.
    static juce::String loaderMessage (const juce::File& file, int preset)
    {
        RnLib::FormatHandler<PMPresetBankFormat> loader (32);
        return loader.loadPreset (file, preset, 48000.0).getErrorMessage();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File folder, bank, output;
};
}

TEST_F (RenderTool, StopsBeforeRenderingWhenTheBankOrPresetCannotBeLoaded)
{
    const auto notABank = folder.getChildFile ("noise.vintrafelsorQMPresetBank");
    juce::MemoryBlock junk (4000);
    juce::Random (3).fillBitsRandomly (junk.getData(), junk.getSize());
    ASSERT_TRUE (notABank.replaceWithData (junk.getData(), junk.getSize()));

    const struct
    {
        const char* what;
        juce::File file;
        int preset;
    } cases[] = {
        { "a preset beyond the bank", bank, 1 },
        { "a file that is no bank", notABank, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto message = loaderMessage (c.file, c.preset);
        ASSERT_TRUE (message.isNotEmpty());

        const auto run = render ({ "--bank", c.file.getFullPathName(), "--preset", juce::String (c.preset),
                                   "--output", output.getFullPathName() });
        EXPECT_NE (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (message)) << run.output;
        EXPECT_FALSE (output.exists());
    }
}

TEST_F (RenderTool, ReportsInputItCannotRenderFaithfully)
{
    const auto good = folder.getChildFile ("good.wav");
    const auto notFinite = folder.getChildFile ("infinite.wav");
    const auto cut = folder.getChildFile ("cut.wav");
    writeWav (good, 4800, -1, 0.0f);
    writeWav (notFinite, 4800, 1000, std::numeric_limits<float>::infinity());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (good.loadFileAsData (bytes));
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() - 4000));

    const struct
    {
        const char* what;
        juce::File input;
        int exitCode;
        const char* says;
        bool written;
    } cases[] = {
        { "a good file", good, 0, "good.wav: ", true },
        { "input that makes the output infinite", notFinite, 4, "the plug-in's output is not finite", false },
        { "a file cut short", cut, 1, "cut.wav is cut short: its header announces 38400 bytes of audio, the file holds 34400", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        output.deleteFile();
        const auto run = render ({ "--bank", bank.getFullPathName(), "--output", output.getFullPathName(),
                                   c.input.getFullPathName() });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        EXPECT_EQ (output.existsAsFile(), c.written);
    }
}
