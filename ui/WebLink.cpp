#include "WebLink.h"

#if JUCE_LINUX || JUCE_BSD
 #include <algorithm>
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <pthread.h>
 #include <string>
 #include <sys/resource.h>
 #include <sys/stat.h>
 #include <sys/syscall.h>
 #include <sys/wait.h>
 #include <unistd.h>
 #include <utility>

namespace
{
// The programs tried in turn, those that JUCE's own launch tries.
const char* const openers[] = { "xdg-open", "/etc/alternatives/x-www-browser", "firefox", "mozilla",
                                "google-chrome", "chromium-browser", "opera", "konqueror" };

bool isExecutableFile (const juce::String& path)
{
    struct stat s;
    return stat (path.toRawUTF8(), &s) == 0 && S_ISREG (s.st_mode) && access (path.toRawUTF8(), X_OK) == 0;
}

// The path of the first opener found, and the name it is started under (as a
// shell would: the name as written above); an empty path when none is found.
std::pair<juce::String, juce::String> findOpener()
{
    auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"),
                                                  ":", "");
    folders.removeEmptyStrings();

    for (const juce::String name : openers)
    {
        if (name.containsChar ('/'))
        {
            if (isExecutableFile (name))
                return { name, name };
            continue;
        }
        for (const auto& folder : folders)
            if (isExecutableFile (folder + "/" + name))
                return { folder + "/" + name, name };
    }
    return {};
}

// A fork for a process that runs only async-signal-safe code until it execs
// or exits.
pid_t forkForExec()
{
 #if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return _Fork();
 #else
    return fork();
 #endif
}

// The highest descriptor number that may be open, plus one, as far as the
// limits tell: a descriptor is numbered below the soft limit when it is opened,
// and the soft limit is raised no further than the hard one. Read before the
// fork; it bounds the closing of descriptors one by one where the kernel
// cannot close a range.
int descriptorBound()
{
    constexpr rlim_t ceiling = 1 << 20;
    struct rlimit limit;
    if (getrlimit (RLIMIT_NOFILE, &limit) != 0)
        return (int) ceiling;
    return (int) std::min (std::max (limit.rlim_cur, limit.rlim_max), ceiling);
}

// In the opener's process, before its exec: every signal back to its default
// action, standard input, output and error on /dev/null (so that the opener
// holds nothing of the host's, such as a pipe another program reads to its
// end) and every other descriptor closed; then no signal blocked. Only
// async-signal-safe calls.
void startClean (const sigset_t& noSignals, int bound)
{
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction (signal, &byDefault, nullptr); // fails harmlessly for those that cannot be changed

    const int nothing = open ("/dev/null", O_RDWR);
    if (nothing >= 0)
        for (int standard = 0; standard <= 2; ++standard)
            if (nothing != standard)
                dup2 (nothing, standard);

 #if defined(SYS_close_range)
    const bool closed = syscall (SYS_close_range, 3u, ~0u, 0u) == 0;
 #else
    const bool closed = false;
 #endif
    if (! closed) // a kernel older than close_range
        for (int descriptor = 3; descriptor < bound; ++descriptor)
            close (descriptor);

    sigprocmask (SIG_SETMASK, &noSignals, nullptr);
}
} // namespace
#endif

bool WebLink::openAddress (const juce::String& address)
{
#if JUCE_LINUX || JUCE_BSD
    const auto [program, name] = findOpener();
    if (program.isEmpty())
        return false;

    // Everything the children use is made here: the host has other threads,
    // so between fork and exec only async-signal-safe calls are made.
    const std::string path = program.toStdString(), argument0 = name.toStdString(), argument1 = address.toStdString();
    char* const argv[] = { const_cast<char*> (argument0.c_str()), const_cast<char*> (argument1.c_str()), nullptr };
    const int bound = descriptorBound();
    sigset_t allSignals, noSignals, saved;
    sigfillset (&allSignals);
    sigemptyset (&noSignals);

    // No handler of the host may run in the children: every signal stays
    // blocked there until the opener has set them all back to their defaults.
    pthread_sigmask (SIG_SETMASK, &allSignals, &saved);
    const pid_t child = fork();
    if (child == 0)
    {
        // The child starts the opener in a session of its own and exits at
        // once; the opener, left without a parent, is adopted and reaped by
        // init.
        setsid();
        const pid_t opener = forkForExec();
        if (opener == 0)
        {
            startClean (noSignals, bound);
            execve (path.c_str(), argv, environ);
            _exit (127);
        }
        _exit (opener > 0 ? 0 : 1);
    }
    pthread_sigmask (SIG_SETMASK, &saved, nullptr);
    if (child < 0)
        return false;

    // The child is reaped here. When the host ignores SIGCHLD or reaps its
    // children itself, the child is gone already and its outcome unknown.
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid (child, &status, 0)) < 0 && errno == EINTR)
    {
    }
    return reaped != child || (WIFEXITED (status) && WEXITSTATUS (status) == 0);
#else
    return juce::URL (address).launchInDefaultBrowser();
#endif
}

void WebLink::clicked()
{
    if (getURL().isWellFormed())
        openAddress (getURL().toString (true));
}
