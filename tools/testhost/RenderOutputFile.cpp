#include "RenderOutputFile.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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

// What stands at path is no file the tool can write: it writes the whole
// file beside its place and then puts it there.
juce::Result notRegular (const std::string& path, const juce::String& kind)
{
    return juce::Result::fail ("will not write " + juce::String (path) + ": it is " + kind
                               + ", not a regular file; the output is written whole and then takes its place, so it must be a "
                                 "regular file that can be replaced (a pipe, socket, terminal or device cannot)");
}

// The path through which the system names what a descriptor of this
// process has open: an unnamed file is given a name through it.
std::string descriptorPath (int descriptor)
{
    return "/proc/self/fd/" + std::to_string (descriptor);
}

// An unnamed file in the folder, -1 where none can be made: a file system or
// kernel without O_TMPFILE, or no /proc through which to name it once it is
// complete.
int openUnnamed (const std::string& folder)
{
#ifdef O_TMPFILE
    const int descriptor = ::open (folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return -1;

    struct stat st;
    if (::stat (descriptorPath (descriptor).c_str(), &st) == 0)
        return descriptor;

    ::close (descriptor);
#else
    juce::ignoreUnused (folder);
#endif
    return -1;
}

// The folder part of a path, with its last '/'; "" for a bare name.
std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string() : path.substr (0, slash + 1);
}

// The temporary file being written, for the signal handler: a path in a
// fixed buffer and a flag, which is all a handler may safely read. The
// handler may run on any thread (the plug-in's own included), so the flag
// is an atomic that never takes a lock: set with release once the path is
// written, read with acquire before the path is.
static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler needs a flag that takes no lock");
char temporaryForSignals[4096];
std::atomic<bool> hasTemporaryForSignals{ false };

void removeTemporaryAndEnd (int signalNumber)
{
    if (hasTemporaryForSignals.load (std::memory_order_acquire))
        ::unlink (temporaryForSignals);

    // Ended by the signal itself, as the caller expects of it.
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

bool registerForSignals (const std::string& path)
{
    hasTemporaryForSignals.store (false, std::memory_order_release);
    if (path.size() >= sizeof (temporaryForSignals))
        return false;
    std::memcpy (temporaryForSignals, path.c_str(), path.size() + 1);
    hasTemporaryForSignals.store (true, std::memory_order_release);
    return true;
}

void unregisterForSignals()
{
    hasTemporaryForSignals.store (false, std::memory_order_release);
}

// A name for a temporary file no other process makes: the process's id, a
// count of the names it made and random letters (for another machine's
// process of the same id on a shared folder).
std::string temporaryName()
{
    static std::atomic<unsigned> made{ 0 };
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = ".vqm-render-" + std::to_string (::getpid()) + "-" + std::to_string (made++) + "-";
    auto& random = juce::Random::getSystemRandom();
    for (int i = 0; i < 8; ++i)
        name += letters[random.nextInt ((int) sizeof (letters) - 1)];
    return name;
}

// The process's file mode creation mask, read without changing it (umask()
// can only be read by setting it, for every thread at once); the system
// shows it in /proc since Linux 4.7.
mode_t readUmask()
{
    std::ifstream status ("/proc/self/status");
    std::string word;

    while (status >> word)
    {
        if (word == "Umask:")
        {
            unsigned mask = 0;
            if (status >> std::oct >> mask)
                return (mode_t) (mask & 0777);
            break;
        }
    }

    const mode_t mask = ::umask (0);
    ::umask (mask);
    return mask;
}

// Writes all the bytes at the descriptor's offset, or at offset when it is
// not negative (leaving the descriptor's own where it is); 0, or the error
// of the first write that failed: straight to the descriptor, with no
// buffer of its own, so no failure is left for a later flush to meet.
int writeAll (int descriptor, const std::uint8_t* bytes, size_t numBytes, off_t offset = -1)
{
    while (numBytes > 0)
    {
        const ssize_t done = offset < 0 ? ::write (descriptor, bytes, numBytes) : ::pwrite (descriptor, bytes, numBytes, offset);

        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return done < 0 ? errno : EIO;

        bytes += done;
        numBytes -= (size_t) done;
        if (offset >= 0)
            offset += done;
    }

    return 0;
}

// Little-endian fields laid one after another into a header.
class HeaderFields
{
public:
    explicit HeaderFields (std::uint8_t* into) : at (into) {}

    void id (const char* name)
    {
        std::memcpy (at, name, 4);
        at += 4;
    }

    void bytes (std::uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            *at++ = (std::uint8_t) (value >> (8 * i));
    }

    void u16 (std::uint32_t value) { bytes (value, 2); }
    void u32 (std::uint32_t value) { bytes (value, 4); }
    void u64 (std::uint64_t value) { bytes (value, 8); }
    void zeros (size_t count)
    {
        std::memset (at, 0, count);
        at += count;
    }

    const std::uint8_t* end() const { return at; }

private:
    std::uint8_t* at;
};
}

RenderOutputFile::~RenderOutputFile()
{
    abandon();
}

void RenderOutputFile::removeTemporaryOnSignals()
{
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction current
        {};
        if (::sigaction (signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;

        struct sigaction action
        {};
        action.sa_handler = removeTemporaryAndEnd;
        sigemptyset (&action.sa_mask);
        ::sigaction (signalNumber, &action, nullptr);
    }
}

std::array<std::uint8_t, RenderOutputFile::headerSize> RenderOutputFile::header (double rate, std::uint64_t frames)
{
    constexpr std::uint32_t channels = 2, bytesPerFrame = channels * sizeof (float);
    constexpr std::uint32_t sizeInDs64 = 0xffffffff; // what RF64 gives in place of a size 'ds64' holds
    const std::uint64_t dataBytes = frames * bytesPerFrame, riffBytes = headerSize - 8 + dataBytes;
    const bool rf64 = headerSize + dataBytes > 0xffffffff;
    const auto samplesPerSecond = (std::uint32_t) std::lround (rate);

    std::array<std::uint8_t, headerSize> bytes{};
    HeaderFields fields (bytes.data());

    fields.id (rf64 ? "RF64" : "RIFF");
    fields.u32 (rf64 ? sizeInDs64 : (std::uint32_t) riffBytes);
    fields.id ("WAVE");

    fields.id (rf64 ? "ds64" : "JUNK");
    fields.u32 (28);
    if (rf64)
    {
        fields.u64 (riffBytes);
        fields.u64 (dataBytes);
        fields.u64 (frames);
        fields.u32 (0); // no table of other chunks' sizes
    }
    else
    {
        fields.zeros (28);
    }

    fields.id ("fmt ");
    fields.u32 (18);
    fields.u16 (3); // WAVE_FORMAT_IEEE_FLOAT
    fields.u16 (channels);
    fields.u32 (samplesPerSecond);
    fields.u32 (samplesPerSecond * bytesPerFrame);
    fields.u16 (bytesPerFrame);
    fields.u16 (32);
    fields.u16 (0); // no extension follows

    // libsndfile reads a 'fact' chunk in RF64 as one it does not know, and
    // says so: there 'ds64' holds the frame count alone.
    fields.id (rf64 ? "JUNK" : "fact");
    fields.u32 (4);
    fields.u32 (rf64 ? 0 : (std::uint32_t) frames);

    fields.id ("data");
    fields.u32 (rf64 ? sizeInDs64 : (std::uint32_t) dataBytes);

    jassert (fields.end() == bytes.data() + headerSize);
    return bytes;
}

void RenderOutputFile::closeTemporary()
{
    begun = false;
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    unnamed = false;
}

void RenderOutputFile::removeTemporary()
{
    unregisterForSignals();
    if (! temporary.empty())
        ::unlink (temporary.c_str());
    temporary.clear();
}

void RenderOutputFile::abandon()
{
    closeTemporary();
    removeTemporary();
}

juce::Result RenderOutputFile::failed (int error)
{
    abandon();
    return juce::Result::fail ("writing " + juce::String (target) + " failed: " + systemError (error) + "; it was left as it was");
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
            if (errno != ENOENT)
                return juce::Result::fail ("cannot write " + juce::String (current) + ": " + systemError (errno));

            // A new file; unless the links lead to something that has no
            // name to follow, as /dev/stdout does to a pipe or socket
            // (/proc/self/fd/1 reads as "pipe:[N]") or to a deleted file.
            if (links > 0 && ::stat (given.c_str(), &st) == 0)
            {
                if (S_ISFIFO (st.st_mode))
                    return notRegular (given, "a pipe");
                if (! S_ISREG (st.st_mode))
                    return notRegular (given, kindOf (st.st_mode));
                return juce::Result::fail ("will not write " + path + ": it leads to a file that has no name in a folder");
            }
            break;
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
    newFileMode = 0666 & ~readUmask();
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
        return notRegular (target, kindOf (st.st_mode));

    // Replaced, a file the render reads would be lost, whichever of its
    // names the output was given by.
    for (const auto& read : filesRead)
        if (st.st_dev == read.device && st.st_ino == read.inode)
            return juce::Result::fail ("will not write " + juce::String (target) + ": it is the same file as " + read.what
                                       + ", which the render reads and the output would replace; it was left as it is");

    // The folder may let this user replace a file the user may not write
    // (a rename looks at the folder alone): such a file is left as it is,
    // as cp and sox leave it. The system answers for the effective user,
    // as it would to an open for writing.
    if (::faccessat (AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return juce::Result::fail ("will not write " + juce::String (target) + ": it is write-protected (" + systemError (errno)
                                   + "); it was left as it is");

    return juce::Result::ok();
}

juce::Result RenderOutputFile::neverReplace (const juce::String& path, const juce::String& what)
{
    jassert (! target.empty());
    struct stat st;
    if (::stat (path.toRawUTF8(), &st) != 0)
        return juce::Result::ok();

    filesRead.push_back ({ st.st_dev, st.st_ino, what });
    return checkTarget();
}

int RenderOutputFile::nameTemporary (const std::function<int (const char*)>& create)
{
    // A name some other file has already is replaced by another.
    const std::string folder = folderOf (target);

    for (int tries = 0;; ++tries)
    {
        temporary = folder + temporaryName();
        if (! registerForSignals (temporary))
        {
            temporary.clear();
            return ENAMETOOLONG;
        }

        const int error = create (temporary.c_str());
        if (error == 0)
            return 0;

        unregisterForSignals();
        temporary.clear();
        if (error != EEXIST || tries == 100)
            return error;
    }
}

int RenderOutputFile::linkUnnamed (bool& atTarget)
{
    const auto from = descriptorPath (descriptor);
    const auto link = [&from] (const char* name) {
        return ::linkat (AT_FDCWD, from.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    };

    // Where no file has the target's name, the file takes it at once, and
    // nothing is left between; a link never replaces a name, so one that
    // appeared meanwhile is replaced by a rename from a temporary name, as
    // a file that was there is.
    struct stat st;
    atTarget = false;
    if (::lstat (target.c_str(), &st) != 0 && errno == ENOENT)
    {
        const int error = link (target.c_str());
        atTarget = error == 0;
        if (error != EEXIST)
            return error;
    }

    return nameTemporary (link);
}

juce::Result RenderOutputFile::begin (double rate)
{
    jassert (! target.empty());
    abandon();
    writeError = 0;

    // An unnamed file where the file system makes one; else a named one,
    // whose name is handed to the signal handler before the file exists, so
    // that no signal finds a file it does not know of.
    descriptor = openUnnamed (folderOf (target));
    unnamed = descriptor >= 0;

    if (! unnamed)
    {
        const int openError = nameTemporary ([this] (const char* name) {
            descriptor = ::open (name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            return descriptor < 0 ? errno : 0;
        });

        if (openError != 0)
            return juce::Result::fail ("cannot write " + juce::String (target) + ": " + systemError (openError));
    }

    // The new file gets the permissions of the one it replaces (not its
    // set-user-ID, set-group-ID or sticky bits), or those a newly created
    // file gets.
    struct stat st;
    const mode_t mode = ::stat (target.c_str(), &st) == 0 ? (st.st_mode & 0777) : newFileMode;
    if (::fchmod (descriptor, mode) != 0)
        return failed (errno);

    // The header of a file of no frames yet, completed once all are written.
    sampleRate = rate;
    frames = 0;
    const auto first = header (rate, 0);
    writeError = writeAll (descriptor, first.data(), first.size());
    begun = writeError == 0;
    return writeError == 0 ? juce::Result::ok() : failed (writeError);
}

juce::Result RenderOutputFile::write (const juce::AudioBuffer<float>& audio, int numSamples)
{
    jassert (begun && audio.getNumChannels() == 2);

    // Interleaved little-endian floats, bit for bit as rendered.
    interleaved.resize ((size_t) numSamples * 2 * sizeof (float));
    auto* out = interleaved.data();
    const float* const channels[2] = { audio.getReadPointer (0), audio.getReadPointer (1) };
    for (int i = 0; i < numSamples; ++i)
        for (const float* channel : channels)
        {
            std::uint32_t bits;
            std::memcpy (&bits, channel + i, sizeof (bits));
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (out, &bits, sizeof (bits));
            out += sizeof (bits);
        }

    writeError = writeAll (descriptor, interleaved.data(), interleaved.size());
    if (writeError != 0)
        return failed (writeError);

    frames += (std::uint64_t) numSamples;
    return juce::Result::ok();
}

juce::Result RenderOutputFile::finish()
{
    jassert (begun);

    const auto complete = header (sampleRate, frames);
    writeError = writeAll (descriptor, complete.data(), complete.size(), 0);
    if (writeError == 0 && ::fsync (descriptor) != 0)
        writeError = errno;

    if (writeError != 0)
        return failed (writeError);

    // What stands at the target may have changed while rendering.
    const auto checked = checkTarget();
    if (checked.failed())
    {
        abandon();
        return checked;
    }

    // Nothing past the file's taking its place may fail but the folder's
    // sync, which says the file was written: the folder's name is made
    // before.
    const std::string folder = folderOf (target);
    const char* const folderPath = folder.empty() ? "." : folder.c_str();

    // An unnamed file gets its name now, while it is still open.
    bool atTarget = false;
    if (unnamed)
    {
        const int linkError = linkUnnamed (atTarget);
        if (linkError != 0)
        {
            abandon();
            return juce::Result::fail ("cannot write " + juce::String (target) + ": " + systemError (linkError));
        }
    }

    if (::close (descriptor) != 0)
        writeError = errno;
    descriptor = -1;
    unnamed = false;

    if (writeError != 0)
    {
        // Only a file that had no name before was linked to the target.
        if (atTarget)
            ::unlink (target.c_str());
        return failed (writeError);
    }

    if (! atTarget && ::rename (temporary.c_str(), target.c_str()) != 0)
    {
        const int renameError = errno;
        abandon();
        return juce::Result::fail ("cannot write " + juce::String (target) + ": " + systemError (renameError));
    }

    unregisterForSignals();
    temporary.clear();

    // The new name lasts through a crash only once the folder is synced (a
    // file system that cannot sync a folder says EINVAL).
    const int folderDescriptor = ::open (folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int syncError = folderDescriptor < 0 ? errno : 0;
    if (folderDescriptor >= 0)
    {
        if (::fsync (folderDescriptor) != 0 && errno != EINVAL)
            syncError = errno;
        ::close (folderDescriptor);
    }

    if (syncError != 0)
        return juce::Result::fail (juce::String (target) + " was written, but its folder could not be synced: " + systemError (syncError)
                                   + "; a crash of the system may still lose it");

    return juce::Result::ok();
}
