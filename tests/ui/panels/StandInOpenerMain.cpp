// vqm_standin_opener ARGUMENTS...: stands in for the program that opens an
// address in the web browser. It appends one line to the file that
// VQM_OPENER_LOG names, telling what it was started with:
//
//   COUNT ARGUMENTS | DESCRIPTOR=TARGET ... | blocked SIGNAL ... | ignored SIGNAL ...
//
// the number of its arguments and the arguments; each descriptor open as it
// starts and what it is open on; the signals blocked and those ignored as it
// starts, by number. When VQM_OPENER_GATE names a FIFO, it first waits until
// a byte comes through it, or for VQM_OPENER_GIVE_UP seconds at most, and the
// line ends in " | released" or " | gave up".
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The open descriptors, each with what it is open on; read through a
// descriptor of its own, which is left out.
std::string descriptors()
{
    DIR* const folder = opendir ("/proc/self/fd");
    if (folder == nullptr)
        return "(no /proc/self/fd)";
    std::vector<int> open;
    while (const dirent* entry = readdir (folder))
        if (entry->d_name[0] != '.' && std::atoi (entry->d_name) != dirfd (folder))
            open.push_back (std::atoi (entry->d_name));
    closedir (folder);
    std::sort (open.begin(), open.end());

    std::string text;
    for (const int descriptor : open)
    {
        const std::string link = "/proc/self/fd/" + std::to_string (descriptor);
        char target[256] = {};
        const auto length = readlink (link.c_str(), target, sizeof (target) - 1);
        text += (text.empty() ? "" : " ") + std::to_string (descriptor) + "="
            + (length > 0 ? std::string (target, (size_t) length) : "?");
    }
    return text;
}

std::string blockedAndIgnored()
{
    sigset_t blocked;
    sigprocmask (SIG_BLOCK, nullptr, &blocked);
    std::string blockedText = "blocked", ignoredText = "ignored";
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
    {
        if (sigismember (&blocked, signal) == 1)
            blockedText += " " + std::to_string (signal);
        struct sigaction action = {};
        if (sigaction (signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignoredText += " " + std::to_string (signal);
    }
    return blockedText + " | " + ignoredText;
}

// Waits for a byte through the FIFO: true when one came, false when none came
// within the given time.
bool released (const char* gate, int giveUpSeconds)
{
    const int end = open (gate, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (end < 0)
        return false;
    pollfd waiting = { end, POLLIN, 0 };
    char byte = 0;
    const bool came = poll (&waiting, 1, giveUpSeconds * 1000) == 1 && read (end, &byte, 1) == 1;
    close (end);
    return came;
}
} // namespace

int main (int argc, char** argv)
{
    // What it was started with is read before it opens anything itself.
    std::string line = std::to_string (argc - 1);
    for (int i = 1; i < argc; ++i)
        line += std::string (" ") + argv[i];
    line += " | " + descriptors() + " | " + blockedAndIgnored();

    if (const char* gate = std::getenv ("VQM_OPENER_GATE"))
    {
        const char* giveUp = std::getenv ("VQM_OPENER_GIVE_UP");
        line += released (gate, giveUp != nullptr ? std::atoi (giveUp) : 60) ? " | released" : " | gave up";
    }

    const char* log = std::getenv ("VQM_OPENER_LOG");
    if (log == nullptr)
        return 2;
    const int file = open (log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    line += "\n";
    const bool written = file >= 0 && write (file, line.data(), line.size()) == (ssize_t) line.size();
    return written && close (file) == 0 ? 0 : 1;
}
