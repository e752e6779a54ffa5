// End to end with too little memory, for real: a bank of 2.6 MB whose preset
// needs about 4 GB at 48 kHz (four impulses sharing one attachment of 661500
// samples, set at 1000 Hz) is played by the processor in a child process whose
// address space is limited to 2.5 GB. The child ends normally and says why the
// preset does not sound. (Not built with the sanitizers, whose shadow memory
// alone exceeds such a limit.)
#include "../../rnlib/bank/BankTestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace
{
struct ChildRun
{
    int status = -1; // as waitpid reports it
    std::string output; // standard output and error together
    long peakKilobytes = 0; // largest resident set of the children so far
};

// Runs the program with one argument in a child process limited to
// addressBytes of address space.
ChildRun runLimited (const char* program, const std::string& argument, rlim_t addressBytes)
{
    ChildRun run;
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return run;

    const pid_t child = fork();
    if (child == 0)
    {
        // Only calls that are safe between fork and exec.
        const rlimit limit{ addressBytes, addressBytes };
        setrlimit (RLIMIT_AS, &limit);
        dup2 (pipeEnds[1], STDOUT_FILENO);
        dup2 (pipeEnds[1], STDERR_FILENO);
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        execl (program, program, argument.c_str(), (char*) nullptr);
        _exit (127);
    }

    close (pipeEnds[1]);
    char buffer[4096];
    for (ssize_t got; (got = read (pipeEnds[0], buffer, sizeof (buffer))) != 0;)
        if (got > 0)
            run.output.append (buffer, (size_t) got);
        else if (errno != EINTR)
            break;
    close (pipeEnds[0]);

    if (child > 0)
        waitpid (child, &run.status, 0);

    rusage usage{};
    getrusage (RUSAGE_CHILDREN, &usage);
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}
} // namespace

TEST (LowMemoryEndToEnd, APresetBeyondTheAddressSpaceEndsInAMessage)
{
    banktest::RawBank raw;
    // clang-format off
    raw.header = banktest::deflate ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ImpulseBank name=\"Huge\">"
                                    "<ImpulseSet samplingRate=\"1000\" name=\"661.5 s\">"
                                    "<Impulse src=\"L\" dest=\"L\" attachment=\"0\"/>"
                                    "<Impulse src=\"L\" dest=\"R\" attachment=\"0\"/>"
                                    "<Impulse src=\"R\" dest=\"L\" attachment=\"0\"/>"
                                    "<Impulse src=\"R\" dest=\"R\" attachment=\"0\"/>"
                                    "</ImpulseSet></ImpulseBank>");
    // clang-format on
    std::vector<float> attachment (661500, 0.0f);
    attachment[0] = 0.5f;
    attachment[attachment.size() - 1] = 0.25f;
    raw.attachments = { attachment };
    const banktest::TempBankFile bank (raw.bytes());

    const auto run = runLimited (VQM_LOW_MEMORY_RUN, bank.get().getFullPathName().toStdString(), (rlim_t) 5 << 29);
    std::printf ("peak resident set of the child: %ld MB\n", run.peakKilobytes / 1024);

    ASSERT_TRUE (WIFEXITED (run.status)) << "ended by signal " << (WIFSIGNALED (run.status) ? WTERMSIG (run.status) : 0)
                                         << "\n"
                                         << run.output;
    EXPECT_EQ (WEXITSTATUS (run.status), 0) << run.output;
    EXPECT_NE (run.output.find ("E:Error -21: out of memory"), std::string::npos) << run.output;
    EXPECT_NE (run.output.find ("play: failed: Error -21: out of memory\n"), std::string::npos) << run.output;
}
