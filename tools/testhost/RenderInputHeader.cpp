#include "RenderInputHeader.h"
#include "RenderText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

namespace
{
// The sizes sox writes to a stream in place of one it cannot know, for a
// whole number of frames (or blocks) of unit bytes: in WAV's data chunk, and
// in AIFF's sound data (without the chunk's own 8 bytes).
constexpr juce::uint64 soxWavSize = 0x7ffff000, soxAiffSize = 0x7f000000;

bool isSoxPlaceholder (juce::uint64 size, juce::uint64 limit, int unit)
{
    const auto step = (juce::uint64) juce::jmax (1, unit);
    return size == limit / step * step;
}

// How a log line of libsndfile's gives the sizes: in bytes of audio (what
// the header announces, then what the file holds, or held first), as the
// frames the header announces, in bytes of the whole file, or not at all.
enum class Counts
{
    audio,
    audioHeldFirst,
    frames,
    wholeFile,
    none,
};

// The line each format's reader writes to its log where a header's size
// goes past the end of the file (AVR's gives its frame count, which
// libsndfile then measures against the file). In a pattern a blank stands
// for one blank or more, and # for a whole number.
struct LogRule
{
    int type;
    const char* pattern;
    Counts counts;
    juce::uint64 announcedExtra, heldExtra; // bytes the sizes count beside the audio
};

const LogRule logRules[] = {
    { SF_FORMAT_WAV, "data : # (should be #)", Counts::audio, 0, 0 },
    { SF_FORMAT_WAVEX, "data : # (should be #)", Counts::audio, 0, 0 },
    { SF_FORMAT_AIFF, "SSND : # (should be #)", Counts::audio, 8, 8 },
    { SF_FORMAT_CAF, "data : # (should be #)", Counts::audio, 4, 0 },
    { SF_FORMAT_AU, "Data Size : # (should be #)", Counts::audio, 0, 0 },
    { SF_FORMAT_SVX, "BODY : # (should be #)", Counts::audio, 0, 0 },
    { SF_FORMAT_WVE, "Data length # should be #", Counts::audio, 0, 0 },
    { SF_FORMAT_MAT4, "*** File seems to be truncated. # <--> #", Counts::audioHeldFirst, 0, 0 },
    { SF_FORMAT_AVR, "Frames : #", Counts::frames, 0, 0 },
    { SF_FORMAT_W64, "riff : # (should be #)", Counts::wholeFile, 0, 0 },
    { SF_FORMAT_RF64, "Riff size : # (should be #)", Counts::wholeFile, 0, 0 },
    { SF_FORMAT_VOC, "Seems to be a truncated file.", Counts::none, 0, 0 },
};

// Whether the line (without its leading blanks) is the pattern, with the
// numbers where it has #.
bool matches (const std::string& line, const char* pattern, std::vector<juce::int64>& numbers)
{
    numbers.clear();
    size_t at = line.find_first_not_of (" \t");
    if (at == std::string::npos)
        return false;

    for (const char* p = pattern; *p != 0; ++p)
    {
        if (*p == ' ')
        {
            if (at >= line.size() || line[at] != ' ')
                return false;
            while (at < line.size() && line[at] == ' ')
                ++at;
        }
        else if (*p == '#')
        {
            const bool negative = at < line.size() && line[at] == '-';
            at += negative ? 1 : 0;
            const size_t digits = at;
            juce::uint64 value = 0;
            constexpr auto most = (juce::uint64) std::numeric_limits<juce::int64>::max();
            for (; at < line.size() && std::isdigit ((unsigned char) line[at]) != 0; ++at)
            {
                const auto digit = (juce::uint64) (line[at] - '0');
                if (value > (most - digit) / 10)
                    return false;
                value = value * 10 + digit;
            }
            if (at == digits)
                return false;
            numbers.push_back (negative ? -(juce::int64) value : (juce::int64) value);
        }
        else if (at >= line.size() || line[at++] != *p)
            return false;
    }
    return at == line.size();
}
}

RenderInputHeader::RenderInputHeader (SNDFILE* s, const SF_INFO& i, juce::int64 bytes)
    : sound (s), info (i), fileBytes (bytes)
{
    // The log quotes the file's own text (INFO strings, in any encoding or
    // none): it is read as bytes, and only a line shown is made text.
    std::vector<char> text (16384, 0);
    sf_command (sound, SFC_GET_LOG_INFO, text.data(), (int) text.size() - 1);
    log = text.data();
}

int RenderInputHeader::bytesPerFrame() const noexcept
{
    int bytes = 0;

    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: bytes = 1; break;
        case SF_FORMAT_PCM_16: bytes = 2; break;
        case SF_FORMAT_PCM_24: bytes = 3; break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: bytes = 4; break;
        case SF_FORMAT_DOUBLE: bytes = 8; break;
        default: break;
    }

    return bytes * info.channels;
}

const char* RenderInputHeader::audioChunkId() const noexcept
{
    const int t = type();
    return t == SF_FORMAT_WAV || t == SF_FORMAT_WAVEX || t == SF_FORMAT_RF64 ? "data" : t == SF_FORMAT_AIFF ? "SSND"
                                                                                                            : nullptr;
}

// The size of the last chunk of the id that libsndfile found in the file's
// header (the one it takes, when there are several), as the header gives
// it; -1 when there is none. With data, its first bytes are copied there.
juce::int64 RenderInputHeader::chunkSize (const char* id, void* data, unsigned dataBytes) const
{
    SF_CHUNK_INFO wanted{};
    std::strncpy (wanted.id, id, sizeof (wanted.id) - 1);
    wanted.id_size = (unsigned) std::strlen (id);

    juce::int64 size = -1;
    for (auto* it = sf_get_chunk_iterator (sound, &wanted); it != nullptr; it = sf_next_chunk_iterator (it))
    {
        SF_CHUNK_INFO found{};
        if (sf_get_chunk_size (it, &found) != SF_ERR_NO_ERROR)
            continue;
        size = found.datalen;

        if (data != nullptr)
        {
            std::memset (data, 0, dataBytes);
            SF_CHUNK_INFO copied{};
            copied.datalen = dataBytes;
            copied.data = data;
            sf_get_chunk_data (it, &copied);
        }
    }
    return size;
}

// The bytes of a WAV block (its 'fmt ' chunk's block align: a frame's bytes
// for PCM), else those of a frame.
int RenderInputHeader::blockBytes() const
{
    unsigned char fmt[14];
    if (type() != SF_FORMAT_AIFF && chunkSize ("fmt ", fmt, sizeof (fmt)) >= (juce::int64) sizeof (fmt))
        return juce::ByteOrder::littleEndianShort (fmt + 12);
    return bytesPerFrame();
}

bool RenderInputHeader::sizeLeftOpen() const
{
    // An RF64 file leaves its data chunk's size open by design, and gives it
    // in its 'ds64' chunk.
    const char* id = audioChunkId();
    if (id == nullptr || type() == SF_FORMAT_RF64)
        return false;

    // libsndfile reads a WAV file whose RIFF size is 8 and data size 0, and
    // an AIFF file whose sound data size is 0, to the end of the file.
    const juce::int64 size = chunkSize (id);
    if (size == 0xffffffff || (size == 0 && info.frames > 0))
        return true;

    if (type() == SF_FORMAT_AIFF)
    {
        const auto audio = announcedAudioBytes();
        return audio.has_value() && isSoxPlaceholder (*audio, soxAiffSize, bytesPerFrame());
    }
    return size >= 0 && isSoxPlaceholder ((juce::uint64) size, soxWavSize, blockBytes());
}

std::optional<juce::uint64> RenderInputHeader::announcedAudioBytes() const
{
    const char* id = audioChunkId();
    if (id == nullptr)
        return {};

    const juce::int64 size = chunkSize (id);

    // An RF64 file gives its data size in its 'ds64' chunk: the RIFF size,
    // then the data size (64 bits each).
    if (type() == SF_FORMAT_RF64 && size == 0xffffffff)
    {
        unsigned char ds64[16];
        if (chunkSize ("ds64", ds64, sizeof (ds64)) < (juce::int64) sizeof (ds64))
            return {};
        return juce::ByteOrder::littleEndianInt64 (ds64 + 8);
    }

    // The sound data chunk of AIFF starts with the offset of the audio in
    // it and a block size; the offset's bytes come before the audio.
    if (type() == SF_FORMAT_AIFF)
    {
        unsigned char offset[4];
        if (chunkSize (id, offset, sizeof (offset)) < 8)
            return {};
        const auto before = 8 + (juce::uint64) juce::ByteOrder::bigEndianInt (offset);
        return (juce::uint64) size >= before ? (juce::uint64) size - before : 0;
    }

    return size >= 0 ? std::optional<juce::uint64> ((juce::uint64) size) : std::nullopt;
}

std::optional<RenderInputHeader::Shortfall> RenderInputHeader::shortfall() const
{
    if (sizeLeftOpen())
        return {};

    // Where a frame takes a fixed number of bytes, the audio chunk's size
    // against the frames libsndfile found in the file tells.
    const int frameBytes = bytesPerFrame();
    const auto announced = announcedAudioBytes();
    if (frameBytes > 0 && audioChunkId() != nullptr)
    {
        if (announced.has_value() && *announced / (juce::uint64) frameBytes > (juce::uint64) info.frames)
            return Shortfall{ *announced, (juce::uint64) info.frames * (juce::uint64) frameBytes, false, frameBytes, {} };
        return {};
    }

    return shortfallInLog();
}

std::optional<RenderInputHeader::Shortfall> RenderInputHeader::shortfallInLog() const
{
    std::istringstream lines (log);
    std::vector<juce::int64> numbers;

    for (std::string line; std::getline (lines, line);)
    {
        for (auto& rule : logRules)
        {
            if (rule.type != type() || ! matches (line, rule.pattern, numbers)
                || std::any_of (numbers.begin(), numbers.end(), [] (juce::int64 n) { return n < 0; }))
                continue;

            Shortfall found;
            found.line = RenderText::shown (line).trim();
            found.frameBytes = bytesPerFrame();

            if (rule.counts == Counts::none)
                return found;

            if (rule.counts == Counts::frames)
            {
                if (found.frameBytes == 0 || numbers[0] <= info.frames)
                    continue;
                found.announced = (juce::uint64) numbers[0] * (juce::uint64) found.frameBytes;
                found.held = (juce::uint64) info.frames * (juce::uint64) found.frameBytes;
                return found;
            }

            const bool heldFirst = rule.counts == Counts::audioHeldFirst;
            const auto announced = (juce::uint64) numbers[heldFirst ? 1 : 0], held = (juce::uint64) numbers[heldFirst ? 0 : 1];
            if (announced <= held)
                continue;

            found.wholeFile = rule.counts == Counts::wholeFile;
            found.announced = announced - juce::jmin (announced, rule.announcedExtra);
            found.held = held - juce::jmin (held, rule.heldExtra);
            return found;
        }
    }
    return {};
}

juce::uint64 RenderInputHeader::bytesPastEnd() const
{
    if (sizeLeftOpen())
        return 0;

    const auto past = [this] (juce::uint64 end) { return (juce::uint64) fileBytes > end ? (juce::uint64) fileBytes - end : 0; };
    const int t = type();

    if (t == SF_FORMAT_WAV || t == SF_FORMAT_WAVEX || t == SF_FORMAT_AIFF)
    {
        const juce::int64 size = chunkSize (t == SF_FORMAT_AIFF ? "FORM" : "RIFF");
        return size > 8 && size < 0xffffffff ? past ((juce::uint64) size + 8) : 0;
    }

    if (t == SF_FORMAT_RF64)
    {
        unsigned char ds64[8];
        if (chunkSize ("ds64", ds64, sizeof (ds64)) < (juce::int64) sizeof (ds64))
            return 0;
        return past ((juce::uint64) juce::ByteOrder::littleEndianInt64 (ds64) + 8);
    }

    // W64 gives its whole length; AU where its audio starts and how long it is.
    std::istringstream lines (log);
    std::vector<juce::int64> numbers;
    juce::int64 auOffset = -1;
    for (std::string line; std::getline (lines, line);)
    {
        if (t == SF_FORMAT_W64 && matches (line, "riff : # (should be #)", numbers) && numbers[0] > 0)
            return past ((juce::uint64) numbers[0]);
        if (t == SF_FORMAT_AU && matches (line, "Data Offset : #", numbers))
            auOffset = numbers[0];
        if (t == SF_FORMAT_AU && auOffset >= 0 && matches (line, "Data Size : #", numbers) && numbers[0] >= 0)
            return past ((juce::uint64) auOffset + (juce::uint64) numbers[0]);
    }
    return 0;
}
