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

    // Copies the bytes libsndfile looks at to know a format: the first,
    // and those past the ID3 tags (of up to 256 MB each) an MPEG file may
    // start with, which it skips. libsndfile is then shown a file of them:
    // shown a stream that goes on, the reader of a format may walk a
    // header's chunks toward its end without end.
    bool pullWhatTellsTheFormat()
    {
        constexpr juce::int64 firstBytes = 65536;
        juce::int64 tagsEnd = 0;
        pullTo (firstBytes);
        for (int tag = 0; tag < 16 && failure.isEmpty(); ++tag)
        {
            unsigned char header[10];
            if (readFileAt (file, header, sizeof (header), tagsEnd) != (juce::int64) sizeof (header) || std::memcmp (header, "ID3", 3) != 0)
                break;
            const juce::int64 size = (header[6] & 0x7f) << 21 | (header[7] & 0x7f) << 14 | (header[8] & 0x7f) << 7 | (header[9] & 0x7f);
            tagsEnd += 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);
            pullTo (tagsEnd + firstBytes);
        }
        shown = copied;
        return failure.isEmpty();
    }

    // libsndfile reading the bytes pulled so far as a file.
    static sf_count_t length (void* self)
    {
        return static_cast<Copy*> (self)->shown;
    }

    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& copy = *static_cast<Copy*> (self);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? copy.position
                                                                            : copy.shown;
        if (offset < 0 ? base + offset < 0 : base > std::numeric_limits<sf_count_t>::max() - offset)
            return -1;
        copy.position = base + offset;
        return copy.position;
    }

    static sf_count_t read (void* into, sf_count_t count, void* self)
    {
        auto& copy = *static_cast<Copy*> (self);
        const auto done = readFileAt (copy.file, into, std::min<sf_count_t> (count, copy.shown - copy.position), copy.position);
        copy.position += done;
        return done;
    }

    static sf_count_t tell (void* self)
    {
        return static_cast<Copy*> (self)->position;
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

    bool writeAll (size_t size)
    {
        const char* data = buffer.data();
        while (size > 0)
        {
            const ssize_t wrote = ::write (file, data, size);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            data += wrote;
            size -= (size_t) wrote;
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
    sf_count_t position = 0, shown = 0; // libsndfile's place, and the bytes it is shown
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
        // refused before the rest is copied.
        SF_VIRTUAL_IO io{ Copy::length, Copy::seek, Copy::read, nullptr, Copy::tell };
        SF_INFO info{};
        if (stream.pullWhatTellsTheFormat() && stream.copied > 0)
        {
            if (SNDFILE* looked = sf_open_virtual (&io, SFM_READ, &info, &stream))
                sf_close (looked);
            else if (sf_error (nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
                stream.failure = noFormatMessage (name);
        }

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
