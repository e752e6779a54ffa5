/*
 * Presents the bytes of an open descriptor, from an offset to the file's end, to libsndfile as raw
 * audio through its virtual I/O callbacks. open records the window and opens it; read pulls float
 * frames; length, seek, readBytes and tell answer libsndfile with offsets counted from the
 * window's start, sharing one position.
 */
#include "RenderRawFrames.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

RenderRawFrames::~RenderRawFrames()
{
    if (sound != nullptr)
        sf_close (sound);
}

bool RenderRawFrames::open (int descriptor, juce::int64 from, int subFormatAndEndian, int channels, int rate)
{
    struct stat status
    {};
    // A start past the end is refused; a start exactly at the end gives an empty window.
    if (::fstat (descriptor, &status) != 0 || from < 0 || from > status.st_size)
        return false;

    file = descriptor;
    start = from;
    // The size is taken once here, so bytes appended to the file later lie beyond length.
    size = status.st_size - from;
    position = 0;

    SF_VIRTUAL_IO io{ length, seek, readBytes, nullptr, tell };
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_RAW | subFormatAndEndian;
    sound = sf_open_virtual (&io, SFM_READ, &info, this);
    return sound != nullptr;
}

int RenderRawFrames::read (float* into, int numFrames)
{
    const auto got = sound != nullptr ? sf_readf_float (sound, into, numFrames) : 0;
    // An error and the end of the audio both come back as 0.
    return got > 0 ? (int) got : 0;
}

sf_count_t RenderRawFrames::length (void* self)
{
    return static_cast<RenderRawFrames*> (self)->size;
}

sf_count_t RenderRawFrames::seek (sf_count_t offset, int whence, void* self)
{
    auto& raw = *static_cast<RenderRawFrames*> (self);
    // SEEK_END counts from the window's end: with size 1000 and offset -10 the position becomes
    // 990. A seek past the end is accepted, and reads there give 0 bytes.
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? raw.position
                                                                        : raw.size;
    if (base + offset < 0)
        return -1;
    raw.position = base + offset;
    return raw.position;
}

sf_count_t RenderRawFrames::readBytes (void* into, sf_count_t count, void* self)
{
    auto& raw = *static_cast<RenderRawFrames*> (self);
    sf_count_t done = 0;
    while (done < count)
    {
        // pread reads at start plus position without moving the descriptor's own offset, so the
        // caller's descriptor stays where it was.
        const ssize_t got = ::pread (raw.file, static_cast<char*> (into) + done, (size_t) (count - done), (off_t) (raw.start + raw.position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
        raw.position += got;
    }
    return done;
}

sf_count_t RenderRawFrames::tell (void* self)
{
    return static_cast<RenderRawFrames*> (self)->position;
}
