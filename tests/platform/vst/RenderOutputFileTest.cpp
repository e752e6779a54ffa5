// The render tool's output file, written in this process: every sample bit
// for bit after a header that libsndfile, JUCE and sox read without a
// warning; and its header for files too large to write in a test, past 4 GB
// (RF64), read by them from sparse files.
#include "FloatWavCheck.h"
#include "RenderOutputFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace
{
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

class OutputFolder
{
public:
    OutputFolder() { folder.createDirectory(); }
    ~OutputFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("vqm-output");
};
} // namespace

TEST (RenderOutputFile, WritesEverySampleBitForBitAfterAHeaderEveryReaderTakes)
{
    // Blocks of 1000, 1 and 577 frames; each begins with values a conversion
    // would not keep (a negative zero, a denormal, the largest and the least
    // normal float) on the left, and the same negated on the right, followed
    // by a tone that differs between the channels.
    const float special[] = { -0.0f, 1.0e-40f, std::numeric_limits<float>::max(), std::numeric_limits<float>::min(), 1.0f };
    const int blocks[] = { 1000, 1, 577 };
    const int rate = 44100;

    OutputFolder place;
    const auto file = place.folder.getChildFile ("out.wav");
    RenderOutputFile out;
    ASSERT_TRUE (out.prepare (file.getFullPathName()).wasOk());
    ASSERT_TRUE (out.begin (rate).wasOk());

    std::vector<float> expected; // interleaved
    for (const int frames : blocks)
    {
        juce::AudioBuffer<float> block (2, 1000);
        for (int i = 0; i < frames; ++i)
        {
            const int at = (int) expected.size() / 2;
            const float left = i < (int) std::size (special) ? special[i] : 0.3f * std::sin (0.01f * (float) at);
            const float right = i < (int) std::size (special) ? -special[i] : 0.2f * std::cos (0.03f * (float) at);
            block.setSample (0, i, left);
            block.setSample (1, i, right);
            expected.push_back (left);
            expected.push_back (right);
        }
        const auto written = out.write (block, frames);
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
    }
    const auto finished = out.finish();
    ASSERT_TRUE (finished.wasOk()) << finished.getErrorMessage();

    const auto frames = (std::uint64_t) expected.size() / 2;
    floatwav::expectFloatWav (file, rate, frames, false, true);

    // The audio ends the file: little-endian floats, left then right.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_GE (bytes.getSize(), expected.size() * 4);
    const size_t audio = bytes.getSize() - expected.size() * 4;
    for (size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ (floatwav::numberAt (bytes, audio + 4 * k, 4), bitsOf (expected[k])) << "sample " << k / 2 << ", channel " << k % 2;

    // libsndfile reads the same.
    SF_INFO info{};
    SNDFILE* const sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (sound, nullptr);
    std::vector<float> read (expected.size() + 2);
    EXPECT_EQ (sf_readf_float (sound, read.data(), (sf_count_t) frames + 1), (sf_count_t) frames);
    sf_close (sound);
    for (size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ (bitsOf (read[k]), bitsOf (expected[k])) << "sample " << k / 2 << ", channel " << k % 2;
}

TEST (RenderOutputFile, AFileThatWouldPass4GBIsRF64WhoseDs64HoldsItsSizes)
{
    // The header for a number of frames, over sparse audio whose last frame
    // is (0.25, -0.5). The whole of a RIFF file must stay within 4 GB
    // (libsndfile warns of a longer one, whatever its sizes say): with a
    // header of 94 bytes, 536870900 frames of 8 bytes are the most it holds.
    // soxi reads RF64 to its end, a minute for 4 GB: it reads only RIFF here.
    const struct
    {
        const char* what;
        std::uint64_t frames;
        bool rf64;
    } cases[] = {
        { "one frame", 1, false },
        { "the most frames of RIFF", 536870900, false },
        { "a frame more", 536870901, true },
        { "more frames than 32 bits count", (1ull << 32) + 5, true },
    };
    const int rate = 96000;
    const float last[2] = { 0.25f, -0.5f };
    OutputFolder place;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = place.folder.getChildFile ("big.wav");
        const auto header = RenderOutputFile::header (rate, c.frames);
        const auto fileBytes = (off_t) (header.size() + c.frames * 8);

        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE (descriptor, 0);
        const bool made = ::write (descriptor, header.data(), header.size()) == (ssize_t) header.size() && ::ftruncate (descriptor, fileBytes) == 0
            && ::pwrite (descriptor, last, sizeof (last), fileBytes - (off_t) sizeof (last)) == (ssize_t) sizeof (last);
        ::close (descriptor);
        ASSERT_TRUE (made) << "no sparse file of " << fileBytes << " bytes can be made here";

        floatwav::expectFloatWav (file, rate, c.frames, c.rf64, ! c.rf64);

        // The last frame, where each reader finds it.
        SF_INFO info{};
        SNDFILE* const sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        ASSERT_NE (sound, nullptr);
        float frame[2] = {};
        EXPECT_EQ (sf_seek (sound, (sf_count_t) c.frames - 1, SEEK_SET), (sf_count_t) c.frames - 1);
        EXPECT_EQ (sf_readf_float (sound, frame, 1), 1);
        sf_close (sound);
        EXPECT_EQ (frame[0], last[0]);
        EXPECT_EQ (frame[1], last[1]);

        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> read (2, 1);
        EXPECT_TRUE (reader->read (&read, 0, 1, (juce::int64) c.frames - 1, true, true));
        EXPECT_EQ (read.getSample (0, 0), last[0]);
        EXPECT_EQ (read.getSample (1, 0), last[1]);

        reader.reset();
        ASSERT_TRUE (file.deleteFile());
    }
}

TEST (RenderOutputFile, AFileItReadsThatTheTargetBecameIsLeftAsItWas)
{
    // The target is new when the file is prepared; while it is written the
    // input gets a second name there. The file is complete, but the input
    // would be lost: it is not put in place.
    OutputFolder place;
    const auto input = place.folder.getChildFile ("in.wav"), file = place.folder.getChildFile ("out.wav");
    ASSERT_TRUE (input.replaceWithText ("the input"));

    RenderOutputFile out;
    ASSERT_TRUE (out.prepare (file.getFullPathName()).wasOk());
    ASSERT_TRUE (out.neverReplace (input.getFullPathName(), "the input in.wav").wasOk());
    ASSERT_TRUE (out.begin (48000).wasOk());
    juce::AudioBuffer<float> block (2, 100);
    block.clear();
    ASSERT_TRUE (out.write (block, 100).wasOk());

    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    const auto finished = out.finish();
    EXPECT_TRUE (finished.failed());
    EXPECT_EQ (finished.getErrorMessage(), "will not write " + file.getFullPathName() + ": it is the same file as the input in.wav, which the render "
                                                                                        "reads and the output would replace; it was left as it is");
    EXPECT_EQ (input.loadFileAsString(), "the input");
    EXPECT_EQ (file.loadFileAsString(), "the input");
    EXPECT_EQ (place.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 2);
}
