// Runs a program (the render tool) in a child process as a user would: its
// arguments as bytes (a path need not be UTF-8), limits and environment set
// on the child alone, its input written to it through a pipe when given, its
// output read from a pipe as it comes (a file would be held to
// the child's file size limit too) unless it is to find its output closed,
// and what it used, from wait4: CPU time, which other programs on the
// machine do not lengthen, and its peak resident memory.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ToolLimits
{
    rlim_t addressBytes = RLIM_INFINITY; // RLIMIT_AS
    rlim_t fileBytes = RLIM_INFINITY; // RLIMIT_FSIZE
    int umask = -1; // the child's umask; -1 leaves it
    // The child may write only what the files' modes let it: run as root, it
    // is without the right to write every file (CAP_DAC_OVERRIDE), as any
    // other user is. A child that cannot be started so ends with
    // cannotDropRights.
    bool writesByMode = false;
};

constexpr int cannotDropRights = 125;

// What the child gets besides its arguments.
struct ToolInput
{
    std::vector<std::string> environment; // "NAME=value", before the test's own
    const std::string* piped = nullptr; // when given, its standard input: these bytes through a pipe
    // Its standard output, and also its standard error, a pipe whose
    // reading end is closed, as `program | true` leaves them.
    bool outputClosed = false, errorClosed = false;
};

struct ToolRun
{
    int status = -1; // as wait4 reports it
    std::string output; // standard output and error together
    double cpuSeconds = 0; // user and system time
    long peakKilobytes = 0; // largest resident set

    bool exited() const { return status >= 0 && WIFEXITED (status); }
    int exitCode() const { return exited() ? WEXITSTATUS (status) : -1; }
    int signal() const { return status >= 0 && WIFSIGNALED (status) ? WTERMSIG (status) : 0; }
};

/** Runs command[0] with the arguments that follow; whileRunning, when given,
    is called with the child's id before it is waited for. The child starts
    as from a shell: the signals a user sends end it unless it says
    otherwise, whatever this process ignores or blocks. */
inline ToolRun runTool (const std::vector<std::string>& command, const ToolLimits& limits = {},
                        const std::function<void (pid_t)>& whileRunning = {}, const ToolInput& input = {})
{
    ToolRun run;
    int pipeEnds[2], inputEnds[2] = { -1, -1 }, closedEnds[2] = { -1, -1 };
    if (command.empty() || pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return run;
    if ((input.piped != nullptr && pipe2 (inputEnds, O_CLOEXEC) != 0)
        || ((input.outputClosed || input.errorClosed) && pipe2 (closedEnds, O_CLOEXEC) != 0))
    {
        for (const int end : { pipeEnds[0], pipeEnds[1], inputEnds[0], inputEnds[1] })
            if (end >= 0)
                close (end);
        return run;
    }
    if (closedEnds[0] >= 0)
        close (closedEnds[0]); // nobody reads it

    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back (const_cast<char*> (word.c_str()));
    argv.push_back (nullptr);

    // The added variables first: the first of a name is the one read.
    std::vector<char*> envp;
    for (auto& e : input.environment)
        envp.push_back (const_cast<char*> (e.c_str()));
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back (*e);
    envp.push_back (nullptr);

    const pid_t child = fork();
    if (child == 0)
    {
        // Only calls that are safe between fork and exec.
        if (limits.addressBytes != RLIM_INFINITY)
        {
            const rlimit limit{ limits.addressBytes, limits.addressBytes };
            setrlimit (RLIMIT_AS, &limit);
        }
        if (limits.fileBytes != RLIM_INFINITY)
        {
            const rlimit limit{ limits.fileBytes, limits.fileBytes };
            setrlimit (RLIMIT_FSIZE, &limit);
        }
        if (limits.umask >= 0)
            umask ((mode_t) limits.umask);
        // Out of the bounding set, the right is not given back by exec.
        if (limits.writesByMode && geteuid() == 0 && prctl (PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0)
            _exit (cannotDropRights);
        for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE })
            signal (signalNumber, SIG_DFL);
        sigset_t none;
        sigemptyset (&none);
        sigprocmask (SIG_SETMASK, &none, nullptr);
        if (input.piped != nullptr)
            dup2 (inputEnds[0], STDIN_FILENO);
        dup2 (input.outputClosed ? closedEnds[1] : pipeEnds[1], STDOUT_FILENO);
        dup2 (input.errorClosed ? closedEnds[1] : pipeEnds[1], STDERR_FILENO);
        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    close (pipeEnds[1]);
    if (closedEnds[1] >= 0)
        close (closedEnds[1]);
    std::thread reader ([&run, from = pipeEnds[0]] {
        char buffer[4096];
        for (ssize_t got; (got = read (from, buffer, sizeof (buffer))) != 0;)
            if (got > 0)
                run.output.append (buffer, (size_t) got);
            else if (errno != EINTR)
                break;
    });

    // The input is written as the child reads it; a child that stops
    // reading ends the writing (the pipe's signal is blocked here, so the
    // write fails instead).
    std::thread writer;
    if (input.piped != nullptr)
    {
        close (inputEnds[0]);
        writer = std::thread ([bytes = input.piped, to = inputEnds[1]] {
            sigset_t pipeSignal;
            sigemptyset (&pipeSignal);
            sigaddset (&pipeSignal, SIGPIPE);
            pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);
            for (size_t done = 0; done < bytes->size();)
            {
                const ssize_t wrote = write (to, bytes->data() + done, bytes->size() - done);
                if (wrote > 0)
                    done += (size_t) wrote;
                else if (errno != EINTR)
                    break;
            }
            close (to);
        });
    }

    if (child > 0)
    {
        if (whileRunning)
            whileRunning (child);

        rusage usage{};
        while (wait4 (child, &run.status, 0, &usage) < 0 && errno == EINTR)
        {
        }
        run.cpuSeconds = (double) usage.ru_utime.tv_sec + 1.0e-6 * (double) usage.ru_utime.tv_usec
            + (double) usage.ru_stime.tv_sec + 1.0e-6 * (double) usage.ru_stime.tv_usec;
        run.peakKilobytes = usage.ru_maxrss;
    }

    if (writer.joinable())
        writer.join();
    reader.join();
    close (pipeEnds[0]);
    return run;
}
