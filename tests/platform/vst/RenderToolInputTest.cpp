// The render tool's input (vqm_render run as a user runs it): a stream (a
// pipe, a FIFO) is rendered exactly as a file of its bytes, whatever its
// writer could not say in its header, and one that ends early or goes on is
// rendered as it came with a note; a file cut short is refused in every
// format; an input without audio, or with a header longer than libsndfile
// reads, is named for what it is. The inputs are made by sox, an encoder
// apart from libsndfile, as a user's files and streams are.
#include "RenderToolInputFixture.h"

#include <gtest/gtest.h>

using namespace rendertool;

TEST_F (RenderToolInput, AStreamIsRenderedAsAFileOfItsBytesInEveryFormat)
{
    // Each format as sox writes it to a file and to a pipe, where it leaves
    // sizes it cannot know as placeholders (WAV's 0x7ffff000, AIFF's
    // 0x7f000000, AU's and FLAC's "unknown"); of W64 and CAF it writes no
    // stream that holds its audio where a reader finds it. Each is rendered
    // from a file of those bytes and through a pipe of them: the same.
    // clang-format off
    const struct
    {
        const char* what;
        std::string options, type;
        juce::int64 frames; // the frames each file holds
        bool soxStreamHoldsIt; // whether sox's stream holds the audio
    } cases[] = {
        { "WAV, 16-bit",              "-b 16",                    "wav",  12000, true },
        { "WAV, float",               "-e floating-point -b 32",  "wav",  12000, true },
        { "WAV, IMA ADPCM",           "-e ima-adpcm",             "wav",  12120, true }, // 24 blocks of 505 frames
        { "WAV, 6 channels of 24 bits", "-c 6 -b 24",             "wav",  12000, true },
        { "W64",                      "-b 16",                    "w64",  12000, false },
        { "AIFF",                     "-b 16",                    "aiff", 12000, true },
        { "AIFF, 3 channels of 24 bits", "-c 3 -b 24",            "aiff", 12000, true },
        { "FLAC",                     "-b 16",                    "flac", 12000, true },
        { "Ogg Vorbis",               "",                         "ogg",  12000, true },
        { "CAF",                      "-b 16",                    "caf",  12000, false },
        { "AU",                       "-b 16",                    "au",   12000, true },
    };
    // clang-format on

    for (auto& c : cases)
    {
        for (const bool soxStream : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (soxStream ? ", as sox writes it to a pipe" : ", as a file sox wrote"));
            const auto bytes = soxTone (folder, c.options, c.type, soxStream);
            const auto fromFile = renderBytes (bytes, Way::file, "in." + c.type);
            const auto piped = renderBytes (bytes, Way::pipe);

            EXPECT_EQ (piped.exitCode, fromFile.exitCode) << fromFile.output << piped.output;
            EXPECT_EQ (piped.written, fromFile.written);
            EXPECT_TRUE (piped.samples == fromFile.samples) << piped.frames() << " frames through the pipe, " << fromFile.frames() << " from the file";

            if (! soxStream || c.soxStreamHoldsIt)
            {
                EXPECT_EQ (fromFile.exitCode, 0) << fromFile.output;
                EXPECT_EQ (fromFile.frames(), c.frames + tailFrames);
                EXPECT_EQ (piped.output.find ("note:"), std::string::npos) << piped.output;
            }
        }
    }

    // RF64 (which sox does not write), through a pipe and a FIFO; and sox's
    // WAV stream through a FIFO.
    const auto rf64 = bytesOf (wavBytes (WavForm::rf64, 48000, 12000, 12000));
    const auto soxWav = soxTone (folder, "-b 16", "wav", true);
    for (auto* bytes : { &rf64, &soxWav })
    {
        SCOPED_TRACE (bytes == &rf64 ? "RF64" : "sox's WAV stream through a FIFO");
        const auto fromFile = renderBytes (*bytes, Way::file);
        EXPECT_EQ (fromFile.exitCode, 0) << fromFile.output;
        EXPECT_EQ (fromFile.frames(), 12000 + tailFrames);
        for (const Way way : { Way::pipe, Way::fifo })
        {
            const auto streamed = renderBytes (*bytes, way);
            EXPECT_EQ (streamed.exitCode, 0) << streamed.output;
            EXPECT_TRUE (streamed.samples == fromFile.samples);
        }
    }
}

TEST_F (RenderToolInput, AStreamThatEndsEarlyOrGoesOnIsRenderedAsItCameWithANote)
{
    const auto wav = soxTone (folder, "-b 16", "wav", false);
    const auto au = soxTone (folder, "-b 16", "au", false);
    const auto flac = soxTone (folder, "-b 16", "flac", false);
    const auto flacStream = soxTone (folder, "-b 16", "flac", true); // without its frame count
    const auto aiff = soxTone (folder, "-b 16", "aiff", false);
    const auto aiffAudio = aiff.find ("SSND") + 16;

    // sox trimming an ADPCM file to a pipe: 5 KB, with placeholder sizes
    // that announce 2 GB (and libsndfile, reading them from the stream,
    // made up 44 000 s of frames).
    const auto adpcm = folder.getChildFile ("adpcm.wav");
    ASSERT_EQ (runTool ({ "/bin/sh", "-c", "sox -D -V1 -n -r 48000 -c 2 -e ima-adpcm " + quoted (pathOf (adpcm)) + " synth 1 sine 440 gain -3" }).exitCode(), 0);
    ASSERT_EQ (runTool ({ "/bin/sh", "-c", "sox -V1 " + quoted (pathOf (adpcm)) + " -t wav - trim 0 0.1 | cat > " + quoted (pathOf (folder.getChildFile ("sox.out"))) }).exitCode(), 0);
    const auto adpcmStream = bytesOf (folder.getChildFile ("sox.out"));

    // clang-format off
    const struct
    {
        const char* what;
        std::string bytes;
        juce::int64 leastFrames, mostFrames; // of the input rendered
        const char* says;
    } cases[] = {
        { "a WAV stream cut in half",   wav.substr (0, 44 + 24000), 6000, 6000,
          "note: /dev/stdin ended early: its header announces 48000 bytes of audio, the stream held 24000 (0.250 s announced, 0.125 s came); what came was rendered" },
        { "an AIFF stream cut in half", aiff.substr (0, aiffAudio + 24000), 6000, 6000,
          "note: /dev/stdin ended early: its header announces 48000 bytes of audio, the stream held 24000 (0.250 s announced, 0.125 s came); what came was rendered" },
        { "a FLAC stream cut in half",  flac.substr (0, flac.size() / 2), 1, 11999,
          " of the 12000 frames its header announces came (" },
        { "a FLAC stream without its count, cut in half", flacStream.substr (0, flacStream.size() / 2), 1, 11999,
          "note: /dev/stdin ended early: libsndfile could not decode its end (" },
        { "a WAV stream going on",      wav + std::string (1000, '\0'), 12000, 12000,
          "note: /dev/stdin went on 1000 bytes past the end its header announces" },
        { "an AU stream going on",      au + std::string (1000, 'x'), 12000, 12000,
          "note: /dev/stdin went on 1000 bytes past the end its header announces" },
        { "sox's 0.1 s of IMA ADPCM",   adpcmStream, 4800, 4800 + 505, "stdin: 0.2 s" }, // the last block padded
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto piped = renderBytes (c.bytes, Way::pipe);
        EXPECT_EQ (piped.exitCode, 0) << piped.output;
        EXPECT_NE (piped.output.find (c.says), std::string::npos) << piped.output;
        EXPECT_GE (piped.frames(), c.leastFrames + tailFrames);
        EXPECT_LE (piped.frames(), c.mostFrames + tailFrames);
    }

    // A FIFO whose name holds a line break and a terminal's escape sequence:
    // the note shows them escaped.
    const auto fifo = renderBytes (cases[0].bytes, Way::fifo, "in\x1b[31m\n.fifo");
    EXPECT_EQ (fifo.exitCode, 0) << fifo.output;
    EXPECT_NE (fifo.output.find ("in\\x1B[31m\\x0A.fifo ended early: "), std::string::npos) << fifo.output;
}

TEST_F (RenderToolInput, AFileCutShortIsRefusedInEveryFormatThatSaysItsLength)
{
    // Each file loses its last quarter (AU all but 20 bytes of its audio;
    // CAF its last 1000 bytes: libsndfile finds no audio chunk in one cut
    // shorter). libsndfile reads what is there; what the header announces
    // is in its chunk sizes or its log.
    // clang-format off
    const struct
    {
        const char* what;
        std::string options, type;
        long keep; // bytes kept; below 0, bytes dropped from the end; 0: three quarters
        const char* says;
    } cases[] = {
        { "WAV, 16-bit",         "-b 16",                            "wav",  0, "its header announces 48000 bytes of audio, the file holds 35989 (0.250 s announced, 0.187 s there)" },
        { "WAV, float",          "-e floating-point -b 32",          "wav",  0, "its header announces 96000 bytes of audio" },
        { "WAV, IMA ADPCM",      "-e ima-adpcm",                     "wav",  0, "its header announces 12288 bytes of audio, the file holds 9201" },
        { "WAV, MS ADPCM",       "-e ms-adpcm",                      "wav",  0, "its header announces 12288 bytes of audio" },
        { "WAV, GSM 6.10",       "-r 8000 -c 1 -e gsm-full-rate",    "wav",  0, "its header announces 456 bytes of audio" },
        { "W64",                 "-b 16",                            "w64",  0, "its header announces 48000 bytes of audio, the file holds 35974 (0.250 s announced, 0.187 s there)" },
        { "W64, IMA ADPCM",      "-e ima-adpcm",                     "w64",  0, "its header announces 12288 bytes of audio, the file holds 9180" },
        { "AIFF",                "-b 16",                            "aiff", 0, "its header announces 48000 bytes of audio" },
        { "AIFF-C, float",       "-e floating-point -b 32",          "aifc", 0, "its header announces 96000 bytes of audio" },
        { "CAF",                 "-b 16",                            "caf", -1000, "its header announces 48000 bytes of audio" },
        { "AU, 20 bytes of audio", "-b 16",                          "au",  64, "its header announces 48000 bytes of audio, the file holds 20" },
        { "FLAC",                "-b 16",                            "flac", 0, "12000 frames were found in it" },
        { "IFF 8SVX",            "",                                 "8svx", 0, "its header announces 24000 bytes of audio" },
        { "AVR",                 "",                                 "avr",  0, "its header announces 48000 bytes of audio" },
        { "MAT4",                "-b 16",                            "mat4", 0, "its header announces 48000 bytes of audio" },
        { "Psion WVE",           "-r 8000 -c 1 -e a-law",            "wve",  0, "its header announces 2000 bytes of audio" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto whole = soxTone (folder, c.options, c.type, false);
        const auto cut = whole.substr (0, c.keep > 0 ? (size_t) c.keep : c.keep < 0 ? whole.size() - (size_t) -c.keep
                                                                                    : whole.size() * 3 / 4);
        const auto run = renderBytes (cut, Way::file, "in." + c.type);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_NE (run.output.find ("in." + c.type + " is cut short: "), std::string::npos) << run.output;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        EXPECT_FALSE (run.written);
    }
}

TEST_F (RenderToolInput, AnInputWithoutAudioIsNamedSoAndNothingIsWritten)
{
    const auto none = [this] (const std::string& type) {
        const auto out = folder.getChildFile ("none." + type);
        EXPECT_EQ (runTool ({ "/bin/sh", "-c", "sox -V1 -n -r 48000 -c 2 " + quoted (pathOf (out)) + " trim 0 0" }).exitCode(), 0);
        return bytesOf (out);
    };
    const auto ogg = soxTone (folder, "", "ogg", false);

    // clang-format off
    const struct
    {
        const char* what;
        std::string bytes;
        Way way;
        const char* says;
    } cases[] = {
        { "a WAV file of no frames",            none ("wav"),                      Way::file, "in.bin holds no audio" },
        { "an AIFF file of no frames",          none ("aiff"),                     Way::file, "in.bin holds no audio" },
        { "a W64 file of no frames",            none ("w64"),                      Way::file, "in.bin holds no audio" },
        { "a WAV stream of no frames",          none ("wav"),                      Way::pipe, "/dev/stdin holds no audio" },
        { "Ogg Vorbis missing its last byte",   ogg.substr (0, ogg.size() - 1),    Way::file, "in.bin holds no audio" },
        { "an empty file",                      "",                                Way::file, "in.bin is empty: it holds no audio" },
        { "an empty stream",                    "",                                Way::pipe, "/dev/stdin is empty: it holds no audio" },
    };
    // clang-format on

    // Each is refused before anything is rendered: under a file size limit
    // that the output of the tail would meet, the tool says what it is.
    const ToolLimits belowTheTail{ RLIM_INFINITY, 16384 };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = renderBytes (c.bytes, c.way, "in.bin", {}, belowTheTail);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        EXPECT_EQ (run.output.find ("silent"), std::string::npos) << run.output;
        EXPECT_FALSE (run.written);
    }
}

namespace
{
// A W64 file of 0.1 s of stereo audio after count chunks of 8 bytes each.
std::string w64WithChunks (int count)
{
    const unsigned char riff[] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0, 0 };
    const unsigned char tail[] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    juce::MemoryOutputStream body;
    const auto chunk = [&] (const char* id, const void* data, size_t bytes) {
        body.write (id, 4);
        body.write (tail, sizeof (tail));
        body.writeInt64 ((juce::int64) (24 + bytes));
        body.write (data, bytes);
    };
    body.write ("wave", 4);
    body.write (tail, sizeof (tail));
    const unsigned char fmt[] = { 1, 0, 2, 0, 0x80, 0xbb, 0, 0, 0x00, 0xee, 2, 0, 4, 0, 16, 0 };
    chunk ("fmt ", fmt, sizeof (fmt));
    for (int i = 0; i < count; ++i)
        chunk ("junk", "12345678", 8);
    const std::vector<char> audio (4800 * 4, 1);
    chunk ("data", audio.data(), audio.size());

    juce::MemoryOutputStream file;
    file.write (riff, sizeof (riff));
    file.writeInt64 ((juce::int64) (24 + body.getDataSize()));
    file << body.getMemoryBlock();
    return bytesOf (file.getMemoryBlock());
}

// A WAV file of 0.1 s of stereo audio after count 'cue ' chunks of one cue each.
std::string wavWithCueChunks (int count)
{
    const auto plain = wavBytes (WavForm::riff, 48000, 4800, 4800);
    const char* bytes = static_cast<const char*> (plain.getData());
    const size_t headerAndFmt = 12 + 8 + 16;

    juce::MemoryOutputStream file;
    file.write (bytes, headerAndFmt);
    for (int i = 0; i < count; ++i)
    {
        file.write ("cue ", 4);
        file.writeInt (4 + 24);
        file.writeInt (1); // cues
        file.writeInt (1); // its id
        file.writeInt (0); // position
        file.write ("data", 4);
        for (int k = 0; k < 3; ++k)
            file.writeInt (0);
    }
    file.write (bytes + headerAndFmt, plain.getSize() - headerAndFmt);

    auto block = file.getMemoryBlock();
    const auto riffSize = (juce::uint32) (block.getSize() - 8);
    block.copyFrom (&riffSize, 4, 4);
    return bytesOf (block);
}
} // namespace

TEST_F (RenderToolInput, AHeaderLongerThanLibsndfileReadsIsNotCalledDamaged)
{
    // libsndfile reads at most 64 KB of a header: past that it finds no
    // audio chunk in a valid file; with fewer chunks, the same file renders.
    // clang-format off
    const struct
    {
        const char* what;
        std::string fewer, more;
        const char* says;
    } cases[] = {
        { "W64 with 3000 chunks",        w64WithChunks (1000),    w64WithChunks (3000),    "libsndfile does not read its header: Error in W64 file. No 'data' chunk marker (libsndfile reads no more than 64 KB of a file's header)" },
        { "WAV with 2500 'cue ' chunks", wavWithCueChunks (1000), wavWithCueChunks (2500), "libsndfile does not read its header: Error in WAV file. No 'data' chunk marker (libsndfile reads no more than 64 KB of a file's header)" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (renderBytes (c.fewer, Way::file).exitCode, 0);

        const auto run = renderBytes (c.more, Way::file);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        EXPECT_EQ (run.output.find ("damaged"), std::string::npos) << run.output;
        EXPECT_FALSE (run.written);
    }
}

TEST_F (RenderToolInput, AStreamIsCopiedIntoAFileWithNoNameInTheTemporaryFolder)
{
    // The copy is made in $TMPDIR, and leaves nothing there; where it
    // cannot be made, or not whole, the stream is not rendered.
    const auto temporary = folder.getChildFile ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    const auto bytes = soxTone (folder, "-b 16", "wav", true);

    const auto copied = renderBytes (bytes, Way::pipe, {}, { "TMPDIR=" + pathOf (temporary) });
    EXPECT_EQ (copied.exitCode, 0) << copied.output;
    EXPECT_EQ (copied.frames(), 12000 + tailFrames);
    EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);

    // A copy that meets the file size limit.
    output.deleteFile();
    const auto tooLarge = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), "/dev/stdin" }), { RLIM_INFINITY, 20000 },
                                   {}, { { "TMPDIR=" + pathOf (temporary) }, &bytes });
    EXPECT_EQ (tooLarge.exitCode(), 1) << tooLarge.output;
    EXPECT_NE (tooLarge.output.find ("cannot copy /dev/stdin into a temporary file in " + pathOf (temporary) + ": File too large"), std::string::npos)
        << tooLarge.output;
    EXPECT_FALSE (output.exists());

    const auto missing = folder.getChildFile ("missing");
    const auto refused = renderBytes (bytes, Way::pipe, {}, { "TMPDIR=" + pathOf (missing) });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_NE (refused.output.find ("cannot read /dev/stdin: no temporary file to copy it into can be made in " + pathOf (missing)
                                    + ": No such file or directory"),
               std::string::npos)
        << refused.output;
    EXPECT_FALSE (refused.written);
}

TEST_F (RenderToolInput, AStreamIsCopiedWhereTheFileSystemMakesNoUnnamedFiles)
{
    // The named file the copy is made in then is removed at once.
    const auto temporary = folder.getChildFile ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    const auto bytes = soxTone (folder, "-b 16", "wav", true);
    const auto reference = renderBytes (bytes, Way::file);

    const auto copied = renderBytes (bytes, Way::pipe, {},
                                     { "LD_PRELOAD=" VQM_RENDER_FAULTS, "VQM_FAULT_NO_UNNAMED_FILES=1", "TMPDIR=" + pathOf (temporary) });
    EXPECT_EQ (copied.exitCode, 0) << copied.output;
    EXPECT_NE (copied.output.find ("fault: no unnamed file"), std::string::npos) << copied.output;
    EXPECT_TRUE (copied.samples == reference.samples);
    EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}
