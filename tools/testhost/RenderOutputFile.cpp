#include "RenderOutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String systemError (int error)
{
    return juce::String (std::strerror (error));
}

juce::String kindOf (mode_t mode)
{
    if (S_ISDIR (mode))
        return "a directory";
    if (S_ISFIFO (mode))
        return "a FIFO";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}

// The folder part of a path, with its last '/'; "" for a bare name.
std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string() : path.substr (0, slash + 1);
}
}

// Writes straight to a file descriptor (no buffer of its own), so the first
// failing write is known and never lost in a buffer flushed by a destructor.
class RenderOutputFile::DescriptorStream : public juce::OutputStream
{
public:
    DescriptorStream (int fd, int& firstError) : descriptor (fd), error (firstError) {}

    void flush() override {}

    bool setPosition (juce::int64 newPosition) override
    {
        if (error != 0)
            return false;
        if (::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
        {
            error = errno;
            return false;
        }
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t numBytes) override
    {
        auto bytes = static_cast<const char*> (data);

        while (numBytes > 0 && error == 0)
        {
            const ssize_t done = ::write (descriptor, bytes, numBytes);

            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
            {
                error = done < 0 ? errno : EIO;
                break;
            }

            bytes += done;
            numBytes -= (size_t) done;
            position += done;
        }

        return error == 0;
    }

private:
    int descriptor;
    int& error;
    juce::int64 position = 0;
};

RenderOutputFile::~RenderOutputFile()
{
    removeTemporary();
}

void RenderOutputFile::removeTemporary()
{
    if (! temporary.empty())
        ::unlink (temporary.c_str());
    temporary.clear();
}

juce::Result RenderOutputFile::prepare (const juce::String& path)
{
    const std::string given = path.toStdString();
    if (given.empty())
        return juce::Result::fail ("no output file given");

    // Each link is followed as the system would: a relative one from the
    // folder the link is in.
    std::string current = given;

    for (int links = 0;; ++links)
    {
        struct stat st;

        if (::lstat (current.c_str(), &st) != 0)
        {
            if (errno == ENOENT)
                break; // a new file
            return juce::Result::fail ("cannot write " + juce::String (current) + ": " + systemError (errno));
        }

        if (! S_ISLNK (st.st_mode))
            break;

        if (links == maxLinks)
            return juce::Result::fail ("cannot write " + path + ": more than " + juce::String (maxLinks) + " symbolic links lead from it");

        std::string linked ((size_t) st.st_size + 1, '\0');
        const ssize_t length = ::readlink (current.c_str(), linked.data(), linked.size());
        if (length < 0 || (size_t) length >= linked.size())
            return juce::Result::fail ("cannot follow the link " + juce::String (current) + (length < 0 ? ": " + systemError (errno) : juce::String (": it changed")));

        linked.resize ((size_t) length);
        current = (! linked.empty() && linked[0] == '/') ? linked : folderOf (current) + linked;
    }

    target = current;
    const auto checked = checkTarget();
    if (checked.failed())
        return checked;

    const std::string folder = folderOf (target);
    struct stat st;
    if (::stat (folder.empty() ? "." : folder.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode))
        return juce::Result::fail ("cannot write " + juce::String (target) + ": its folder does not exist");
    if (::access (folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
        return juce::Result::fail ("cannot write " + juce::String (target) + ": its folder is not writable (" + systemError (errno) + ")");

    return juce::Result::ok();
}

juce::Result RenderOutputFile::checkTarget() const
{
    struct stat st;

    if (::lstat (target.c_str(), &st) != 0)
        return errno == ENOENT ? juce::Result::ok() : juce::Result::fail ("cannot write " + juce::String (target) + ": " + systemError (errno));

    if (! S_ISREG (st.st_mode))
        return juce::Result::fail ("will not write " + juce::String (target) + ": it is " + kindOf (st.st_mode) + ", not a regular file");

    return juce::Result::ok();
}

juce::Result RenderOutputFile::write (const juce::AudioBuffer<float>& audio, int numSamples, double rate)
{
    jassert (! target.empty() && audio.getNumChannels() == 2);
    const juce::String name (target);

    removeTemporary();
    std::string pattern = folderOf (target) + ".vqm-render-XXXXXX";
    const int fd = ::mkstemp (pattern.data());
    if (fd < 0)
        return juce::Result::fail ("cannot write " + name + ": " + systemError (errno));
    temporary = pattern;

    // The new file gets the mode of the one it replaces, or what a newly
    // created file gets.
    struct stat st;
    mode_t mode;
    if (::stat (target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else
    {
        const mode_t mask = ::umask (0);
        ::umask (mask);
        mode = 0666 & ~mask;
    }
    ::fchmod (fd, mode);

    int error = 0;
    {
        auto stream = std::make_unique<DescriptorStream> (fd, error);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 32, {}, 0));

        if (writer == nullptr)
        {
            ::close (fd);
            removeTemporary();
            return juce::Result::fail ("cannot write " + name + " at " + juce::String (rate) + " Hz");
        }

        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (audio, 0, numSamples) && error == 0)
            error = EIO;
        // The header is completed when the writer goes.
    }

    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;

    if (error != 0)
    {
        removeTemporary();
        return juce::Result::fail ("writing " + name + " failed: " + systemError (error) + "; it was left as it was");
    }

    // What stands at the target may have changed while rendering.
    const auto checked = checkTarget();
    if (checked.failed())
    {
        removeTemporary();
        return checked;
    }

    if (::rename (temporary.c_str(), target.c_str()) != 0)
    {
        const int renameError = errno;
        removeTemporary();
        return juce::Result::fail ("cannot write " + name + ": " + systemError (renameError));
    }

    temporary.clear();
    return juce::Result::ok();
}
