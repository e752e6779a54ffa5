#include "RenderInputHeader.h"
#include "RenderFileRead.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <unistd.h>
#include <vector>

namespace
{
using u64 = juce::uint64;

constexpr u64 all32 = 0xffffffff, all64 = ~(u64) 0;

// The sizes sox writes to a stream in place of one it cannot know, for a
// whole number of frames (or blocks) of unit bytes: of WAV's audio, and of
// AIFF's (without the sound data chunk's 8 bytes of offset and block size).
constexpr u64 soxWavSize = 0x7ffff000, soxAiffSize = 0x7f000000;

u64 soxPlaceholder (u64 limit, u64 unit)
{
    const u64 step = std::max<u64> (1, unit);
    return limit / step * step;
}

// a + b, or all64 where that does not fit.
u64 sum (u64 a, u64 b)
{
    return a > all64 - b ? all64 : a + b;
}

// a * b, or all64 where that does not fit.
u64 product (u64 a, u64 b)
{
    return b != 0 && a > all64 / b ? all64 : a * b;
}

// The most chunks looked at after the audio, to see whether chunks or audio
// follow where it is said to end.
constexpr int chunksAfterAudio = 1024;
} // namespace

// The file's bytes at any offset, read a window at a time: a header's chunks
// are looked at one after another, a few bytes of each.
class RenderInputHeader::Bytes
{
public:
    Bytes (int descriptor, juce::int64 length) : file (descriptor), size ((u64) std::max<juce::int64> (0, length)) {}

    u64 length() const noexcept { return size; }

    // The n bytes at offset; false where the file ends before their end.
    bool read (u64 offset, void* into, size_t n)
    {
        if (offset > size || n > size - offset)
            return false;

        auto* out = static_cast<unsigned char*> (into);
        while (n > 0)
        {
            if ((offset < windowStart || offset >= windowStart + window.size()) && ! fill (offset))
                return false;

            const auto from = (size_t) (offset - windowStart);
            const size_t take = std::min (n, window.size() - from);
            std::memcpy (out, window.data() + from, take);
            out += take;
            offset += take;
            n -= take;
        }
        return true;
    }

    bool is (u64 offset, const char* text, size_t n = 4)
    {
        char bytes[16];
        return n <= sizeof (bytes) && read (offset, bytes, n) && std::memcmp (bytes, text, n) == 0;
    }

    // The four bytes at offset where they can be a chunk's id (printable
    // ASCII, the first no blank), else "".
    std::string id (u64 offset)
    {
        char bytes[4];
        if (! read (offset, bytes, 4) || bytes[0] == ' ')
            return {};
        for (const char c : bytes)
            if (c < 0x20 || c > 0x7e)
                return {};
        return { bytes, 4 };
    }

    // The unsigned number of n bytes at offset, in either byte order; 0
    // past the end of the file.
    u64 number (u64 offset, int n, bool bigEndian)
    {
        unsigned char b[8]{};
        if (n > 8 || ! read (offset, b, (size_t) n))
            return 0;
        u64 value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | b[bigEndian ? i : n - 1 - i];
        return value;
    }

    std::string text (u64 offset, u64 n)
    {
        std::string bytes ((size_t) std::min<u64> (n, offset < size ? size - offset : 0), '\0');
        return read (offset, bytes.data(), bytes.size()) ? bytes : std::string();
    }

private:
    bool fill (u64 offset)
    {
        window.resize ((size_t) std::min<u64> (windowBytes, size - offset));
        const auto done = (size_t) readFileAt (file, window.data(), (juce::int64) window.size(), (juce::int64) offset);
        window.resize (done);
        windowStart = offset;
        return done > 0;
    }

    static constexpr u64 windowBytes = 65536;
    int file;
    u64 size;
    std::vector<unsigned char> window;
    u64 windowStart = 0;
};

// What decides whether a 32-bit size of a WAV or AIFF file was left open.
struct RenderInputHeader::OpenSize
{
    u64 written; // the audio chunk's size, as written
    u64 chunkBody; // where the audio chunk's body starts
    u64 placeholder; // the size sox writes in place of one it cannot know
    u64 containerSize; // the RIFF or FORM chunk's (RF64: in 'ds64'), as written
    bool bigEndian;
};

namespace
{
// Whether chunks (an id and a 32-bit size, padded to an even length) lead
// from offset to the end of the file, or to where its container ends: the
// chunks that follow audio that ends there.
bool chunksLeadToAnEnd (RenderInputHeader::Bytes& bytes, u64 offset, u64 containerEnd, bool bigEndian)
{
    for (int chunk = 0; chunk < chunksAfterAudio && ! bytes.id (offset).empty(); ++chunk)
    {
        const u64 end = sum (offset + 8, bytes.number (offset + 4, 4, bigEndian));
        const u64 padded = sum (end, end & 1);
        if (end == bytes.length() || padded == bytes.length() || padded == containerEnd)
            return true;
        if (padded > bytes.length())
            return false;
        offset = padded;
    }
    return false;
}
} // namespace

void RenderInputHeader::decideLeftOpen (Bytes& bytes, const OpenSize& s)
{
    // 0xFFFFFFFF says "not known" by itself; 0, or a size as large as sox's
    // placeholder, may well be meant: it is taken as left open only where
    // the container's size is unfinished too.
    const u64 audioEnd = s.chunkBody + s.written;
    const u64 containerEnd = sum (s.containerSize, 8);
    const bool unknown = s.written == all32;
    const bool maybeUnknown = s.written == s.placeholder || (s.written == 0 && bytes.length() > s.chunkBody);
    const bool unfinished = s.containerSize == all32 || containerEnd <= s.chunkBody
        || ((containerEnd == audioEnd || containerEnd == audioEnd + (audioEnd & 1)) && containerEnd != bytes.length());

    if (! unknown && ! (maybeUnknown && unfinished))
        return;
    if (audioEnd < bytes.length() && chunksLeadToAnEnd (bytes, audioEnd, containerEnd, s.bigEndian))
        return;

    leftOpen = true;
    announcedAudio.reset();
    announcedEnd.reset();
}

RenderInputHeader::RenderInputHeader (int descriptor, juce::int64 length, int type) : fileBytes (length)
{
    Bytes bytes (descriptor, length);

    switch (type)
    {
        case 0:
            readRiff (bytes);
            if (! isTold() && ! pastLibsndfilesHeader)
                readW64 (bytes);
            if (! isTold() && ! pastLibsndfilesHeader)
                readIff (bytes);
            break;
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64: readRiff (bytes); break;
        case SF_FORMAT_W64: readW64 (bytes); break;
        case SF_FORMAT_AIFF:
        case SF_FORMAT_SVX: readIff (bytes); break;
        case SF_FORMAT_CAF: readCaf (bytes); break;
        case SF_FORMAT_AU: readAu (bytes); break;
        case SF_FORMAT_AVR: readAvr (bytes); break;
        case SF_FORMAT_MAT4: readMat4 (bytes); break;
        case SF_FORMAT_WVE: readWve (bytes); break;
        default: break;
    }

    if (isTold())
        pastLibsndfilesHeader = audioStart > libsndfileHeaderBytes;
}

void RenderInputHeader::walkChunks (Bytes& b, bool big, const std::function<u64 (const std::string&, u64, u64)>& chunk)
{
    for (u64 at = 12; at + 8 <= b.length();)
    {
        const auto id = b.id (at);
        if (id.empty())
            break;

        const u64 body = at + 8, skip = chunk (id, b.number (at + 4, 4, big), body);
        if (! isTold() && body > (u64) libsndfileHeaderBytes)
            pastLibsndfilesHeader = true;
        if (skip > b.length() - body)
            break;
        at = body + skip + (skip & 1);
    }
}

void RenderInputHeader::readRiff (Bytes& b)
{
    const bool big = b.is (0, "RIFX"), rf64 = b.is (0, "RF64");
    if (! (b.is (0, "RIFF") || big || rf64) || ! b.is (8, "WAVE"))
        return;

    const u64 riffSize = b.number (4, 4, big);
    u64 riff64 = all64, data64 = all64, written = 0, dataSize = 0;

    // Every chunk, to the last: libsndfile takes the last 'data' chunk, and
    // the first 'fmt ' chunk.
    walkChunks (b, big, [&] (const std::string& id, u64 size, u64 body) {
        if (id == "ds64" && rf64 && size >= 16)
        {
            riff64 = b.number (body, 8, false);
            data64 = b.number (body + 8, 8, false);
        }
        else if (id == "fmt ")
            readWavFormat (b.text (body, std::min<u64> (size, 4096)));
        else if (id == "data")
        {
            audioStart = (juce::int64) body;
            written = size;
            dataSize = rf64 && size == all32 ? data64 : size;
            return dataSize;
        }
        return size;
    });

    if (! isTold())
        return;

    const auto dataStart = (u64) audioStart;
    if (rf64)
    {
        // The sizes in 'ds64'; all ones: not known. A writer that could not
        // seek back leaves them 0, as it leaves those of WAV.
        if (data64 != all64 || written != all32)
            announcedAudio = dataSize;
        if (riff64 < all64 - 8)
            announcedEnd = riff64 + 8;
        if (data64 == 0 && written == all32)
            decideLeftOpen (b, { 0, dataStart, all64, riff64, false });
        return;
    }

    announcedAudio = written;
    sizeAsWritten = written;
    bigEndian = big;
    if (riffSize != all32)
        announcedEnd = riffSize + 8;

    // The size sox writes is a whole number of blocks (of frames, for PCM).
    decideLeftOpen (b, { written, dataStart, soxPlaceholder (soxWavSize, getWavFormatNumber (12)), riffSize, big });
}

void RenderInputHeader::readW64 (Bytes& b)
{
    // Chunks are named by GUIDs: the four letters, then the same twelve
    // bytes for all but 'riff'; their 64-bit sizes count their own 24
    // bytes, and each starts on a multiple of 8.
    static const char riff[] = "riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00";
    static const char tail[] = "\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a";
    if (! b.is (0, riff, 16) || ! b.is (24, "wave", 4) || ! b.is (28, tail, 12))
        return;

    for (u64 at = 40; at + 24 <= b.length();)
    {
        const u64 size = b.number (at + 16, 8, false);

        // A size counts the chunk's own 24 bytes: one of fewer is damaged,
        // as the first data chunk of a stream libsndfile writes is, which
        // repeats its header before the audio and after it.
        if (size < 24)
        {
            const auto name = b.id (at);
            damage = "its " + (name.empty() ? std::string() : "'" + name + "' ") + "chunk at byte " + std::to_string (at) + " gives a size of "
                + std::to_string (size) + " bytes, less than its own header of 24 bytes";
            return;
        }

        if (b.is (at, "fmt ", 4) && b.is (at + 4, tail, 12))
            readWavFormat (b.text (at + 24, std::min<u64> (size - 24, 4096)));

        if (b.is (at, "data", 4) && b.is (at + 4, tail, 12))
        {
            // Sizes of all ones, or the largest a signed 64-bit number
            // holds, stand for "not known".
            const auto known = [] (u64 bytes) { return bytes != all64 && bytes != all64 / 2; };
            audioStart = (juce::int64) at + 24;
            if (known (size))
                announcedAudio = size - 24;
            const u64 riffSize = b.number (16, 8, false);
            if (riffSize >= 40 && known (riffSize))
                announcedEnd = riffSize;
            return;
        }

        if (at + 24 > (u64) libsndfileHeaderBytes)
            pastLibsndfilesHeader = true;
        if (size > b.length() - at)
            return;
        at = sum (at + size, (8 - size % 8) % 8);
    }
}

void RenderInputHeader::readIff (Bytes& b)
{
    const bool aiff = b.is (8, "AIFF") || b.is (8, "AIFC");
    if (! b.is (0, "FORM") || ! (aiff || b.is (8, "8SVX") || b.is (8, "16SV")))
        return;

    const u64 formSize = b.number (4, 4, true);
    u64 frameBytes = 0, written = 0, chunkBody = 0;
    std::optional<u64> frames; // COMM's, where its frames are of frameBytes
    bigEndian = true;

    walkChunks (b, true, [&] (const std::string& id, u64 size, u64 body) {
        if (aiff && id == "COMM")
        {
            // Channels, frames, bits of a sample, the rate in 10 bytes, and
            // in AIFF-C the encoding: 'sowt' is little-endian.
            frameBytes = b.number (body, 2, true) * ((b.number (body + 6, 2, true) + 7) / 8);
            bigEndian = ! (size >= 22 && b.is (body + 18, "sowt"));

            // Frames of that size: AIFF's, and those of AIFF-C's encodings
            // that store every sample in its bits (not a-law, IMA, ...).
            const bool plain = b.is (8, "AIFF") || size < 22 || b.is (body + 18, "NONE") || b.is (body + 18, "sowt")
                || b.is (body + 18, "twos") || b.is (body + 18, "fl32") || b.is (body + 18, "FL32") || b.is (body + 18, "fl64")
                || b.is (body + 18, "FL64");
            if (size >= 18 && plain)
                frames = b.number (body + 2, 4, true);
        }
        else if (aiff && id == "SSND")
        {
            // The audio starts after the offset and block size, and offset
            // bytes more.
            const u64 offset = b.number (body, 4, true);
            chunkBody = body;
            written = size;
            audioStart = (juce::int64) sum (body + 8, offset);
            announcedAudio = size >= sum (8, offset) ? size - 8 - offset : 0;
            sizeAsWritten = *announcedAudio;
        }
        else if (! aiff && id == "BODY")
        {
            chunkBody = body;
            written = size;
            audioStart = (juce::int64) body;
            announcedAudio = size;
        }
        return size;
    });

    if (! isTold())
        return;

    if (formSize != all32)
        announcedEnd = formSize + 8;
    if (! aiff)
        return;
    decideLeftOpen (b, { written, chunkBody, soxPlaceholder (soxAiffSize, frameBytes) + 8, formSize, true });

    // The frames COMM counts and those SSND holds are two claims of one
    // length: readers take the one or the other.
    if (frames.has_value() && frameBytes > 0 && ! leftOpen && announcedAudio.has_value() && *frames != *announcedAudio / frameBytes)
        damage = "its 'COMM' chunk counts " + std::to_string (*frames) + " frames and its 'SSND' chunk holds "
            + std::to_string (*announcedAudio / frameBytes) + ", which readers take each their own way";
}

void RenderInputHeader::readCaf (Bytes& b)
{
    if (! b.is (0, "caff"))
        return;

    // Chunks of a type and a signed 64-bit size; the audio chunk starts with
    // an edit count, and a size of -1 says it goes on to the end.
    for (u64 at = 8; at + 12 <= b.length();)
    {
        const u64 size = b.number (at + 4, 8, true), body = at + 12;
        if (b.is (at, "data"))
        {
            audioStart = (juce::int64) body + 4;
            if (size != all64)
                announcedAudio = size >= 4 ? size - 4 : 0;
            return;
        }
        if (size > b.length() - body)
            return;
        at = body + size;
    }
}

void RenderInputHeader::readAu (Bytes& b)
{
    const bool big = b.is (0, ".snd");
    if (! big && ! b.is (0, "dns."))
        return;

    // Where the audio starts and its size; 0xFFFFFFFF: not known.
    const u64 offset = b.number (4, 4, big), size = b.number (8, 4, big);
    audioStart = (juce::int64) offset;
    if (size != all32)
    {
        announcedAudio = size;
        announcedEnd = offset + size;
    }
}

void RenderInputHeader::readAvr (Bytes& b)
{
    if (! b.is (0, "2BIT"))
        return;

    // A header of 128 bytes: stereo or not, bits of a sample, frames.
    const u64 channels = b.number (12, 2, true) != 0 ? 2 : 1, bits = b.number (14, 2, true), frames = b.number (26, 4, true);
    audioStart = 128;
    announcedAudio = product (frames, channels * ((bits + 7) / 8));
}

void RenderInputHeader::readMat4 (Bytes& b)
{
    // Two matrices, the rate and the audio, each a header of five 32-bit
    // numbers (its type, rows, columns, whether imaginary, the length of its
    // name), its name and its values; the type's last-but-one digit gives
    // their size, its thousands the byte order.
    const bool big = b.number (0, 4, false) > 9999;
    u64 at = 0;

    for (int matrix = 0; matrix < 2; ++matrix)
    {
        const u64 type = b.number (at, 4, big), rows = b.number (at + 4, 4, big), columns = b.number (at + 8, 4, big);
        const u64 imaginary = b.number (at + 12, 4, big), nameBytes = b.number (at + 16, 4, big);
        static const u64 valueBytes[] = { 8, 4, 4, 2, 2, 1 };
        const u64 precision = type / 10 % 10;
        if (at + 20 > b.length() || type / 1000 != (big ? 1u : 0u) || type % 1000 >= 100 || type % 10 != 0 || precision > 5)
            return;

        const u64 values = product (product (rows, columns), imaginary != 0 ? 2 : 1);
        const u64 start = sum (at + 20, nameBytes), bytes = product (values, valueBytes[precision]);
        if (matrix == 1)
        {
            audioStart = (juce::int64) std::min<u64> (start, (u64) std::numeric_limits<juce::int64>::max());
            announcedAudio = bytes;
            return;
        }
        at = sum (start, bytes);
    }
}

void RenderInputHeader::readWve (Bytes& b)
{
    // A header of 32 bytes, the audio's size at 18.
    if (! b.is (0, "ALawSoundFile**", 15))
        return;
    audioStart = 32;
    announcedAudio = b.number (18, 4, true);
}

void RenderInputHeader::readWavFormat (const std::string& body)
{
    formatsDisagree = formatsDisagree || (formatRead && body != wavFormat);
    if (! formatRead)
        wavFormat = body;
    formatRead = true;
}

int RenderInputHeader::wavFormatNumber (const std::string& body, size_t at, bool big)
{
    if (at + 2 > body.size())
        return 0;
    const auto byte = [&body] (size_t i) { return (int) (unsigned char) body[i]; };
    return big ? byte (at) << 8 | byte (at + 1) : byte (at + 1) << 8 | byte (at);
}

std::optional<RenderInputHeader::Shortfall> RenderInputHeader::shortfall() const
{
    if (! isTold() || ! announcedAudio.has_value())
        return {};

    const u64 held = (u64) fileBytes > (u64) audioStart ? (u64) fileBytes - (u64) audioStart : 0;
    if (*announcedAudio <= held)
        return {};
    return Shortfall{ *announcedAudio, held };
}

juce::uint64 RenderInputHeader::bytesPastEnd() const
{
    if (! isTold() || ! announcedAudio.has_value() || ! announcedEnd.has_value())
        return 0;

    const u64 end = std::max (sum ((u64) audioStart, *announcedAudio), *announcedEnd);
    return (u64) fileBytes > end ? (u64) fileBytes - end : 0;
}
