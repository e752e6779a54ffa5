// The render tool's words and the edges of its output: it is a float WAV
// file every reader takes without a warning; what is wrong is said with what
// it concerns, and every name from outside is shown so that it
// can neither end a line nor drive the terminal; an output that may not or
// cannot be replaced is left as it is; a closed standard output loses only
// the summary; and nothing is left of a render however it ends.
#include "FloatWavCheck.h"
#include "RenderToolFixture.h"
#include "WaitSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace rendertool;

namespace
{
// The tool's command line with another plug-in module.
std::vector<std::string> withPlugin (const std::string& module, const std::vector<std::string>& arguments)
{
    auto command = toolCommand (arguments);
    command[2] = module;
    return command;
}

// The file of a shared library of the system that is no plug-in, "" when it
// cannot be found.
std::string libraryThatIsNoPlugin()
{
    void* const library = dlopen ("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    void* const function = library != nullptr ? dlsym (library, "cbrt") : nullptr;
    Dl_info info{};
    const std::string file = function != nullptr && dladdr (function, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
    if (library != nullptr)
        dlclose (library);
    return file;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

mode_t modeOf (const juce::File& file)
{
    struct stat st;
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
} // namespace

TEST_F (RenderTool, WritesAFloatWavThatLibsndfileSoxAndJuceReadWithoutAWarning)
{
    // An input at 44.1 kHz and the demonstration at 48 kHz, each with the
    // tail of 0.1 s: format 3 in an 18-byte 'fmt ' chunk and a 'fact' chunk
    // with the frames rendered.
    const auto input = folder.getChildFile ("in.wav");
    const auto bytes = wavBytes (WavForm::riff, 44100, 4410, 4410);
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    const struct
    {
        const char* what;
        std::vector<std::string> arguments;
        int rate;
        std::uint64_t frames;
    } cases[] = {
        { "an input at 44.1 kHz", { "--bank", pathOf (bank), "--output", pathOf (output), pathOf (input) }, 44100, 4410 + 4410 },
        { "the demonstration", { "--output", pathOf (output) }, 48000, 6 * 76800 + 4800 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        output.deleteFile();
        const auto run = runTool (toolCommand (c.arguments));
        ASSERT_EQ (run.exitCode(), 0) << run.output;
        floatwav::expectFloatWav (output, c.rate, c.frames, false, true);
    }
}

TEST_F (RenderTool, SaysWhatIsWrongWithTheBankPresetLayoutModuleOrOutputGiven)
{
    const auto input = folder.getChildFile ("in.wav");
    writeWav (input, 4800, -1, 0.0f);

    // Banks of none, two and five presets, beside the fixture's of one.
    const auto bankOf = [this] (int presets) {
        std::vector<TestBanks::Set> sets;
        for (int i = 0; i < presets; ++i)
            sets.push_back (TestBanks::unitSet (48000.0, "set " + juce::String (i)));
        const auto file = folder.getChildFile ("of" + juce::String (presets) + ".vintrafelsorQMPresetBank");
        EXPECT_EQ (TestBanks::write (file, sets), "");
        return pathOf (file);
    };
    const auto none = bankOf (0), two = bankOf (2), five = bankOf (5);

    // A bank that lost the end of its last impulse: the loader's words, on
    // the lines it wrote them on.
    const auto cutBank = folder.getChildFile ("cut.vintrafelsorQMPresetBank");
    juce::MemoryBlock whole;
    ASSERT_TRUE (bank.loadFileAsData (whole));
    ASSERT_TRUE (cutBank.replaceWithData (whole.getData(), whole.getSize() - 100));

    const auto text = folder.getChildFile ("text.so");
    ASSERT_TRUE (text.replaceWithText (juce::String::repeatedString ("no module\n", 20)));
    const auto missing = pathOf (folder) + "/missing.so";
    const auto library = libraryThatIsNoPlugin();
    ASSERT_FALSE (library.empty());

    const auto in = pathOf (input), out = pathOf (output);
    const auto withBank = [&] (const std::string& file, std::vector<std::string> more) {
        std::vector<std::string> arguments{ "--bank", file, "--output", out, in };
        arguments.insert (arguments.begin(), more.begin(), more.end());
        return toolCommand (arguments);
    };
    const std::string cannotLoad = "cannot be loaded: Couldn't load Presetbank: Issue #1000; ";

    // clang-format off
    const struct
    {
        const char* what;
        std::vector<std::string> command;
        int exitCode;
        std::string says, saysNot;
    } cases[] = {
        { "a preset beyond a bank of one",   withBank (pathOf (bank), { "--preset", "999" }), 1,
          "preset 999 of units.vintrafelsorQMPresetBank " + cannotLoad + "it holds 1 preset, number 0", "" },
        { "a preset beyond a bank of two",   withBank (two, { "--preset", "2" }),   1, "preset 2 of of2.vintrafelsorQMPresetBank " + cannotLoad + "it holds 2 presets, 0 and 1", "" },
        { "a preset beyond a bank of five",  withBank (five, { "--preset", "999" }), 1, "preset 999 of of5.vintrafelsorQMPresetBank " + cannotLoad + "it holds 5 presets, 0 to 4", "" },
        { "a bank of no presets",            withBank (none, {}), 1, "preset 0 of of0.vintrafelsorQMPresetBank " + cannotLoad + "it holds no presets", "" },
        { "a bank cut in its last impulse",  withBank (pathOf (cutBank), {}), 1,
          "preset 0 of cut.vintrafelsorQMPresetBank cannot be loaded: Couldn't load Presetbank:\nCouldn't load ", "\\x0A" },
        { "a layout there is not",           withBank (pathOf (bank), { "--layout", "9.1" }), 2,
          "--layout \"9.1\" is no layout; the layouts are mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.0, 7.1, 7.1music", "does not fit" },
        { "a layout that does not fit",      withBank (pathOf (bank), { "--layout", "5.1" }), 2, "layout 5.1 does not fit 2 input channels", "" },
        // A user name no user can have is not looked up: a folder of that
        // name in the working folder, which has none.
        { "a bank from a user name longer than a login name", withBank ("~" + std::string (300, 'u') + "/x.vintrafelsorQMPresetBank", {}), 1,
          "/~" + std::string (300, 'u') + "/x.vintrafelsorQMPresetBank not found", "" },
        // The module before the bank beside it, which none of these has.
        { "a missing module",                withPlugin (missing, { "--output", out, in }), 1,
          "cannot load the plug-in module " + missing + ": cannot open shared object file: No such file or directory", ".data" },
        { "a module that is text",           withPlugin (pathOf (text), { "--output", out, in }), 1,
          "cannot load the plug-in module " + pathOf (text) + ": invalid ELF header", ".data" },
        { "a library that is no plug-in",    withPlugin (library, { "--output", out, in }), 1,
          "the plug-in module " + library + " is no VST 2.4 plug-in: it has no entry point VSTPluginMain (nor main)", ".data" },
        // The tool's standard output is a pipe.
        { "standard output",                 toolCommand ({ "--bank", pathOf (bank), "--output", "/dev/stdout", in }), 1,
          "will not write /dev/stdout: it is a pipe, not a regular file; the output is written whole and then takes its place, "
          "so it must be a regular file that can be replaced (a pipe, socket, terminal or device cannot)", "No such file" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runTool (c.command);
        EXPECT_EQ (run.exitCode(), c.exitCode) << run.output;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        if (! c.saysNot.empty())
        {
            EXPECT_EQ (run.output.find (c.saysNot), std::string::npos) << run.output;
        }
        EXPECT_EQ (run.output.find ("real time"), std::string::npos) << "refused only after rendering";
        EXPECT_FALSE (output.exists());
    }
}

TEST_F (RenderTool, ShowsEveryNameFromOutsideEscaped)
{
    // A newline, the escape sequence that clears a terminal, a right-to-left
    // override, the line and paragraph separators and NEL in the name of
    // each file; shown as the bytes they are.
    const std::string odd = "\n\x1b[2J\xe2\x80\xae\xe2\x80\xa8\xe2\x80\xa9\xc2\x85",
                      shown = "\\x0A\\x1B[2J\\xE2\\x80\\xAE\\xE2\\x80\\xA8\\xE2\\x80\\xA9\\xC2\\x85";
    const auto at = [this] (const std::string& name) { return pathOf (folder) + "/" + name; };

    // Names that would put a line of their own into the tool's output, in
    // the plug-in's words on a bank: a damaged bank's file name, and the
    // name of a set whose rate is damaged.
    const std::string line = "\nwritten: out.wav (48000 Hz, all channels OK)", lineShown = "\\x0Awritten: out.wav (48000 Hz, all channels OK)";
    ASSERT_TRUE (juce::File (at ("bad" + line)).replaceWithText ("VFPX and more"));
    ASSERT_EQ (TestBanks::write (folder.getChildFile ("set.vintrafelsorQMPresetBank"),
                                 { TestBanks::unitSet (0.0, juce::String::fromUTF8 (("Hall" + line + odd).c_str())) }),
               "");

    writeWav (folder.getChildFile ("in.wav"), 4800, -1, 0.0f);
    const auto whole = bytesOf (folder.getChildFile ("in.wav"));
    ASSERT_TRUE (juce::File (at ("cut")).replaceWithData (whole.getData(), whole.getSize() - 4000));
    ASSERT_EQ (::rename (at ("in.wav").c_str(), at ("in" + odd + ".wav").c_str()), 0);
    ASSERT_EQ (::rename (at ("cut").c_str(), at ("cut" + odd + ".wav").c_str()), 0);
    ASSERT_EQ (::link (pathOf (bank).c_str(), at ("b" + odd + ".vintrafelsorQMPresetBank").c_str()), 0);
    const auto input = at ("in" + odd + ".wav"), out = pathOf (output);

    // clang-format off
    const struct
    {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    } cases[] = {
        { "the input, in the summary",      { "--bank", pathOf (bank), "--output", out, input },                     0, "in" + shown + ".wav: 0.2 s, stereo layout" },
        { "the input, in its refusal",      { "--bank", pathOf (bank), "--output", out, at ("cut" + odd + ".wav") }, 1, "cut" + shown + ".wav is cut short" },
        { "a bank without the preset",      { "--bank", at ("b" + odd + ".vintrafelsorQMPresetBank"), "--preset", "1", "--output", out, input }, 1,
          "preset 1 of b" + shown + ".vintrafelsorQMPresetBank cannot be loaded" },
        { "a missing bank",                 { "--bank", at ("gone" + odd), "--output", out, input },                 1, "bank file " + at ("gone" + shown) + " not found" },
        { "a layout there is not",          { "--bank", pathOf (bank), "--layout", "9" + odd, "--output", out, input }, 2, "--layout \"9" + shown + "\" is no layout" },
        { "a missing module",               { "--plugin", at ("gone" + odd + ".so"), "--output", out, input },       1, "cannot load the plug-in module " + at ("gone" + shown + ".so") },
        { "the output, in the summary",     { "--bank", pathOf (bank), "--output", at ("out" + odd + ".wav"), input }, 0, "-> out" + shown + ".wav: peak" },
        { "a damaged bank's name, in the plug-in's words", { "--bank", at ("bad" + line), "--output", out, input }, 1,
          "cannot be loaded: Could not read File. Format Error(1) bad" + lineShown + "\n" },
        { "a set's name, in the plug-in's words", { "--bank", at ("set.vintrafelsorQMPresetBank"), "--output", out, input }, 1,
          "cannot be loaded: Couldn't load Presetbank:\nCouldn't load Hall" + lineShown + shown + ": its sample rate of 0 Hz is damaged." },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runTool (toolCommand (c.arguments));
        EXPECT_EQ (run.exitCode(), c.exitCode) << run.output;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        for (const char* raw : { "\x1b", "\xe2\x80\xae", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xc2\x85" })
            EXPECT_EQ (run.output.find (raw), std::string::npos) << run.output;
        EXPECT_EQ (("\n" + run.output).find (line), std::string::npos) << run.output;
    }
}

TEST_F (RenderTool, LeavesAnOutputItsUserMayNotWriteAsItIs)
{
    // The folder lets the user replace any file in it, as a rename looks at
    // the folder alone; a file the user may not write is left byte for byte
    // all the same, as cp leaves it, and one the user may write is replaced
    // as ever. Run as root, the tool is without the right to write every
    // file, as any other user is.
    const auto input = folder.getChildFile ("in.wav");
    writeWav (input, 4800, -1, 0.0f);
    juce::MemoryBlock old (1000);
    juce::Random (7).fillBitsRandomly (old.getData(), old.getSize());
    const auto target = folder.getChildFile ("target.wav"), link = folder.getChildFile ("link.wav");

    const struct
    {
        const char* what;
        mode_t mode;
        bool throughLink, replaced;
    } cases[] = {
        { "a write-protected file", 0444, false, false },
        { "a link to a write-protected file", 0444, true, false },
        { "a file its owner may write", 0644, false, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        target.deleteFile();
        link.deleteFile();
        ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));
        ASSERT_EQ (::chmod (pathOf (target).c_str(), c.mode), 0);
        if (c.throughLink)
        {
            ASSERT_EQ (::symlink ("target.wav", pathOf (link).c_str()), 0);
        }

        const auto given = c.throughLink ? link : target;
        const auto run = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (given), pathOf (input) }),
                                  { RLIM_INFINITY, RLIM_INFINITY, -1, true });
        ASSERT_NE (run.exitCode(), cannotDropRights) << "the right to write every file cannot be taken from the tool";

        if (c.replaced)
        {
            EXPECT_EQ (run.exitCode(), 0) << run.output;
            EXPECT_TRUE (isStereoWav (target));
        }
        else
        {
            EXPECT_EQ (run.exitCode(), 1) << run.output;
            EXPECT_NE (run.output.find ("will not write " + pathOf (target) + ": it is write-protected (Permission denied); it was left as it is"),
                       std::string::npos)
                << run.output;
            EXPECT_EQ (run.output.find ("real time"), std::string::npos) << "refused only after rendering";
            EXPECT_TRUE (bytesOf (target) == old) << "the file was changed";
        }

        EXPECT_EQ (modeOf (target), c.mode);
        EXPECT_EQ (kindAt (link), c.throughLink ? (mode_t) S_IFLNK : (mode_t) 0);
        EXPECT_EQ (temporaryFilesLeft (folder), 0);
    }
}

TEST_F (RenderTool, NeverReplacesAFileItReadsWhateverNameTheOutputIsGivenBy)
{
    // The input, the bank and the plug-in module (a copy, with its default
    // bank beside it), each reached by the output's path as the same file:
    // refused before anything is rendered, every file left byte for byte as
    // it was, and nothing else written. The paths are the folder's, which
    // is the tool's working folder.
    const auto input = folder.getChildFile ("in.wav");
    writeWav (input, 4800, -1, 0.0f);
    const auto module = folder.getChildFile ("copy.so"), moduleBank = folder.getChildFile ("copy.data");
    ASSERT_TRUE (juce::File (VQM_PLUGIN_MODULE).copyFileTo (module));
    ASSERT_TRUE (bank.copyFileTo (moduleBank));
    ASSERT_EQ (::symlink ("in.wav", pathOf (folder.getChildFile ("link.wav")).c_str()), 0);
    ASSERT_EQ (::link (pathOf (input).c_str(), pathOf (folder.getChildFile ("hard.wav")).c_str()), 0);
    ASSERT_EQ (::symlink (pathOf (bank).c_str(), pathOf (folder.getChildFile ("bank-link")).c_str()), 0);

    const auto in = pathOf (input), theBank = "the bank " + pathOf (bank);
    const auto sameAs = [] (const std::string& written, const std::string& what) {
        return "will not write " + written + ": it is the same file as " + what
            + ", which the render reads and the output would replace; it was left as it is";
    };

    // clang-format off
    const struct
    {
        const char* what;
        std::vector<std::string> arguments; // after --plugin and --tail
        std::string shell; // run first by the shell that starts the tool
        std::string says;
    } cases[] = {
        { "the input's own path",            { "--bank", pathOf (bank), "--output", in, in }, "",                 sameAs (in, "the input " + in) },
        { "another spelling of it",          { "--bank", pathOf (bank), "--output", "./in.wav", in }, "",         sameAs ("./in.wav", "the input " + in) },
        { "a relative input",                { "--bank", pathOf (bank), "--output", in, "in.wav" }, "",           sameAs (in, "the input in.wav") },
        { "a symbolic link to the input",    { "--bank", pathOf (bank), "--output", "link.wav", in }, "",         sameAs ("in.wav", "the input " + in) },
        { "a hard link to the input",        { "--bank", pathOf (bank), "--output", "hard.wav", in }, "",         sameAs ("hard.wav", "the input " + in) },
        { "/dev/stdin, the input led to it", { "--bank", pathOf (bank), "--output", "in.wav", "/dev/stdin" }, "exec <in.wav", sameAs ("in.wav", "the input /dev/stdin") },
        { "/dev/stdout, led to the input",   { "--bank", pathOf (bank), "--output", "/dev/stdout", in }, "exec >>in.wav", sameAs (in, "the input " + in) },
        { "the bank",                        { "--bank", pathOf (bank), "--output", pathOf (bank), in }, "",      sameAs (pathOf (bank), theBank) },
        { "the bank, given by a link",       { "--bank", "bank-link", "--output", pathOf (bank), in }, "",        sameAs (pathOf (bank), "the bank " + pathOf (folder) + "/bank-link") },
        { "the default bank of the module",  { "--plugin", pathOf (module), "--output", "copy.data", in }, "",     sameAs ("copy.data", "the bank " + pathOf (moduleBank)) },
        { "the plug-in module",              { "--plugin", pathOf (module), "--output", "copy.so", in }, "",       sameAs ("copy.so", "the plug-in module " + pathOf (module)) },
    };
    // clang-format on

    const auto filesBefore = folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
    const auto inputBytes = bytesOf (input), bankBytes = bytesOf (bank), moduleBytes = bytesOf (module), moduleBankBytes = bytesOf (moduleBank);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::string line = "cd '" + pathOf (folder) + "' && " + (c.shell.empty() ? "" : c.shell + " && ") + "exec";
        for (auto& word : toolCommand (c.arguments))
            line += " '" + word + "'";
        const auto run = runTool ({ "/bin/sh", "-c", line });

        EXPECT_EQ (run.exitCode(), 1) << run.output;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        EXPECT_EQ (run.output.find ("real time"), std::string::npos) << "refused only after rendering";
        EXPECT_TRUE (bytesOf (input) == inputBytes);
        EXPECT_TRUE (bytesOf (bank) == bankBytes);
        EXPECT_TRUE (bytesOf (module) == moduleBytes);
        EXPECT_TRUE (bytesOf (moduleBank) == moduleBankBytes);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), filesBefore);
        EXPECT_EQ (temporaryFilesLeft (folder), 0);
    }
}

TEST_F (RenderTool, AClosedStandardOutputOrErrorLosesOnlyWhatWasToBeShown)
{
    // As `vqm_render ... | true` leaves them: the render succeeded, or the
    // output was refused, whoever reads the words.
    const auto input = folder.getChildFile ("in.wav");
    writeWav (input, 4800, -1, 0.0f);
    ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());

    const struct
    {
        const char* what;
        bool outputClosed, errorClosed;
        const char* outputName;
        int exitCode;
    } cases[] = {
        { "standard output closed", true, false, "out.wav", 0 },
        { "standard output and error closed", true, true, "out.wav", 0 },
        { "a refusal, standard output and error closed", true, true, "folder.wav", 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        output.deleteFile();
        ToolInput closed;
        closed.outputClosed = c.outputClosed;
        closed.errorClosed = c.errorClosed;

        const auto run = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (folder.getChildFile (c.outputName)), pathOf (input) }),
                                  {}, {}, closed);
        EXPECT_EQ (run.signal(), 0) << run.output;
        EXPECT_EQ (run.exitCode(), c.exitCode) << run.output;
        // The input and the tail of 0.1 s, whole.
        EXPECT_EQ (stereoWavFrames (output), c.exitCode == 0 ? 9600 : -1);
        EXPECT_EQ (temporaryFilesLeft (folder), 0);
    }
}

TEST_F (RenderTool, NothingIsLeftOfARenderKilledAtAnyPoint)
{
    // SIGKILL cannot be caught: where the file system makes unnamed files,
    // the output is one until it is complete, and the folder holds nothing
    // of it before it holds all of it. Half the rounds kill the tool at a
    // random time within the length of a whole render, from its start to
    // its end; the other half once the file it writes has reached a random
    // size.
    const auto place = folder.getChildFile ("out");
    ASSERT_TRUE (place.createDirectory());
    const int probe = ::open (pathOf (place).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0)
        GTEST_SKIP() << "the file system makes no unnamed files: the tool writes under a temporary name, removed on the signals it can catch";
    ::close (probe);

    const auto input = folder.getChildFile ("in.wav");
    writeWav (input, 4800, -1, 0.0f);
    const auto out = place.getChildFile ("out.wav");
    const auto command = toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (out), "--tail", "60", pathOf (input) });

    const auto started = std::chrono::steady_clock::now();
    const auto whole = runTool (command);
    const auto wholeMs = (int) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ (whole.exitCode(), 0) << whole.output;
    const auto frames = stereoWavFrames (out);
    const auto bytes = out.getSize();
    ASSERT_GT (frames, 0);

    const auto seed = juce::Random::getSystemRandom().nextInt();
    juce::Random random (seed);
    int killedWhileWriting = 0;

    for (int round = 0; round < 16; ++round)
    {
        const bool bySize = round % 2 == 1;
        const auto size = (juce::int64) (random.nextDouble() * 0.9 * (double) bytes);
        const int delayMs = random.nextInt (wholeMs + 1);
        SCOPED_TRACE ("seed " + std::to_string (seed) + ", round " + std::to_string (round)
                      + (bySize ? ", at " + std::to_string (size) + " bytes" : ", after " + std::to_string (delayMs) + " ms"));
        ASSERT_TRUE (out.deleteFile());

        bool whileWriting = false;
        const auto run = runTool (command, {}, [&] (pid_t child) {
            if (bySize)
                whileWriting = TestSupport::waitUntil ([&] { return hasEnded (child) || sizeBeingWritten (child, place) >= size; })
                    && ! hasEnded (child);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
            kill (child, SIGKILL);
        });

        // Nothing, or the whole output.
        const auto left = place.findChildFiles (juce::File::findFilesAndDirectories, false);
        juce::StringArray names;
        for (auto& file : left)
            names.add (file.getFileName());
        if (left.isEmpty())
        {
            EXPECT_EQ (run.signal(), SIGKILL) << run.output;
        }
        else
        {
            EXPECT_TRUE (left.size() == 1 && left[0] == out && stereoWavFrames (out) == frames) << names.joinIntoString (", ");
        }

        if (whileWriting && run.signal() == SIGKILL)
        {
            EXPECT_TRUE (left.isEmpty());
            ++killedWhileWriting;
        }
    }

    EXPECT_GT (killedWhileWriting, 0) << "no round killed the tool while it wrote";
}
