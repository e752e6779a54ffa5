// The render tool of the main job (vqm_render), run as a user runs it: what
// cannot work stops it with the plug-in's own words and a non-zero exit, and
// nothing that is not sound is written.
#include "FormatHandler.h"
#include "PMPresetBankFormat.h"
#include "TestBanks.h"

#include <gtest/gtest.h>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Runs the tool; with shellLimits (commands of sh such as "ulimit -v 1000")
// it runs under those limits.
Run render (const juce::StringArray& arguments, const juce::String& shellLimits = {})
{
    juce::StringArray command{ VQM_RENDER_TOOL, "--plugin", VQM_PLUGIN_MODULE, "--tail", "0.1" };
    command.addArray (arguments);

    if (shellLimits.isNotEmpty())
    {
        juce::String line = shellLimits + "; exec";
        for (auto& word : command)
            line << " '" << word.replace ("'", "'\\''") << "'";
        command = { "/bin/sh", "-c", line };
    }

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

// The forms a WAV file takes, each of 16-bit PCM stereo of a quiet tone,
// holding heldFrames of the announcedFrames its header announces.
enum class WavForm
{
    riff,
    rf64, // the sizes in a 'ds64' chunk, the data chunk's own size left open
    extensible, // WAVE_FORMAT_EXTENSIBLE
    twoDataChunks, // the held frames in a first data chunk, the rest announced by a second
    chunkAfterData, // a LIST chunk after the audio
};

juce::MemoryBlock wavBytes (WavForm form, juce::uint32 rate, juce::uint32 announcedFrames, juce::uint32 heldFrames)
{
    const juce::uint32 frameBytes = 4;
    juce::MemoryOutputStream audio;
    for (juce::uint32 i = 0; i < heldFrames; ++i)
        for (int c = 0; c < 2; ++c)
            audio.writeShort ((short) (3000.0 * std::sin (0.01 * (double) (i + 7 * (juce::uint32) c))));

    juce::MemoryOutputStream fmt;
    const bool extensible = form == WavForm::extensible;
    fmt.writeShort ((short) (extensible ? 0xfffe : 1));
    fmt.writeShort (2);
    fmt.writeInt ((int) rate);
    fmt.writeInt ((int) (rate * frameBytes));
    fmt.writeShort ((short) frameBytes);
    fmt.writeShort (16);
    if (extensible)
    {
        const unsigned char pcm[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        fmt.writeShort (22);
        fmt.writeShort (16);
        fmt.writeInt (3); // left and right
        fmt.write (pcm, sizeof (pcm));
    }

    juce::MemoryOutputStream chunks;
    auto chunk = [&chunks] (const char* id, juce::uint32 size, const void* data, size_t bytes) {
        chunks.write (id, 4);
        chunks.writeInt ((int) size);
        chunks.write (data, bytes);
    };

    const juce::uint64 announcedBytes = (juce::uint64) announcedFrames * frameBytes;
    chunk ("fmt ", (juce::uint32) fmt.getDataSize(), fmt.getData(), fmt.getDataSize());

    if (form == WavForm::rf64)
        chunk ("data", 0xffffffff, audio.getData(), audio.getDataSize());
    else if (form == WavForm::twoDataChunks)
    {
        chunk ("data", (juce::uint32) audio.getDataSize(), audio.getData(), audio.getDataSize());
        chunk ("data", (juce::uint32) (announcedBytes - audio.getDataSize()), nullptr, 0);
    }
    else
        chunk ("data", (juce::uint32) announcedBytes, audio.getData(), audio.getDataSize());

    if (form == WavForm::chunkAfterData)
        chunk ("LIST", 4, "INFO", 4);

    // The sizes of the whole file as its writer meant it.
    const juce::uint64 riffSize = 4 + chunks.getDataSize() + announcedBytes - audio.getDataSize();
    juce::MemoryOutputStream file;
    if (form == WavForm::rf64)
    {
        file.write ("RF64", 4);
        file.writeInt (-1);
        file.write ("WAVE", 4);
        file.write ("ds64", 4);
        file.writeInt (28);
        file.writeInt64 ((juce::int64) (riffSize + 36));
        file.writeInt64 ((juce::int64) announcedBytes);
        file.writeInt64 ((juce::int64) announcedFrames);
        file.writeInt (0);
    }
    else
    {
        file.write ("RIFF", 4);
        file.writeInt ((int) riffSize);
        file.write ("WAVE", 4);
    }
    file << chunks.getMemoryBlock();
    return file.getMemoryBlock();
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

TEST_F (RenderTool, RefusesWavFilesItCannotRenderAsTheyAnnounce)
{
    // clang-format off
    const struct
    {
        const char* what;
        WavForm form;
        juce::uint32 rate, announced, held;
        int exitCode;
        const char* says;
    } cases[] = {
        { "a rate of 2 GHz",                  WavForm::riff,           2000000000, 4800, 4800, 1, "gives a sample rate of 2000000000 Hz; the plug-in is run at 8000 to 768000 Hz" },
        { "a rate just above the range",      WavForm::riff,           768001,     4800, 4800, 1, "gives a sample rate of 768001 Hz" },
        { "a rate of 1 Hz",                   WavForm::riff,           1,          4800, 4800, 1, "gives a sample rate of 1 Hz" },
        { "a rate of 0",                      WavForm::riff,           0,          4800, 4800, 1, "as audio" },
        { "a data chunk beyond the file",     WavForm::riff,           48000,    480000, 48000, 1, "is cut short: its header announces 1920000 bytes of audio, the file holds 192000 (10.000 s announced, 1.000 s there)" },
        { "RF64 announcing more than it has", WavForm::rf64,           48000,    480000, 48000, 1, "is cut short: its header announces 1920000 bytes of audio, the file holds 192000" },
        { "extensible, cut short",            WavForm::extensible,     48000,    480000, 48000, 1, "is cut short: its header announces 1920000 bytes of audio, the file holds 192000" },
        { "two data chunks",                  WavForm::twoDataChunks,  48000,    480000, 48000, 1, "is cut short: its header announces 1728000 bytes of audio, the file holds 0" },
        { "a whole RF64 file",                WavForm::rf64,           48000,      4800, 4800, 0, "in.wav: 0.2 s, stereo layout" },
        { "a whole extensible file",          WavForm::extensible,     48000,      4800, 4800, 0, "in.wav: 0.2 s, stereo layout" },
        { "a chunk after the audio",          WavForm::chunkAfterData, 48000,      4800, 4800, 0, "in.wav: 0.2 s, stereo layout" },
        { "the lowest rate",                  WavForm::riff,           8000,        800,  800, 0, "at 8000 Hz" },
        { "the highest rate",                 WavForm::riff,           768000,    76800, 76800, 0, "at 768000 Hz" },
    };
    // clang-format on

    const auto input = folder.getChildFile ("in.wav");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = wavBytes (c.form, c.rate, c.announced, c.held);
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
        output.deleteFile();

        const auto run = render ({ "--bank", bank.getFullPathName(), "--output", output.getFullPathName(), input.getFullPathName() });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        EXPECT_EQ (output.existsAsFile(), c.exitCode == 0);
    }
}

TEST_F (RenderTool, ReadsEveryNumberWholeAndNamesTheOneThatIsWrong)
{
    // clang-format off
    const struct
    {
        const char* argument;
        const char* value;
        const char* says; // nullptr: taken
    } cases[] = {
        { "--preset", "abc",         "--preset \"abc\": give a whole number from 0 to 2147483647" },
        { "--preset", "99999999999", "--preset \"99999999999\": give a whole number from 0 to 2147483647" },
        { "--preset", "-1",          "--preset \"-1\": give a whole number" },
        { "--preset", "0x1",         "--preset \"0x1\": give a whole number" },
        { "--preset", " 0",          "--preset \" 0\": give a whole number" },
        { "--block",  "4294967297",  "--block \"4294967297\": give a whole number from 1 to 65536" },
        { "--block",  "0",           "--block \"0\": give a whole number from 1 to 65536" },
        { "--block",  "65537",       "--block \"65537\": give a whole number from 1 to 65536" },
        { "--block",  "512x",        "--block \"512x\": give a whole number" },
        { "--block",  "1.5",         "--block \"1.5\": give a whole number" },
        { "--tail",   "x",           "--tail \"x\": give a number of seconds from 0 to 600" },
        { "--tail",   "600.5",       "--tail \"600.5\": give a number of seconds from 0 to 600" },
        { "--tail",   "-1",          "--tail \"-1\": give a number of seconds" },
        { "--tail",   "1e2",         "--tail \"1e2\": give a number of seconds" },
        { "--tail",   "nan",         "--tail \"nan\": give a number of seconds" },
        { "--tail",   "1.2.3",       "--tail \"1.2.3\": give a number of seconds" },
        { "--tail",   ".",           "--tail \".\": give a number of seconds" },
        { "--preset", "0",           nullptr },
        { "--block",  "65536",       nullptr },
        { "--block",  "00064",       nullptr },
        { "--tail",   ".25",         nullptr },
        { "--tail",   "0",           nullptr },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.argument) + " " + c.value);
        output.deleteFile();
        const auto run = render ({ "--bank", bank.getFullPathName(), "--output", output.getFullPathName(), c.argument, c.value });

        if (c.says != nullptr)
        {
            EXPECT_EQ (run.exitCode, 2) << run.output;
            EXPECT_TRUE (run.output.contains (c.says)) << run.output;
            EXPECT_FALSE (output.exists());
        }
        else
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_TRUE (output.existsAsFile()) << run.output;
        }
    }
}

namespace
{
juce::String linkedTo (const juce::File& link)
{
    char target[4096];
    const auto length = ::readlink (link.getFullPathName().toRawUTF8(), target, sizeof (target));
    return length < 0 ? juce::String() : juce::String (target, (size_t) length);
}

mode_t kindAt (const juce::File& file)
{
    struct stat st;
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

bool isStereoWav (const juce::File& file)
{
    if (kindAt (file) != S_IFREG)
        return false;
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && reader->numChannels == 2 && reader->lengthInSamples > 4800;
}

bool holds (const juce::File& file, const char* text)
{
    return kindAt (file) == S_IFREG && file.loadFileAsString() == text;
}

// What stands at a name in a test folder before the tool runs.
struct Entry
{
    enum Kind
    {
        file, // holding "old"
        directory,
        fifo,
        device, // a node of the null device, in the test folder
        link,
    };

    const char* name;
    Kind kind;
    const char* linkTarget = nullptr;

    // A device node needs the right to make one. Without it the entry is a
    // link to /dev/null, which only a user with that right could replace; a
    // user with it gets a node of its own in the test folder, so that a tool
    // that wrongly replaced it would harm nothing else. False when the entry
    // cannot be made at all.
    bool make (const juce::File& folder) const
    {
        const auto at = folder.getChildFile (name);
        const auto path = at.getFullPathName().toRawUTF8();

        switch (kind)
        {
            case file:
                return at.replaceWithText ("old");
            case directory:
                return at.createDirectory().wasOk();
            case fifo:
                return ::mkfifo (path, 0600) == 0;
            case device:
                return ::mknod (path, S_IFCHR | 0666, makedev (1, 3)) == 0 || (::geteuid() != 0 && ::symlink ("/dev/null", path) == 0);
            case link:
                return ::symlink (linkTarget, path) == 0;
        }
        return false;
    }

    bool unchanged (const juce::File& folder) const
    {
        const auto at = folder.getChildFile (name);

        switch (kind)
        {
            case file:
                return holds (at, "old");
            case directory:
                return kindAt (at) == S_IFDIR;
            case fifo:
                return kindAt (at) == S_IFIFO;
            case device:
                return kindAt (at) == S_IFCHR || (kindAt (at) == S_IFLNK && linkedTo (at) == "/dev/null");
            case link:
                return kindAt (at) == S_IFLNK && linkedTo (at) == linkTarget;
        }
        return false;
    }
};
}

TEST_F (RenderTool, WritesThroughLinksAndLeavesWhatIsNoRegularFileAlone)
{
    using E = Entry;
    // clang-format off
    const struct
    {
        const char* what;
        std::vector<Entry> entries; // made in this order; the tool is given "out.wav"
        const char* written; // the name that ends up holding the rendering; nullptr: refused
        const char* says;
    } cases[] = {
        { "a regular file",               { { "out.wav", E::file } }, "out.wav", "" },
        { "a link to a file",             { { "target.wav", E::file }, { "out.wav", E::link, "target.wav" } }, "target.wav", "" },
        { "links through another folder", { { "sub", E::directory }, { "target.wav", E::file }, { "sub/hop.wav", E::link, "../target.wav" },
                                            { "out.wav", E::link, "sub/hop.wav" } }, "target.wav", "" },
        { "a link to nothing yet",        { { "out.wav", E::link, "new.wav" } }, "new.wav", "" },
        { "a FIFO",                       { { "out.wav", E::fifo } }, nullptr, "out.wav: it is a FIFO, not a regular file" },
        { "a directory",                  { { "out.wav", E::directory } }, nullptr, "out.wav: it is a directory, not a regular file" },
        { "a link to a FIFO",             { { "pipe", E::fifo }, { "out.wav", E::link, "pipe" } }, nullptr, "pipe: it is a FIFO" },
        { "a device",                     { { "out.wav", E::device } }, nullptr, "it is a device, not a regular file" },
        { "a link to a device",           { { "null", E::device }, { "out.wav", E::link, "null" } }, nullptr, "it is a device, not a regular file" },
        { "a loop of links",              { { "out.wav", E::link, "other.wav" }, { "other.wav", E::link, "out.wav" } }, nullptr, "symbolic links lead from it" },
        { "a link into a missing folder", { { "out.wav", E::link, "missing/new.wav" } }, nullptr, "missing/new.wav: its folder does not exist" },
    };
    // clang-format on

    const auto input = folder.getChildFile ("in.wav");
    writeWav (input, 4800, -1, 0.0f);
    int number = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto place = folder.getChildFile ("case" + juce::String (number++));
        ASSERT_TRUE (place.createDirectory());
        bool made = true;
        for (auto& e : c.entries)
            made = made && e.make (place);
        if (! made)
        {
            ASSERT_EQ (::geteuid(), 0u) << "cannot make what the case needs";
            std::printf ("skipped: %s (no right to make a device node)\n", c.what);
            continue;
        }

        const auto run = render ({ "--bank", bank.getFullPathName(), "--output", place.getChildFile ("out.wav").getFullPathName(), input.getFullPathName() });
        EXPECT_EQ (run.exitCode, c.written != nullptr ? 0 : 1) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;

        if (c.written != nullptr)
        {
            EXPECT_TRUE (isStereoWav (place.getChildFile (c.written)));
        }
        else
        {
            EXPECT_FALSE (run.output.contains ("real time")) << "refused only after rendering";
        }

        for (auto& e : c.entries)
            EXPECT_TRUE ((c.written != nullptr && juce::String (e.name) == c.written) || e.unchanged (place)) << e.name;

        EXPECT_EQ (kindAt (juce::File ("/dev/null")), (mode_t) S_IFCHR);
        EXPECT_EQ (place.findChildFiles (juce::File::findFilesAndDirectories, true, ".vqm-render-*").size(), 0);
    }
}

TEST_F (RenderTool, AFailedWriteIsReportedAndLeavesTheFileAsItWas)
{
    const auto input = folder.getChildFile ("in.wav");
    writeWav (input, 480, -1, 0.0f);
    ASSERT_TRUE (output.replaceWithText ("old"));

    // No file may grow at all: the system refuses the first byte written
    // (the signal it would send is ignored). A rendering this short fits in
    // any write buffer, so the failure may first show when the file is closed.
    const auto run = render ({ "--bank", bank.getFullPathName(), "--output", output.getFullPathName(), "--tail", "0", input.getFullPathName() },
                             "trap '' XFSZ; ulimit -f 0");
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("writing " + output.getFullPathName() + " failed: File too large")) << run.output;
    EXPECT_TRUE (holds (output, "old"));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".vqm-render-*").size(), 0);
}

TEST_F (RenderTool, ATenMinuteTailAt768kHzIsWrittenAsItIsRendered)
{
    // Ten minutes of tail at 768 kHz are 3.7 GB of output, more than the
    // address space the tool is given: held in memory they could not be
    // rendered at all. Rendered and written block by block, they are written
    // until the file size limit of 32 MB stops them.
    const auto input = folder.getChildFile ("in.wav");
    const auto bytes = wavBytes (WavForm::riff, 768000, 7680, 7680);
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = render ({ "--bank", bank.getFullPathName(), "--output", output.getFullPathName(), "--tail", "600", input.getFullPathName() },
                             "ulimit -v 2500000; ulimit -f 65536");
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("writing " + output.getFullPathName() + " failed: File too large")) << run.output;
    EXPECT_FALSE (output.exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".vqm-render-*").size(), 0);
}
