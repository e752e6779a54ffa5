/*
 * Hands libsndfile audio that sits past the size a file's header gives, through virtual I/O
 * callbacks over a file descriptor. openFrames exposes the bytes from an offset to the file's end
 * as raw audio. openWavBlocks cuts a range into windows, each opened behind a RIFF/WAVE header
 * built from the file's own fmt chunk, and read moves to the next window when one runs out. The
 * callbacks share position, header, start and size: stream positions below the header's length
 * come from header, the rest from the file at start.
 */
#include "RenderAudioPastSize.h"
#include "RenderFileRead.h"
#include "RenderInputHeader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
void appendLittleEndian (std::string& to, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        to += (char) ((value >> (8 * i)) & 0xff);
}

juce::int64 fileLength (int descriptor)
{
    struct stat status
    {};
    return ::fstat (descriptor, &status) == 0 ? (juce::int64) status.st_size : -1;
}
} // namespace

RenderAudioPastSize::~RenderAudioPastSize()
{
    close();
}

void RenderAudioPastSize::close()
{
    if (sound != nullptr)
        sf_close (sound);
    sound = nullptr;
}

bool RenderAudioPastSize::openFrames (int descriptor, juce::int64 from, int subFormatAndEndian, int channels, int rate, int frameBytes)
{
    end = fileLength (descriptor);
    if (end < 0 || from < 0 || from > end || frameBytes <= 0)
        return false;

    file = descriptor;
    header.clear();
    // windowLimit 0 marks raw audio, so read never opens another window.
    windowLimit = 0;
    start = from;
    size = end - from;
    next = end;
    position = 0;
    // A trailing partial frame is not counted.
    frames = size / frameBytes;

    info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_RAW | subFormatAndEndian;
    SF_VIRTUAL_IO io{ length, seek, readBytes, nullptr, tell };
    sound = sf_open_virtual (&io, SFM_READ, &info, this);
    return sound != nullptr;
}

bool RenderAudioPastSize::openWavBlocks (int descriptor, juce::int64 from, juce::int64 until, const std::string& wavFormat,
                                         juce::int64 windowBytes)
{
    // A failed fstat gives -1, which the check below refuses.
    end = juce::jmin (until, fileLength (descriptor));
    const juce::int64 blockAlign = RenderInputHeader::wavFormatNumber (wavFormat, 12, false),
                      perBlock = RenderInputHeader::wavFormatNumber (wavFormat, 18, false);
    if (end < 0 || from < 0 || from > end || blockAlign == 0 || perBlock == 0 || wavFormat.size() > 4096)
        return false;

    file = descriptor;
    format = wavFormat;
    // Windows hold whole blocks and an even byte count, as RIFF chunks are word aligned:
    // blockAlign 3 gives a unit of 6.
    const auto unit = blockAlign % 2 == 0 ? blockAlign : 2 * blockAlign;
    // With unit 6 and windowBytes 100 under maxWindowBytes, the limit is 96, and it is never less
    // than one unit.
    windowLimit = juce::jmax (unit, juce::jmin (windowBytes, maxWindowBytes) / unit * unit);
    next = from;

    // Whole windows, then the last, its odd size taken one byte longer.
    const juce::int64 bytes = end - from, whole = bytes / windowLimit, last = bytes % windowLimit;
    // For example, blockAlign 4, perBlock 1, window 8 and 21 bytes: two whole windows give 4
    // frames, and the 5-byte rest, taken as 6, rounds up to 2 more.
    frames = whole * (windowLimit / blockAlign) * perBlock + (last + (last & 1) + blockAlign - 1) / blockAlign * perBlock;
    return openWindow();
}

bool RenderAudioPastSize::openWindow()
{
    close();
    // Set before sf_open_virtual, since the callbacks read them while it opens.
    start = next;
    size = juce::jmin (windowLimit, end - next);
    next += size;
    position = 0;
    if (size <= 0)
        return false;

    // RIFF, WAVE, the file's own 'fmt ' chunk, then the window as 'data'.
    const auto fmtBytes = (juce::uint32) format.size();
    header = "RIFF";
    // Counts WAVE, the fmt chunk with its pad byte, and the data chunk header with the window.
    appendLittleEndian (header, (juce::uint32) (4 + 8 + fmtBytes + (fmtBytes & 1) + 8 + size));
    header += "WAVEfmt ";
    appendLittleEndian (header, fmtBytes);
    header += format;
    if ((fmtBytes & 1) != 0)
        header += '\0';
    header += "data";
    appendLittleEndian (header, (juce::uint32) size);

    // Zeroed because libsndfile reads format, channels and rate from the header here.
    info = {};
    SF_VIRTUAL_IO io{ length, seek, readBytes, nullptr, tell };
    sound = sf_open_virtual (&io, SFM_READ, &info, this);
    return sound != nullptr;
}

int RenderAudioPastSize::read (float* into, int numFrames)
{
    int done = 0;
    while (done < numFrames && sound != nullptr)
    {
        const auto got = sf_readf_float (sound, into + (size_t) done * (size_t) info.channels, numFrames - done);
        done += got > 0 ? (int) got : 0;
        // After a short read, raw audio stops; windows go on with the next one until numFrames are
        // read or the range ends.
        if (done < numFrames && (windowLimit == 0 || ! openWindow()))
            break;
    }
    return done;
}

sf_count_t RenderAudioPastSize::length (void* self)
{
    auto& past = *static_cast<RenderAudioPastSize*> (self);
    return (sf_count_t) past.header.size() + past.size;
}

sf_count_t RenderAudioPastSize::seek (sf_count_t offset, int whence, void* self)
{
    auto& past = *static_cast<RenderAudioPastSize*> (self);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? past.position
                                                                        : length (self);
    if (base + offset < 0)
        return -1;
    past.position = base + offset;
    return past.position;
}

sf_count_t RenderAudioPastSize::readBytes (void* into, sf_count_t count, void* self)
{
    auto& past = *static_cast<RenderAudioPastSize*> (self);
    auto* out = static_cast<char*> (into);
    sf_count_t done = 0;
    const auto headerBytes = (sf_count_t) past.header.size();

    // In raw audio the header is empty and this is skipped.
    if (past.position < headerBytes)
    {
        done = juce::jmin<sf_count_t> (count, headerBytes - past.position);
        std::memcpy (out, past.header.data() + past.position, (size_t) done);
        past.position += done;
    }

    const auto got = readFileAt (past.file, out + done, juce::jmin<sf_count_t> (count - done, length (self) - past.position),
                                 past.start + past.position - headerBytes);
    done += got;
    past.position += got;
    return done;
}

sf_count_t RenderAudioPastSize::tell (void* self)
{
    return static_cast<RenderAudioPastSize*> (self)->position;
}
