#include "RenderStreamCopy.h"
#include "RenderFileRead.h"

#include <sndfile.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/statvfs.h>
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

juce::String megabytes (juce::int64 bytes)
{
    return juce::String ((double) bytes / 1.0e6, 1) + " MB";
}

// The stream as it is copied: pulled from its descriptor into the file as
// far as it is asked for, within the reserve of the file's file system.
class Copy
{
public:
    Copy (int stream, int into, const juce::String& streamName, const juce::String& folderName)
        : from (stream), file (into), name (streamName), folder (folderName), buffer ((size_t) 1 << 16),
          showProgress (isatty (STDERR_FILENO) != 0), started (std::chrono::steady_clock::now())
    {
    }

    ~Copy()
    {
        if (progressShown)
            std::fputc ('\n', stderr);
    }

    juce::int64 copied = 0;
    bool ended = false;
    juce::String failure;

    // Copies until the file holds at least upTo bytes or the stream ended;
    // false when it failed (failure says why).
    bool pullTo (juce::int64 upTo)
    {
        while (failure.isEmpty() && ! ended && copied < upTo)
        {
            const ssize_t got = ::read (from, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                failure = "cannot read " + name + ": " + reason (errno);
                break;
            }
            if (got == 0)
            {
                ended = true;
                break;
            }
            if (! roomFor ((size_t) got))
                break;
            if (! writeAll ((size_t) got))
            {
                failure = "cannot copy " + name + " into a temporary file in " + folder + ": " + reason (errno);
                break;
            }
            copied += got;
            progress();
        }
        return failure.isEmpty();
    }

    // Copies the bytes libsndfile reads of a file of the stream to know its
    // format: the first 64 KB, and the 64 KB past the ID3v2 tags MPEG audio
    // may start with. libsndfile walks those tags one after another as long
    // as each begins "ID3" and a version of 2 to 4, each 10 bytes of header
    // and the size it gives in four bytes of seven bits (the high bits
    // left out); it does not count a footer's 10 bytes, at which its walk
    // then ends. Tags that together go on past maxTagBytes are not copied:
    // a stream may be endless.
    bool pullWhatTellsTheFormat()
    {
        constexpr juce::int64 firstBytes = 65536;
        juce::int64 tagsEnd = 0;
        pullTo (firstBytes);
        for (unsigned char header[10]; failure.isEmpty();)
        {
            if (readFileAt (file, header, sizeof (header), tagsEnd) != (juce::int64) sizeof (header) || std::memcmp (header, "ID3", 3) != 0
                || header[3] < 2 || header[3] > 4)
                break;
            tagsEnd += 10 + ((header[6] & 0x7f) << 21 | (header[7] & 0x7f) << 14 | (header[8] & 0x7f) << 7 | (header[9] & 0x7f));
            if (tagsEnd > RenderStreamCopy::maxTagBytes)
                failure = "cannot read " + name + " as audio: its ID3 tags go on past " + juce::String (RenderStreamCopy::maxTagBytes / 1000000)
                    + " MB, further than a stream is looked at for its audio; it can be given as a file";
            else
                pullTo (tagsEnd + firstBytes);
        }
        return failure.isEmpty();
    }

    // Whether libsndfile finds no format it reads in a file of the bytes
    // copied so far, read as the whole stream is once it is copied.
    bool holdsNoFormat() const
    {
        // libsndfile reads a descriptor from where it stands, and some
        // versions close one whose file they refuse: it is given a
        // descriptor of its own, at the file's start.
        const int look = ::fcntl (file, F_DUPFD_CLOEXEC, 0);
        if (look < 0 || ::lseek (look, 0, SEEK_SET) != 0)
        {
            if (look >= 0)
                ::close (look);
            return false;
        }
        SF_INFO info{};
        SNDFILE* sound = sf_open_fd (look, SFM_READ, &info, SF_FALSE);
        const bool none = sound == nullptr && sf_error (nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
        if (sound != nullptr)
            sf_close (sound);
        if (::fcntl (look, F_GETFD) != -1)
            ::close (look);
        return none;
    }

private:
    // Whether the file system keeps its reserve with bytes more written;
    // where it does not, failure says so.
    bool roomFor (size_t bytes)
    {
        struct statvfs system
        {};
        if (::fstatvfs (file, &system) != 0 || system.f_blocks == 0)
            return true; // not known: the disk's own limit holds

        const auto total = (juce::uint64) system.f_blocks * system.f_frsize, free = (juce::uint64) system.f_bavail * system.f_frsize;
        if (free >= bytes + total / 100 * RenderStreamCopy::reservePercent)
            return true;

        failure = "cannot copy " + name + " into a temporary file in " + folder + ": it would leave less than "
            + juce::String (RenderStreamCopy::reservePercent) + " % of that file system free, after " + megabytes (copied) + " ("
            + juce::String (copied) + " bytes) of it were copied; TMPDIR can name a folder with more room";
        return false;
    }

    // Writes the buffer's first size bytes at the end of the copy, wherever
    // a look at it left the descriptor.
    bool writeAll (size_t size)
    {
        for (size_t done = 0; done < size;)
        {
            const ssize_t wrote = ::pwrite (file, buffer.data() + done, size - done, (off_t) (copied + (juce::int64) done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            done += (size_t) wrote;
        }
        return true;
    }

    // On a terminal, once the copy took longer than a moment, how much came
    // so far, a few times a second.
    void progress()
    {
        if (! showProgress)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - started < std::chrono::milliseconds (500) || now - lastShown < std::chrono::milliseconds (200))
            return;
        lastShown = now;
        progressShown = true;
        std::fprintf (stderr, "\rcopying %s: %s so far", name.toRawUTF8(), megabytes (copied).toRawUTF8());
        std::fflush (stderr);
    }

    int from, file;
    juce::String name, folder;
    std::vector<char> buffer;
    bool showProgress, progressShown = false;
    std::chrono::steady_clock::time_point started, lastShown;
};
} // namespace

juce::String RenderStreamCopy::noFormatMessage (const juce::String& name)
{
    return "cannot read " + name + " as audio: it is of no format libsndfile reads";
}

juce::Result RenderStreamCopy::copy (int from, const juce::String& name, int& copy, juce::int64& bytes)
{
    copy = -1;
    bytes = 0;
    const auto in = temporaryFolder();
    const int file = unnamedFile (in.toStdString());
    if (file < 0)
        return juce::Result::fail ("cannot read " + name + ": no temporary file to copy it into can be made in " + in + ": " + reason (errno));

    const auto fail = [file] (const juce::String& message) {
        ::close (file);
        return juce::Result::fail (message);
    };

    juce::String failure;
    {
        Copy stream (from, file, name, in);

        // What libsndfile does not know as audio by its first bytes is
        // refused before the rest is copied. It is shown a file of them, as
        // it reads the whole copy: shown a stream that goes on, the reader
        // of a format may walk a header's chunks toward its end without end;
        // and through its virtual I/O, it seeks past a second ID3 tag as if
        // the first were not there.
        if (stream.pullWhatTellsTheFormat() && stream.copied > 0 && stream.holdsNoFormat())
            stream.failure = noFormatMessage (name);

        stream.pullTo (std::numeric_limits<juce::int64>::max());
        failure = stream.failure;
        bytes = stream.copied;
    }

    if (failure.isNotEmpty())
        return fail (failure);

    if (::lseek (file, 0, SEEK_SET) != 0)
        return fail ("cannot read back the copy of " + name + " in " + in + ": " + reason (errno));

    copy = file;
    return juce::Result::ok();
}
