// The render tool of the main job (vqm_render), run as a user runs it: what
// cannot work stops it with the plug-in's own words and a non-zero exit, and
// nothing that is not sound is written.
#include "../../rnlib/bank/BankTestFiles.h"
#include "RenderToolFixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace rendertool;

namespace
{
struct SampleAt
{
    int frame, channel;
    double value;
};

// A WAV file of floats or doubles (SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE) at
// 48 kHz, written by libsndfile: a quiet tone on each channel, with the
// samples given set to their values.
void writeFloatingWav (const juce::File& file, int subformat, int channels, int frames, const std::vector<SampleAt>& samples)
{
    std::vector<double> audio ((size_t) frames * (size_t) channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            audio[(size_t) (i * channels + c)] = 0.1 * std::sin (0.01 * (i + 7 * c));
    for (auto& s : samples)
        audio[(size_t) (s.frame * channels + s.channel)] = s.value;

    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subformat;
    SNDFILE* const sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (sound, nullptr) << sf_strerror (nullptr);
    EXPECT_EQ (sf_writef_double (sound, audio.data(), frames), frames);
    sf_close (sound);
}
} // namespace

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
    const auto cut = folder.getChildFile ("cut.wav");
    writeWav (good, 4800, -1, 0.0f);

    // The largest float on both channels, which the unit impulses add
    // into the left ear a sample apart: finite input, output that is not.
    const auto huge = folder.getChildFile ("huge.wav");
    const double largest = std::numeric_limits<float>::max();
    writeFloatingWav (huge, SF_FORMAT_FLOAT, 2, 4800, { { 1000, 0, largest }, { 999, 1, largest } });

    juce::MemoryBlock bytes;
    ASSERT_TRUE (good.loadFileAsData (bytes));
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() - 4000));

    // A compressed file cut short shows only once its audio is read, after
    // the rendering has begun: 1 s of FLAC, cut in the middle.
    const auto cutFlac = folder.getChildFile ("cut.flac");
    const auto flac = flacBytes (48000);
    ASSERT_TRUE (cutFlac.replaceWithData (flac.getData(), flac.getSize() / 2));

    const struct
    {
        const char* what;
        juce::File input;
        int exitCode;
        const char* says;
        bool written;
    } cases[] = {
        { "a good file", good, 0, "good.wav: ", true },
        { "finite input that makes the output infinite", huge, 4, "the plug-in's output is not finite", false },
        { "a file cut short", cut, 1, "cut.wav is cut short: its header announces 38400 bytes of audio, the file holds 34400", false },
        { "a FLAC file cut short", cutFlac, 1, "cut.flac is cut short: 48000 frames were found in it", false },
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

TEST_F (RenderTool, AnInputSampleThatIsNotFiniteIsTheInputsFaultAndNothingIsWritten)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const auto input = folder.getChildFile ("in.wav");

    // clang-format off
    const struct
    {
        const char* what;
        int subformat, channels;
        SampleAt sample;
        const char* says;
    } cases[] = {
        { "NaN in channel 1 at the first frame", SF_FORMAT_FLOAT,  2, { 0, 0, nan },      "channel 1 at 0.000 s is NaN or infinite" },
        { "+inf in channel 3 later on",          SF_FORMAT_FLOAT,  3, { 30000, 2, inf },  "channel 3 at 0.625 s is NaN or infinite" },
        { "-inf in a WAV of doubles",            SF_FORMAT_DOUBLE, 2, { 4000, 1, -inf },  "channel 2 at 0.083 s is NaN or infinite" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeFloatingWav (input, c.subformat, c.channels, 48000, { c.sample });
        output.deleteFile();

        const auto run = render ({ "--bank", bank.getFullPathName(), "--output", output.getFullPathName(), input.getFullPathName() });
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (input.getFullPathName() + " holds a sample that is not finite: " + c.says)) << run.output;
        EXPECT_FALSE (run.output.contains ("plug-in's output")) << run.output;
        EXPECT_FALSE (output.exists());
        EXPECT_EQ (temporaryFilesLeft (folder), 0);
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
        // Sizes a writer that could not seek back left open: the file is
        // read to its end.
        { "RIFF and data sizes left open",    WavForm::sizesLeftOpen,    48000,    4800, 4800, 0, "in.wav: 0.2 s, stereo layout" },
        { "a data size left open",            WavForm::dataSizeLeftOpen, 48000,    4800, 4800, 0, "in.wav: 0.2 s, stereo layout" },
        { "a file never closed",              WavForm::notClosed,        48000,    4800, 4800, 0, "in.wav: 0.2 s, stereo layout" },
        // Damaged headers: the audio is read as libsndfile reads it, or the
        // file is refused with a message; none renders silence.
        { "a RIFF size smaller than the file", WavForm::riffSizeTooSmall,       48000, 4800, 4800, 0, "in.wav: 0.2 s, stereo layout" },
        { "a 'fmt ' size of 0xFFFFFFFF",       WavForm::fmtSizeHuge,            48000, 4800, 4800, 1, "in.wav as audio: libsndfile does not read its header" },
        { "a LIST of 0xFFFFFFF0 before data",  WavForm::listSizeHugeBeforeData, 48000, 4800, 4800, 1, "in.wav as audio: libsndfile does not read its header" },
        { "an odd chunk without its pad",      WavForm::oddChunkWithoutPad,     48000, 4800, 4800, 1, "in.wav as audio: libsndfile does not read its header" },
        { "data before 'fmt '",                WavForm::dataBeforeFmt,          48000, 4800, 4800, 1, "in.wav as audio: libsndfile does not read its header" },
        { "RF64 of 2^63 bytes",                WavForm::rf64DataOf2To63,        48000, 4800, 4800, 1, "is cut short: its header announces 9223372036854775808 bytes of audio, the file holds 19200" },
        { "sizes never completed",             WavForm::dataSizeZero,           48000, 4800, 4800, 0, "in.wav: 0.2 s, stereo layout" },
        { "the same after an overlong INFO text", WavForm::infoBeforeDataSizeZero, 48000, 4800, 4800, 0, "in.wav: 0.2 s, stereo layout" },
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
        EXPECT_FALSE (run.output.contains ("silent")) << run.output;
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
    // The system refuses the first byte written, or one in the middle of the
    // audio; the signal it sends then (SIGXFSZ) must not end the tool.
    const auto input = folder.getChildFile ("in.wav");
    writeWav (input, 4800, -1, 0.0f);

    for (const rlim_t limit : { (rlim_t) 0, (rlim_t) 40000 })
    {
        SCOPED_TRACE ("file size limit " + std::to_string (limit));
        ASSERT_TRUE (output.replaceWithText ("old"));

        const auto run = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), pathOf (input) }),
                                  { RLIM_INFINITY, limit });
        EXPECT_EQ (run.exitCode(), 1) << "signal " << run.signal() << "\n"
                                      << run.output;
        EXPECT_NE (run.output.find ("writing " + pathOf (output) + " failed: File too large"), std::string::npos) << run.output;
        EXPECT_TRUE (holds (output, "old"));
        EXPECT_EQ (temporaryFilesLeft (folder), 0);
    }
}

namespace
{
// The signals of a runner started under `trap '' INT` that blocks SIGTERM and
// SIGHUP, as this test program may be run; restored when it ends.
class RunnerIgnoringSignals
{
public:
    RunnerIgnoringSignals()
    {
        struct sigaction ignore
        {};
        ignore.sa_handler = SIG_IGN;
        sigaction (SIGINT, &ignore, &savedInterrupt);
        sigset_t blocked;
        sigemptyset (&blocked);
        sigaddset (&blocked, SIGTERM);
        sigaddset (&blocked, SIGHUP);
        pthread_sigmask (SIG_BLOCK, &blocked, &savedMask);
    }

    ~RunnerIgnoringSignals()
    {
        sigaction (SIGINT, &savedInterrupt, nullptr);
        pthread_sigmask (SIG_SETMASK, &savedMask, nullptr);
    }

private:
    struct sigaction savedInterrupt
    {};
    sigset_t savedMask{};
};
}

TEST_F (RenderTool, ASignalEndsTheToolAndLeavesNoTemporaryFile)
{
    // The signal is sent once the test sees the tool writing ten minutes of
    // tail at 768 kHz, or raised in the tool the moment it makes the
    // temporary name of its file: as it creates the file where the file
    // system makes no unnamed file, else as it links the complete file to
    // it, to rename it over an old output. The tool starts as from a shell
    // whatever this program ignores or blocks; a tool that went on all the
    // same would stop at the file size limit, or replace the old output.
    const auto input = folder.getChildFile ("in.wav");
    const auto bytes = wavBytes (WavForm::riff, 768000, 7680, 7680);
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
    const RunnerIgnoringSignals runner;

    const struct
    {
        int signalNumber;
        bool atNaming; // else once the tool is seen writing
        bool unnamedFiles; // whether the file system makes unnamed files
    } cases[] = { { SIGINT, false, true }, { SIGTERM, false, false }, { SIGTERM, true, true }, { SIGHUP, true, false } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string (strsignal (c.signalNumber)) + (c.atNaming ? " as the temporary name is made" : " once the tool is seen writing")
                      + (c.unnamedFiles ? "" : ", no unnamed files"));
        output.deleteFile();
        if (c.atNaming)
        {
            ASSERT_TRUE (output.replaceWithText ("old"));
        }

        const auto command = toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), "--tail", c.atNaming ? "0.1" : "600", pathOf (input) });
        const ToolLimits limits{ RLIM_INFINITY, (rlim_t) 256 << 20 };
        ToolInput environment{ { "LD_PRELOAD=" VQM_RENDER_FAULTS } };
        if (! c.unnamedFiles)
            environment.environment.push_back ("VQM_FAULT_NO_UNNAMED_FILES=1");
        ToolRun run;

        if (c.atNaming)
        {
            environment.environment.push_back ("VQM_FAULT_SIGNAL_ON_CREATE=" + std::to_string (c.signalNumber));
            run = runTool (command, limits, {}, environment);
        }
        else
        {
            bool sawWriting = false;
            run = runTool (
                command, limits, [&] (pid_t child) {
                    for (int waited = 0; waited < 30000 && ! sawWriting; waited += 5)
                    {
                        sawWriting = isWritingIn (child, folder);
                        usleep (5000);
                    }
                    kill (child, sawWriting ? c.signalNumber : SIGKILL);
                },
                environment);
            EXPECT_TRUE (sawWriting) << "the tool wrote nothing while rendering";
        }

        EXPECT_EQ (run.signal(), c.signalNumber) << run.output;
        EXPECT_EQ (temporaryFilesLeft (folder), 0);
        EXPECT_EQ (output.exists(), c.atNaming);
        if (c.atNaming)
        {
            EXPECT_TRUE (holds (output, "old"));
        }
    }
}

TEST_F (RenderTool, TheWrittenFileTakesOnlyPermissionBits)
{
    const auto input = folder.getChildFile ("in.wav");
    writeWav (input, 4800, -1, 0.0f);

    // clang-format off
    const struct
    {
        const char* what;
        int oldMode; // -1: no file before
        int umask;
        mode_t written;
    } cases[] = {
        { "a file with set-user-ID, set-group-ID and sticky bits", 07755, 022, 0755 },
        { "a file only its owner and group read",                  0640,  022, 0640 },
        { "a new file under umask 027",                            -1,    027, 0640 },
        { "a new file under umask 077",                            -1,    077, 0600 },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        output.deleteFile();
        if (c.oldMode >= 0)
        {
            ASSERT_TRUE (output.replaceWithText ("old"));
            ASSERT_EQ (chmod (output.getFullPathName().toRawUTF8(), (mode_t) c.oldMode), 0);
        }

        const auto run = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), pathOf (input) }),
                                  { RLIM_INFINITY, RLIM_INFINITY, c.umask });
        EXPECT_EQ (run.exitCode(), 0) << run.output;

        struct stat st;
        ASSERT_EQ (stat (output.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ (st.st_mode & 07777, c.written) << std::oct << (st.st_mode & 07777);
    }
}

TEST_F (RenderTool, RefusesArgumentsNotInUtf8BeforeRendering)
{
    // Names with a Latin-1 byte (caf, then 0xE9), as another system wrote
    // them; and bytes no UTF-8 writer makes: the overlong forms of U+0000
    // (C0 80, E0 80 80) and a lead byte of a five-byte form (F8), each
    // followed by enough text that a conversion sized from the decoded text
    // would overrun its buffer.
    const std::string latin1 = "caf\xe9";
    const auto input = folder.getChildFile ("in.wav");
    writeWav (input, 4800, -1, 0.0f);
    const std::string badBank = pathOf (folder) + "/" + latin1 + ".vintrafelsorQMPresetBank";
    const std::string badInput = pathOf (folder) + "/" + latin1 + ".wav";
    const std::string badOutput = pathOf (folder) + "/" + latin1 + "-out.wav";
    ASSERT_EQ (link (pathOf (bank).c_str(), badBank.c_str()), 0);
    ASSERT_EQ (link (pathOf (input).c_str(), badInput.c_str()), 0);
    const auto shownFolder = pathOf (folder) + "/caf\\xE9";
    const std::string text (300, 'A');

    // clang-format off
    const struct
    {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    } cases[] = {
        { "the bank",              { "--bank", badBank,      "--output", pathOf (output), pathOf (input) }, 1, "the bank file " + shownFolder + ".vintrafelsorQMPresetBank is not named in UTF-8" },
        { "the input",             { "--bank", pathOf (bank), "--output", pathOf (output), badInput },      1, "the input file " + shownFolder + ".wav is not named in UTF-8" },
        { "the output",            { "--bank", pathOf (bank), "--output", badOutput,       pathOf (input) }, 1, "the output file " + shownFolder + "-out.wav is not named in UTF-8" },
        { "an overlong input",     { "--bank", pathOf (bank), "\xc0\x80" + text },                          1, "the input file \\xC0\\x80" + text + " is not named in UTF-8" },
        { "an overlong bank",      { "--bank", pathOf (folder) + "/\xe0\x80\x80" + text, pathOf (input) },   1, "the bank file " + pathOf (folder) + "/\\xE0\\x80\\x80" + text + " is not named" },
        { "a five-byte plug-in",   { "--plugin", "\xf8\x80\x80\x80" + text, pathOf (input) },               1, "the plug-in module \\xF8\\x80\\x80\\x80" + text + " is not named" },
        { "an overlong layout",    { "--bank", pathOf (bank), "--layout", "\xc0\x80" + text, pathOf (input) }, 2, "the value of --layout, \\xC0\\x80" + text + ", is not UTF-8" },
        { "an overlong preset",    { "--bank", pathOf (bank), "--preset", "\xe0\x80\x80", pathOf (input) },   2, "the value of --preset, \\xE0\\x80\\x80, is not UTF-8" },
        { "an overlong option",    { "--bank", pathOf (bank), "--\xc0\x80" + text, pathOf (input) },          2, "unknown option --\\xC0\\x80" + text + " (it is not UTF-8)" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runTool (toolCommand (c.arguments));
        EXPECT_EQ (run.exitCode(), c.exitCode) << run.output;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        EXPECT_FALSE (output.exists());
        EXPECT_NE (access (badOutput.c_str(), F_OK), 0);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 2) << "only the inputs";
    }
}

TEST_F (RenderTool, NamesInputChannelsThatFeedNothingAndAMaskThatDisagrees)
{
    // Channel masks: FL FR FC LFE BL BR SL SR, and FL FR FC LFE SL SR.
    const juce::uint32 sevenOneSides = 0x63f, fiveOneSides = 0x60f;
    const char* const unfed = "feed no loudspeaker";
    const char* const mask = "channel mask";

    // clang-format off
    const struct
    {
        const char* what;
        WavForm form;
        int channels;
        juce::uint32 channelMask;
        const char* layout; // nullptr: from the channel count
        std::vector<const char*> says, saysNot;
    } cases[] = {
        { "6.1: no side loudspeakers", WavForm::riff, 7, 0, "6.1",
          { "note: input channels 6 (Sl) and 7 (Sr) feed no loudspeaker of the plug-in and are not heard" }, { mask } },
        { "7.1music: no side loudspeakers", WavForm::riff, 8, 0, "7.1music",
          { "note: input channels 7 (Sl) and 8 (Sr) feed no loudspeaker" }, { mask } },
        { "a mask of side loudspeakers rendered as 7.1", WavForm::extensible, 8, sevenOneSides, nullptr,
          { "in.wav says FL FR FC LFE BL BR SL SR; the 7.1 layout takes its channels as "
            "L R C Lfe Ls Rs Lc Rc (channels 7 and 8 differ)" }, { unfed } },
        { "the same mask rendered as 7.1music", WavForm::extensible, 8, sevenOneSides, "7.1music",
          { "note: input channels 7 (Sl) and 8 (Sr) feed no loudspeaker" }, { mask } },
        { "5.1 with its surround pair as side loudspeakers", WavForm::extensible, 6, fiveOneSides, nullptr, {}, { unfed, mask } },
        { "5.1 without a mask", WavForm::riff, 6, 0, nullptr, {}, { unfed, mask } },
    };
    // clang-format on

    const auto input = folder.getChildFile ("in.wav");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = wavBytes (c.form, 48000, 4800, 4800, c.channels, c.channelMask);
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        juce::StringArray arguments{ "--bank", bank.getFullPathName(), "--output", output.getFullPathName(), input.getFullPathName() };
        if (c.layout != nullptr)
            arguments.addArray (juce::StringArray{ "--layout", c.layout });

        const auto run = render (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        for (auto text : c.says)
            EXPECT_TRUE (run.output.contains (text)) << run.output;
        for (auto text : c.saysNot)
            EXPECT_FALSE (run.output.contains (text)) << run.output;
    }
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

TEST_F (RenderTool, APresetThatCouldNotBeBuiltIsNeverRenderedAsAnother)
{
    // A legal bank whose preset needs more memory than the tool is given: 16
    // impulses of 1 323 000 samples, the longest a bank may hold (85 MB as
    // the plug-in holds them; one mostly silent attachment shared by all
    // keeps the file at 5 MB), at the rate of the input, so that neither the
    // tool nor the plug-in resamples them. The plug-in's engine for them
    // needs about 700 MB: under an address space of 512 MB it runs out of
    // memory, and the engine the plug-in had before would play on.
    banktest::RawBank raw;
    juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ImpulseBank name=\"Long\">"
                          "<ImpulseSet samplingRate=\"44100\" name=\"30 s\">";
    for (auto speaker : { "L", "R", "C", "Lfe", "Ls", "Rs", "Lc", "Rc" })
        for (auto ear : { "L", "R" })
            header << "<Impulse src=\"" << speaker << "\" dest=\"" << ear << "\" attachment=\"0\"/>";
    raw.header = banktest::deflate (header + "</ImpulseSet></ImpulseBank>");
    std::vector<float> attachment (1323000, 0.0f);
    attachment.front() = 0.5f;
    attachment.back() = 0.25f;
    raw.attachments = { attachment };
    const auto longBank = folder.getChildFile ("long.vintrafelsorQMPresetBank");
    const auto bankBytes = raw.bytes();
    ASSERT_TRUE (longBank.replaceWithData (bankBytes.getData(), bankBytes.getSize()));

    const auto input = folder.getChildFile ("in.wav");
    const auto bytes = wavBytes (WavForm::riff, 44100, 4410, 4410, 8, 0);
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = runTool (toolCommand ({ "--bank", pathOf (longBank), "--output", pathOf (output), pathOf (input) }), { (rlim_t) 512 << 20 });
    EXPECT_EQ (run.exitCode(), 5) << run.output;
    EXPECT_NE (run.output.find ("the plug-in does not play preset 0 of long.vintrafelsorQMPresetBank: "), std::string::npos) << run.output;
    EXPECT_NE (run.output.find ("out of memory"), std::string::npos) << run.output;
    EXPECT_FALSE (output.exists());
    EXPECT_EQ (temporaryFilesLeft (folder), 0);
}

TEST_F (RenderTool, ReadsInputThatDoesNotSayItsLengthToItsEnd)
{
    // Through a pipe, a file's length is what its header says, or nothing
    // where a writer that could not seek back left its sizes open; a FLAC
    // stream may not give its frame count. Each is read to its end; a stream
    // whose header says more than comes is rendered as it came, with a note.
    const auto wav = [] (WavForm form, juce::uint32 held) { return wavBytes (form, 48000, 4800, held); };

    // RF64 of 8-bit mono whose 'ds64' announces nearly 2^63 bytes: read
    // through a pipe, libsndfile would count nearly 2^63 frames.
    constexpr auto most = std::numeric_limits<juce::int64>::max();
    const auto rf64 = rf64MonoBytes (most, most, most, 4800);

    // clang-format off
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* name; // nullptr: through a pipe
        int exitCode;
        const char* says;
    } cases[] = {
        { "AIFF whose audio starts 8 bytes into its chunk", aiffBytes (4800, 8),          "in.aiff", 0, "in.aiff: 0.2 s, stereo layout" },
        { "AIFF with its sizes left open",                  aiffBytes (4800, 0, true),    "in.aiff", 0, "in.aiff: 0.2 s, stereo layout" },
        { "FLAC without its frame count",                   flacBytes (4800, false),      "in.flac", 0, "in.flac: 0.2 s, stereo layout" },
        { "a whole WAV",                                    wav (WavForm::riff, 4800),          nullptr, 0, "stdin: 0.2 s, stereo layout" },
        { "WAV with its sizes left open",                   wav (WavForm::sizesLeftOpen, 4800), nullptr, 0, "stdin: 0.2 s, stereo layout" },
        { "WAV never closed",                               wav (WavForm::notClosed, 4800),     nullptr, 0, "stdin: 0.2 s, stereo layout" },
        { "AIFF with its sizes left open, piped",           aiffBytes (4800, 0, true),          nullptr, 0, "stdin: 0.2 s, stereo layout" },
        { "WAV cut short",                                  wav (WavForm::riff, 2400),          nullptr, 0, "note: /dev/stdin ended early: its header announces 19200 bytes of audio, the stream held 9600" },
        { "WAV whose sizes were never completed",           wav (WavForm::dataSizeZero, 4800),  nullptr, 0, "stdin: 0.2 s, stereo layout" },
        { "RF64 announcing 2^63 one-byte frames",           rf64,                               nullptr, 0, "note: /dev/stdin ended early: its header announces 9223372036854775807 bytes of audio, the stream held 4800" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        output.deleteFile();
        const std::string bytes (static_cast<const char*> (c.bytes.getData()), c.bytes.getSize());
        std::string inputPath = "/dev/stdin";
        if (c.name != nullptr)
        {
            inputPath = pathOf (folder.getChildFile (c.name));
            ASSERT_TRUE (folder.getChildFile (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        }

        const auto run = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), inputPath }), {}, {},
                                  { {}, c.name == nullptr ? &bytes : nullptr });
        EXPECT_EQ (run.exitCode(), c.exitCode) << run.output;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        EXPECT_EQ (run.output.find ("silent"), std::string::npos) << run.output;
        EXPECT_EQ (output.existsAsFile(), c.exitCode == 0);
    }
}

TEST_F (RenderTool, NothingIsWrittenOfAnEngineThatChangedWhileRendering)
{
    // A module that passes its input through answers the status query as
    // scripted: from one processing call to before another, or from the
    // start; before and after, it plays. One second at the tool's block of
    // 512 is 94 calls.
    const auto input = folder.getChildFile ("in.wav");
    const auto bytes = wavBytes (WavForm::riff, 48000, 48000, 48000);
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
    const std::string notText = "\xc0\x80" + std::string (300, 'A') + "\x1b[31m";
    const std::string asked = "the plug-in does not play preset 0 of units.vintrafelsorQMPresetBank: ";

    // clang-format off
    const struct
    {
        const char* what;
        std::string script; // "": plays throughout
        int exitCode;
        std::string says;
    } cases[] = {
        { "playing throughout",                  "",                           0, "in.wav: 1.1 s, stereo layout" },
        { "rebuilding in the middle",            "40 70 2 ",                   5, asked + "it rebuilt its engine while rendering; nothing was written" },
        { "playing another in the middle",       "40 70 3 lost its engine",    5, asked + "lost its engine; nothing was written" },
        { "saying why in bytes that are no text", "0 1000000 3 " + notText,   5, asked + "\\xC0\\x80" + std::string (300, 'A') + "\\x1B[31m; nothing was written" },
        { "saying why on two lines",             "0 1000000 3 Couldn't load Presetbank:\nCouldn't load Far:Center (C) to Right (R)", 5,
          asked + "Couldn't load Presetbank:\nCouldn't load Far:Center (C) to Right (R); nothing was written" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        output.deleteFile();
        auto command = toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), pathOf (input) });
        command[2] = VQM_SCRIPTED_MODULE;

        const auto run = runTool (command, {}, {}, { { "VQM_SCRIPTED_STATUS=" + c.script } });
        EXPECT_EQ (run.exitCode(), c.exitCode) << run.output;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        EXPECT_EQ (output.existsAsFile(), c.exitCode == 0);
        EXPECT_EQ (temporaryFilesLeft (folder), 0);
    }
}

TEST_F (RenderTool, NothingThatCanFailIsLeftOnceTheOutputTookItsPlace)
{
    // Every allocation fails once the output has taken its place: the
    // summary and the notes on the input's channels (the 6.1 layout's side
    // pair feeds no loudspeaker) were made before, and the tool's last word
    // is that the file was written.
    const auto input = folder.getChildFile ("in.wav");
    const auto bytes = wavBytes (WavForm::riff, 48000, 4800, 4800, 7, 0);
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), "--layout", "6.1", pathOf (input) }), {},
                              {}, { { "LD_PRELOAD=" VQM_RENDER_FAULTS, "VQM_FAULT_NO_MEMORY_AFTER_RENAME=1" } });
    EXPECT_EQ (run.exitCode(), 0) << run.output;
    EXPECT_NE (run.output.find ("in.wav: 0.2 s, 6.1 layout"), std::string::npos) << run.output;
    EXPECT_NE (run.output.find ("note: input channels 6 (Sl) and 7 (Sr) feed no loudspeaker"), std::string::npos) << run.output;
    EXPECT_TRUE (isStereoWav (output));
}
