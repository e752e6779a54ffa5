// How the render tool's cost grows with its input, measured on the tool run
// as a program: its CPU time and peak resident memory come from wait4, so
// other programs on the machine change neither. The input is streamed, so its
// memory stays flat however long the input is; and it is read by libsndfile,
// whose reading of a file's chunks takes time in proportion to their number
// (JUCE's WAV and AIFF readers read the rest of the file again for some
// empty chunks, at a cost growing with the square of their count).
#include "GrowthCheck.h"
#include "RenderToolFixture.h"

#include <gtest/gtest.h>

using namespace rendertool;

namespace
{
// The least CPU time and least peak memory of three runs of the tool on
// input, with the output of the last.
ToolRun leastOfThree (const juce::File& bankFile, const juce::File& input, const juce::File& out)
{
    ToolRun least;
    least.cpuSeconds = 1.0e300;
    least.peakKilobytes = std::numeric_limits<long>::max();

    for (int i = 0; i < 3; ++i)
    {
        const auto run = runTool (toolCommand ({ "--bank", pathOf (bankFile), "--output", pathOf (out), pathOf (input) }));
        least.output = run.output;
        least.status = run.status;
        least.cpuSeconds = std::min (least.cpuSeconds, run.cpuSeconds);
        least.peakKilobytes = std::min (least.peakKilobytes, run.peakKilobytes);
    }

    return least;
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

// An AIFF file of 0.1 s of stereo 16-bit audio at 48 kHz after count empty
// 'cate' chunks.
juce::MemoryBlock aiffWithEmptyCateChunks (int count)
{
    const int frames = 4800;
    juce::MemoryOutputStream body;
    body.write ("AIFF", 4);

    body.write ("COMM", 4);
    body.writeIntBigEndian (18);
    body.writeShortBigEndian (2);
    body.writeIntBigEndian (frames);
    body.writeShortBigEndian (16);
    // 48000 as an 80-bit extended number: exponent 16383 + 15, then the
    // mantissa with its leading one.
    body.writeShortBigEndian ((short) (16383 + 15));
    body.writeInt64BigEndian ((juce::int64) ((juce::uint64) 48000 << 48));

    for (int i = 0; i < count; ++i)
    {
        body.write ("cate", 4);
        body.writeIntBigEndian (0);
    }

    body.write ("SSND", 4);
    body.writeIntBigEndian (8 + frames * 4);
    body.writeIntBigEndian (0);
    body.writeIntBigEndian (0);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            body.writeShortBigEndian ((short) (3000.0 * std::sin (0.01 * (double) (i + 7 * c))));

    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    file.writeIntBigEndian ((int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}
} // namespace

TEST_F (RenderTool, MemoryStaysFlatAndTimeGrowsLinearlyWithTheInput)
{
    // Eight channels, 4 s and eight times as long: held whole in memory as
    // floats, the longer input alone would take 43 MB more.
    const auto input = folder.getChildFile ("in.wav");
    GrowthCheck::Growth time;
    long peak[2] = {};

    for (int scale : { 1, GrowthCheck::factor })
    {
        const auto frames = (juce::uint32) (4 * 48000 * scale);
        writeBytes (input, wavBytes (WavForm::riff, 48000, frames, frames, 8, 0));
        const auto run = leastOfThree (bank, input, output);
        EXPECT_EQ (run.exitCode(), 0) << run.output;
        (scale == 1 ? time.small : time.large) = run.cpuSeconds;
        peak[scale == 1 ? 0 : 1] = run.peakKilobytes;
    }

    std::printf ("CPU time: %s; peak resident memory %ld kB at 1x, %ld kB at %dx\n", time.describe().c_str(), peak[0], peak[1],
                 GrowthCheck::factor);
    EXPECT_LE (time.ratio(), GrowthCheck::bound) << time.describe();
    EXPECT_LE (peak[1], peak[0] + 4096) << "peak resident memory grew with the input";
}

TEST_F (RenderTool, ChunksReadInTimeInProportionToTheirNumber)
{
    // Each file is read whole and rendered, or refused with a message
    // (libsndfile takes at most about 8000 chunks in an AIFF header, so the
    // larger AIFF is refused); none renders silence. JUCE's readers took
    // from 9x (AIFF) to 32x ('labl') the time for eight times the chunks.
    // clang-format off
    const struct
    {
        const char* what;
        std::function<juce::MemoryBlock (int count)> make;
        int count; // at 1x
        const char* name;
    } cases[] = {
        { "empty 'labl' chunks in LIST/adtl", [] (int n) { return wavWithEmptyAdtlChunks ("labl", n); }, 16384, "in.wav" },
        { "empty 'note' chunks in LIST/adtl", [] (int n) { return wavWithEmptyAdtlChunks ("note", n); }, 16384, "in.wav" },
        { "empty 'ltxt' chunks in LIST/adtl", [] (int n) { return wavWithEmptyAdtlChunks ("ltxt", n); }, 16384, "in.wav" },
        { "empty 'cate' chunks in AIFF",      [] (int n) { return aiffWithEmptyCateChunks (n); },        8000,  "in.aiff" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = folder.getChildFile (c.name);
        GrowthCheck::Growth time;

        for (int scale : { 1, GrowthCheck::factor })
        {
            writeBytes (input, c.make (c.count * scale));
            const auto run = leastOfThree (bank, input, output);
            EXPECT_TRUE (run.exitCode() == 0 || (run.exitCode() == 1 && run.output.find ("cannot read") != std::string::npos))
                << run.output;
            (scale == 1 ? time.small : time.large) = run.cpuSeconds;
        }

        std::printf ("%s: %s\n", c.what, time.describe().c_str());
        EXPECT_LE (time.ratio(), GrowthCheck::bound) << time.describe();
    }
}
