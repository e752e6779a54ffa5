// How the render tool's cost grows with its input, measured on the tool run
// as a program: its CPU time and peak resident memory come from wait4, so
// other programs on the machine change neither. The input is streamed (a
// pipe copied to a temporary file first), so its memory stays flat however
// long the input is; and it is read by libsndfile, whose reading of a file's
// chunks takes time in proportion to their number (JUCE's WAV and AIFF
// readers read the rest of the file again for some empty chunks, at a cost
// growing with the square of their count).
#include "GrowthCheck.h"
#include "RenderToolFixture.h"

#include <gtest/gtest.h>

using namespace rendertool;

namespace
{
// The least CPU time and least peak memory of three runs of the command,
// with the output of the last.
ToolRun leastOfThree (const std::vector<std::string>& command)
{
    ToolRun least;
    least.cpuSeconds = 1.0e300;
    least.peakKilobytes = std::numeric_limits<long>::max();

    for (int i = 0; i < 3; ++i)
    {
        const auto run = runTool (command);
        least.output = run.output;
        least.status = run.status;
        least.cpuSeconds = std::min (least.cpuSeconds, run.cpuSeconds);
        least.peakKilobytes = std::min (least.peakKilobytes, run.peakKilobytes);
    }

    return least;
}

// The least of three runs of the tool on input.
ToolRun leastOfThree (const juce::File& bankFile, const juce::File& input, const juce::File& out)
{
    return leastOfThree (toolCommand ({ "--bank", pathOf (bankFile), "--output", pathOf (out), pathOf (input) }));
}

void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// A WAV file of 0.1 s of stereo audio after a LIST/adtl chunk of count empty
// sub-chunks of the id.
juce::MemoryBlock wavWithEmptyAdtlChunks (const char* id, int count)
{
    const auto plain = wavBytes (WavForm::riff, 48000, 4800, 4800);
    const char* bytes = static_cast<const char*> (plain.getData());
    const size_t headerAndFmt = 12 + 8 + 16; // RIFF header, 'fmt ' chunk

    juce::MemoryOutputStream list;
    list.write ("adtl", 4);
    for (int i = 0; i < count; ++i)
    {
        list.write (id, 4);
        list.writeInt (0);
    }

    juce::MemoryOutputStream file;
    file.write (bytes, headerAndFmt);
    file.write ("LIST", 4);
    file.writeInt ((int) list.getDataSize());
    file << list.getMemoryBlock();
    file.write (bytes + headerAndFmt, plain.getSize() - headerAndFmt);

    auto block = file.getMemoryBlock();
    const auto riffSize = (juce::uint32) (block.getSize() - 8);
    block.copyFrom (&riffSize, 4, 4);
    return block;
}

// Eight channels, 4 s and eight times as long, rendered from a file or
// through a pipe: held whole in memory as floats, the longer input alone
// would take 43 MB more. The pipe is fed by cat under a shell, which wait4
// counts with the tool (a child forked from this process would count the
// memory this process holds).
void checkGrowthWithLength (const juce::File& folder, const juce::File& bank, const juce::File& output, bool throughPipe)
{
    const auto input = folder.getChildFile ("in.wav");
    GrowthCheck::Growth time;
    long peak[2] = {};

    for (int scale : { 1, GrowthCheck::factor })
    {
        const auto frames = (juce::uint32) (4 * 48000 * scale);
        writeBytes (input, wavBytes (WavForm::riff, 48000, frames, frames, 8, 0));
        std::string piped = "cat '" + pathOf (input) + "' | exec";
        for (auto& word : toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), "/dev/stdin" }))
            piped += " '" + word + "'";

        const auto run = throughPipe ? leastOfThree ({ "/bin/sh", "-c", piped }) : leastOfThree (bank, input, output);
        EXPECT_EQ (run.exitCode(), 0) << run.output;
        (scale == 1 ? time.small : time.large) = run.cpuSeconds;
        peak[scale == 1 ? 0 : 1] = run.peakKilobytes;
    }

    std::printf ("%s: CPU time: %s; peak resident memory %ld kB at 1x, %ld kB at %dx\n", throughPipe ? "through a pipe" : "a file",
                 time.describe().c_str(), peak[0], peak[1], GrowthCheck::factor);
    EXPECT_LE (time.ratio(), GrowthCheck::bound) << time.describe();
    EXPECT_LE (peak[1], peak[0] + 4096) << "peak resident memory grew with the input";
}

} // namespace

TEST_F (RenderTool, MemoryStaysFlatAndTimeGrowsLinearlyWithTheInput)
{
    checkGrowthWithLength (folder, bank, output, false);
}

TEST_F (RenderTool, AStreamIsCopiedInTimeInProportionToItsLengthWithFlatMemory)
{
    // The tool copies the stream into a temporary file as it comes, through
    // a buffer of fixed size, and then reads that file.
    checkGrowthWithLength (folder, bank, output, true);
}

TEST_F (RenderTool, ChunksReadInTimeInProportionToTheirNumber)
{
    // Each file is read whole and rendered. JUCE's readers took from 9x
    // (AIFF) to 32x ('labl') the time for eight times the chunks. AIFF has
    // no row: libsndfile refuses an AIFF header of more than 8185 chunks,
    // and at that count reading them takes less CPU time than the tool's
    // own start (about 30 ms against 60 ms), so that between two counts it
    // accepts, a reader slow with their square would still stay within the
    // bound.
    // clang-format off
    const struct
    {
        const char* what;
        const char* id;
    } cases[] = {
        { "empty 'labl' chunks in LIST/adtl", "labl" },
        { "empty 'note' chunks in LIST/adtl", "note" },
        { "empty 'ltxt' chunks in LIST/adtl", "ltxt" },
    };
    // clang-format on
    const int count = 16384; // at 1x
    const auto input = folder.getChildFile ("in.wav");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GrowthCheck::Growth time;

        for (int scale : { 1, GrowthCheck::factor })
        {
            writeBytes (input, wavWithEmptyAdtlChunks (c.id, count * scale));
            const auto run = leastOfThree (bank, input, output);
            EXPECT_EQ (run.exitCode(), 0) << run.output;
            (scale == 1 ? time.small : time.large) = run.cpuSeconds;
        }

        std::printf ("%s: %s\n", c.what, time.describe().c_str());
        EXPECT_LE (time.ratio(), GrowthCheck::bound) << time.describe();
    }
}

TEST_F (RenderTool, AModuleStateIsReadInTimeInProportionToItsSize)
{
    // The tool reads the speaker arrangement and routing that its notes on
    // the input's channels name from the module's state: a module whose
    // arrangement runs to many words (its own, or one it was handed) costs
    // the tool time in proportion to them.
    const auto input = folder.getChildFile ("in.wav");
    writeBytes (input, wavBytes (WavForm::riff, 48000, 4800, 4800));
    const int words = 100000; // at 1x
    GrowthCheck::Growth time;

    for (int scale : { 1, GrowthCheck::factor })
    {
        auto command = toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), pathOf (input) });
        command[2] = VQM_SCRIPTED_MODULE;
        const ToolInput environment{ { "VQM_SCRIPTED_ARRANGEMENT_WORDS=" + std::to_string (words * scale) } };
        double least = 1.0e300;

        for (int i = 0; i < 3; ++i)
        {
            const auto run = runTool (command, {}, {}, environment);
            EXPECT_EQ (run.exitCode(), 0) << run.output;
            least = std::min (least, run.cpuSeconds);
        }
        (scale == 1 ? time.small : time.large) = least;
    }

    std::printf ("speaker arrangement of %d words and %d times as many: %s\n", words, GrowthCheck::factor, time.describe().c_str());
    EXPECT_LE (time.ratio(), GrowthCheck::bound) << time.describe();
}
