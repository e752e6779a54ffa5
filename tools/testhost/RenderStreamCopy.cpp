#include "RenderStreamCopy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The folder the copy is made in: $TMPDIR when set, else /tmp.
juce::String temporaryFolder()
{
    const char* given = std::getenv ("TMPDIR");
    return given != nullptr && *given != 0 ? juce::String::fromUTF8 (given) : juce::String ("/tmp");
}

juce::String reason (int error)
{
    return juce::String::fromUTF8 (std::strerror (error));
}

// An unnamed file in the folder, or -1 with errno set.
int unnamedFile (const std::string& folder)
{
    const int file = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file >= 0)
        return file;

    // Not every file system makes unnamed files (nor every kernel): a named
    // one, removed before anything is written to it.
    std::string pattern = folder + "/vqm-render-input-XXXXXX";
    const int named = ::mkostemp (pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink (pattern.c_str());
    return named;
}

bool writeAll (int to, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t wrote = ::write (to, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= (size_t) wrote;
    }
    return true;
}
}

juce::Result RenderStreamCopy::copy (int from, const juce::String& name, int& copy, juce::int64& bytes)
{
    copy = -1;
    bytes = 0;
    const auto in = temporaryFolder();
    const int file = unnamedFile (in.toStdString());
    if (file < 0)
        return juce::Result::fail ("cannot read " + name + ": no temporary file to copy it into can be made in " + in + ": " + reason (errno));

    std::vector<char> buffer ((size_t) 1 << 16);
    for (;;)
    {
        const ssize_t got = ::read (from, buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0 || ! writeAll (file, buffer.data(), (size_t) got))
        {
            const auto message = got < 0 ? "cannot read " + name + ": " + reason (errno)
                                         : "cannot copy " + name + " into a temporary file in " + in + ": " + reason (errno);
            ::close (file);
            return juce::Result::fail (message);
        }
        bytes += got;
    }

    if (::lseek (file, 0, SEEK_SET) != 0)
    {
        const auto message = "cannot read back the copy of " + name + " in " + in + ": " + reason (errno);
        ::close (file);
        return juce::Result::fail (message);
    }

    copy = file;
    return juce::Result::ok();
}
