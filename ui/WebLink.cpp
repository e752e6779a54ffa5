#include "WebLink.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <string>
 #include <sys/stat.h>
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

    const pid_t child = fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        // The child starts the opener in a session of its own and exits at
        // once; the opener, left without a parent, is adopted and reaped by
        // init.
        setsid();
        const pid_t opener = forkForExec();
        if (opener == 0)
        {
            execve (path.c_str(), argv, environ);
            _exit (127);
        }
        _exit (opener > 0 ? 0 : 1);
    }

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
