// Runs a program (the render tool) in a child process as a user would: its
// arguments as bytes (a path need not be UTF-8), limits set on the child
// alone, its output read from a pipe as it comes (a file would be held to
// the child's file size limit too), and what it used, from wait4: CPU time,
// which other programs on the machine do not lengthen, and its peak
// resident memory.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ToolLimits
{
    rlim_t addressBytes = RLIM_INFINITY; // RLIMIT_AS
    rlim_t fileBytes = RLIM_INFINITY; // RLIMIT_FSIZE
    int umask = -1; // the child's umask; -1 leaves it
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
    is called with the child's id before it is waited for. */
inline ToolRun runTool (const std::vector<std::string>& command, const ToolLimits& limits = {},
                        const std::function<void (pid_t)>& whileRunning = {})
{
    ToolRun run;
    int pipeEnds[2];
    if (command.empty() || pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return run;

    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back (const_cast<char*> (word.c_str()));
    argv.push_back (nullptr);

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
        dup2 (pipeEnds[1], STDOUT_FILENO);
        dup2 (pipeEnds[1], STDERR_FILENO);
        execv (argv[0], argv.data());
        _exit (127);
    }

    close (pipeEnds[1]);
    std::thread reader ([&run, from = pipeEnds[0]] {
        char buffer[4096];
        for (ssize_t got; (got = read (from, buffer, sizeof (buffer))) != 0;)
            if (got > 0)
                run.output.append (buffer, (size_t) got);
            else if (errno != EINTR)
                break;
    });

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

    reader.join();
    close (pipeEnds[0]);
    return run;
}
