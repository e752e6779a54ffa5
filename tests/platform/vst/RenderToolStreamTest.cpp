// The render tool's input when it is a stream, which may be endless: it is
// looked at before it is copied, past the ID3 tags audio may start with as a
// file of its bytes is, and what libsndfile does not recognise as audio is
// refused at once; the copy leaves its file system a reserve; and a copy
// that takes a moment shows its progress on a terminal.
#include "RenderToolInputFixture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <pty.h>
#include <sys/wait.h>

using namespace rendertool;

namespace
{
// The tool's command as a word of sh's, after the producer of its input
// and a pipe.
std::vector<std::string> piped (const std::string& producer, const std::vector<std::string>& command)
{
    std::string line = producer + " | exec";
    for (auto& word : command)
        line += " " + quoted (word);
    return { "/bin/sh", "-c", line };
}

// A file size limit that an endless stream copied to its end would meet: a
// tool that copied it would stop there, with another message.
const ToolLimits copyGuard{ RLIM_INFINITY, 64 << 20 };
} // namespace

TEST_F (RenderToolInput, AnEndlessStreamOfNoAudioIsRefusedAtOnce)
{
    const auto args = [this] (const std::string& input) { return toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), input }); };

    // clang-format off
    const struct
    {
        const char* what;
        std::vector<std::string> command;
        const char* name;
    } cases[] = {
        { "/dev/zero",        args ("/dev/zero"),                   "/dev/zero" },
        { "yes through a pipe", piped ("yes", args ("/dev/stdin")), "/dev/stdin" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runTool (c.command, copyGuard);
        EXPECT_EQ (run.exitCode(), 1) << run.output;
        EXPECT_NE (run.output.find (std::string ("cannot read ") + c.name + " as audio: it is of no format libsndfile reads"), std::string::npos)
            << run.output;
        EXPECT_FALSE (output.exists());
    }
}

namespace
{
// The header of an ID3v2.3 tag of size bytes: "ID3", its version, no flags,
// and its size in four bytes of seven bits each.
std::string id3Header (int size)
{
    std::string header ("ID3\x03\x00\x00", 6);
    for (const int shift : { 21, 14, 7, 0 })
        header += (char) ((size >> shift) & 0x7f);
    return header;
}

// An ID3v2.3 tag of size bytes of padding.
std::string id3Tag (int size)
{
    return id3Header (size) + std::string ((size_t) size, '\0');
}
} // namespace

TEST_F (RenderToolInput, AStreamPastItsId3TagsRendersAsAFileOfItsBytes)
{
    // MPEG audio (written by libsndfile through LAME) after ID3v2 tags, as
    // cover art makes them: libsndfile walks one tag after another to the
    // audio, however many, and seeks past a tag too long to read into its
    // header; it reads a WAV file after tags as well. Each renders from a
    // file and through a pipe as its audio alone does from a file.
    const auto mp3 = libsndfileTone (folder, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "");
    const auto wav = soxTone (folder, "-b 16", "wav", false);
    const auto many = [] (int count, const std::string& tag) {
        std::string tags;
        for (int i = 0; i < count; ++i)
            tags += tag;
        return tags;
    };
    std::map<const std::string*, Rendered> alone;
    for (auto* audio : { &mp3, &wav })
    {
        alone[audio] = renderBytes (*audio, Way::file);
        ASSERT_EQ (alone[audio].exitCode, 0) << alone[audio].output;
        ASSERT_EQ (alone[audio].frames(), 12000 + tailFrames);
    }

    // clang-format off
    const struct
    {
        const char* what;
        std::string tags;
        const std::string& audio;
    } cases[] = {
        { "MPEG after a tag of 70 KB",                    id3Tag (70 << 10),                                         mp3 },
        { "MPEG after a tag of 1 KB, then one of 70 KB",  id3Tag (1 << 10) + id3Tag (70 << 10),                      mp3 },
        { "MPEG after three tags of 60 KB",               id3Tag (60 << 10) + id3Tag (60 << 10) + id3Tag (60 << 10), mp3 },
        { "MPEG after 20 000 tags of 10 bytes",           many (20000, id3Tag (10)),                                 mp3 },
        { "WAV after a tag of 1 KB, then one of 70 KB",   id3Tag (1 << 10) + id3Tag (70 << 10),                      wav },
    };
    // clang-format on

    for (auto& c : cases)
        for (const Way way : { Way::file, Way::pipe })
        {
            SCOPED_TRACE (std::string (c.what) + (way == Way::file ? ", from a file" : ", through a pipe"));
            const auto rendered = renderBytes (c.tags + c.audio, way);
            EXPECT_EQ (rendered.exitCode, 0) << rendered.output;
            EXPECT_EQ (rendered.output.find ("note:"), std::string::npos) << rendered.output;
            EXPECT_TRUE (rendered.samples == alone[&c.audio].samples) << rendered.frames() << " frames";
        }
}

TEST_F (RenderToolInput, AStreamWhoseId3TagsGoOnPast64MBIsRefusedAtOnce)
{
    // Tags that say they go on past 64 MB (64 000 000 bytes, headers
    // counted), then zeros without end: the look for the audio past them
    // stops at their headers, and nothing of the zeros is copied.
    const auto prefix = folder.getChildFile ("tags.bin");
    const auto args = toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), "/dev/stdin" });

    // clang-format off
    const struct
    {
        const char* what;
        std::string tags;
    } cases[] = {
        { "a tag of 256 MB",                         id3Header ((1 << 28) - 1) },
        { "a tag of 1 KB, then one 1 byte too long", id3Tag (1 << 10) + id3Header (64000000 - 1044 + 1) },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (prefix.replaceWithData (c.tags.data(), c.tags.size()));
        const auto run = runTool (piped ("cat " + quoted (pathOf (prefix)) + " /dev/zero", args), copyGuard);
        EXPECT_EQ (run.exitCode(), 1) << run.output;
        EXPECT_NE (run.output.find ("cannot read /dev/stdin as audio: its ID3 tags go on past 64 MB"), std::string::npos) << run.output;
        EXPECT_FALSE (output.exists());
    }
}

TEST_F (RenderToolInput, AStreamCutAnywhereEndsInEveryFormat)
{
    // Looking at a stream's first bytes, libsndfile walks a header toward
    // the end of what it is shown: a stream cut in its header or its audio
    // ends as a file of its bytes would, refused or rendered with a note.
    // Each run is given a minute, and ended by timeout (exit 124) after it.
    // clang-format off
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "IFF 8SVX of sox's",       soxTone (folder, "", "8svx", false) },
        { "SDS of libsndfile's",     libsndfileTone (folder, SF_FORMAT_SDS | SF_FORMAT_PCM_16, "", 1) },
        { "WAV of sox's",            soxTone (folder, "-b 16", "wav", false) },
    };
    // clang-format on

    for (auto& c : cases)
        for (const size_t kept : { (size_t) 16, (size_t) 64, (size_t) 128, c.bytes.size() / 3, c.bytes.size() - 1 })
        {
            SCOPED_TRACE (std::string (c.what) + ", " + std::to_string (kept) + " bytes");
            ASSERT_GT (c.bytes.size(), kept);
            const auto cut = c.bytes.substr (0, kept);
            auto command = toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), "/dev/stdin" });
            command.insert (command.begin(), { "/usr/bin/timeout", "60" });
            const auto run = runTool (command, {}, {}, { {}, &cut });
            EXPECT_TRUE (run.exitCode() == 0 || run.exitCode() == 1) << run.exitCode() << ": " << run.output;
        }
}

TEST_F (RenderToolInput, AStreamThatWouldFillItsFileSystemStopsShortOfItsReserve)
{
    // The temporary folder's file system is told to be of 64 MB (5 % of
    // which the copy leaves free), all of it free but the copy; the stream
    // is a WAV header as sox streams it, then zeros until the tool stops
    // reading, through a FIFO (a pipe from a shell would have the shell
    // take the library the tool is given too).
    const auto temporary = folder.getChildFile ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    const auto stream = soxTone (folder, "-b 16", "wav", true);
    const auto fifo = folder.getChildFile ("in.fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const std::vector<std::string> environment{ "LD_PRELOAD=" VQM_RENDER_FAULTS, "VQM_FAULT_FILE_SYSTEM_BYTES=64000000",
                                                "TMPDIR=" + pathOf (temporary) };

    const auto feedEndlessly = [&] (pid_t tool) {
        std::thread feeder ([&] {
            sigset_t pipeSignal;
            sigemptyset (&pipeSignal);
            sigaddset (&pipeSignal, SIGPIPE);
            pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);
            int to = -1;
            while (to < 0 && ! hasEnded (tool))
                if ((to = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
            if (to < 0)
                return;
            ::fcntl (to, F_SETFL, 0);
            const std::string zeros (1 << 16, '\0');
            bool going = ::write (to, stream.data(), 44) == 44;
            while (going)
                going = ::write (to, zeros.data(), zeros.size()) > 0;
            ::close (to);
        });
        feeder.join();
    };
    const auto endless = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), pathOf (fifo) }), copyGuard,
                                  feedEndlessly, { environment });
    EXPECT_EQ (endless.exitCode(), 1) << endless.output;
    EXPECT_NE (endless.output.find ("cannot copy " + pathOf (fifo) + " into a temporary file in " + pathOf (temporary)
                                    + ": it would leave less than 5 % of that file system free, after 60."),
               std::string::npos)
        << endless.output;
    EXPECT_NE (endless.output.find (" bytes) of it were copied; TMPDIR can name a folder with more room"), std::string::npos) << endless.output;
    EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_FALSE (output.exists());

    // A stream that fits is copied and rendered as ever.
    const auto fits = renderBytes (stream, Way::pipe, {}, environment);
    EXPECT_EQ (fits.exitCode, 0) << fits.output;
    EXPECT_EQ (fits.frames(), 12000 + tailFrames);
}

namespace
{
// What a program run on a terminal shows, and how it ended. Its input is a
// FIFO, fed by feed while the program runs, which is told what the
// terminal shows so far.
struct OnATerminal
{
    std::string shown;
    int status = -1;
};

OnATerminal runOnATerminal (const std::vector<std::string>& command, const std::function<void (const std::atomic<bool>&)>& feed,
                            const std::string& awaited)
{
    OnATerminal run;
    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back (const_cast<char*> (word.c_str()));
    argv.push_back (nullptr);

    int terminal = -1;
    const pid_t child = forkpty (&terminal, nullptr, nullptr, nullptr);
    if (child == 0)
    {
        execv (argv[0], argv.data());
        _exit (127);
    }
    if (child < 0)
        return run;

    std::atomic<bool> seen{ false };
    std::thread feeder ([&] {
        // A FIFO whose reader is gone fails the write, not the test.
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);
        feed (seen);
    });
    char buffer[4096];
    for (ssize_t got; (got = read (terminal, buffer, sizeof (buffer))) != 0;)
    {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break; // the program ended: the terminal is gone
        run.shown.append (buffer, (size_t) got);
        if (run.shown.find (awaited) != std::string::npos)
            seen = true;
    }
    seen = true;
    feeder.join();
    close (terminal);
    while (waitpid (child, &run.status, 0) < 0 && errno == EINTR)
    {
    }
    return run;
}
} // namespace

TEST_F (RenderToolInput, ACopyThatTakesAMomentShowsItsProgressOnATerminal)
{
    // The stream (a tone, as sox streams it) comes a little at a time until
    // the terminal shows how much came so far, then ends.
    const auto fifo = folder.getChildFile ("in.fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto stream = soxTone (folder, "-b 16", "wav", true);
    const auto header = stream.substr (0, 44), tone = stream.substr (44);

    const auto run = runOnATerminal (
        toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), pathOf (fifo) }),
        [&] (const std::atomic<bool>& seen) {
            int to = -1;
            while (to < 0 && ! seen)
            {
                to = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (to < 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            if (to < 0)
                return;
            ::fcntl (to, F_SETFL, 0);
            bool written = ::write (to, header.data(), header.size()) == (ssize_t) header.size();
            for (int round = 0; written && ! seen && round < 2000; ++round)
            {
                written = ::write (to, tone.data(), tone.size()) == (ssize_t) tone.size();
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            ::close (to);
        },
        " so far");

    EXPECT_TRUE (WIFEXITED (run.status) && WEXITSTATUS (run.status) == 0) << run.shown;
    EXPECT_NE (run.shown.find ("\rcopying " + pathOf (fifo) + ": "), std::string::npos) << run.shown;
    EXPECT_NE (run.shown.find (" MB so far"), std::string::npos) << run.shown;
    EXPECT_NE (run.shown.find (pathOf (fifo) + ": "), std::string::npos) << run.shown; // the summary
}
