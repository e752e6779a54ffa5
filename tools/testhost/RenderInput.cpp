#include "RenderInput.h"
#include "RenderText.h"

#include <cstring>
#include <sstream>

namespace
{
juce::String seconds (double frames, double rate)
{
    return juce::String (frames / rate, 3) + " s";
}

// libsndfile's text ends in a full stop, which the tool's sentences add themselves.
juce::String withoutFullStop (const char* text)
{
    return RenderText::shown (text != nullptr ? text : "").trim().trimCharactersAtEnd (".");
}

// The size of the last chunk of the id that libsndfile found in the file's
// header (the one it takes, when there are several), as the header gives
// it; -1 when there is none. With data, its first bytes are copied there.
juce::int64 lastChunkSize (SNDFILE* sound, const char* id, void* data = nullptr, unsigned dataBytes = 0)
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
}

RenderInput::~RenderInput()
{
    if (sound != nullptr)
        sf_close (sound);
}

juce::Result RenderInput::open (const juce::File& file)
{
    name = file.getFileName();
    const auto path = file.getFullPathName();
    sound = sf_open (path.toRawUTF8(), SFM_READ, &info);

    if (sound == nullptr)
    {
        const int error = sf_error (nullptr);
        const auto reason = withoutFullStop (sf_strerror (nullptr));

        // Beyond its public codes, libsndfile gives one of its own for each
        // fault it finds in a header of a format it knows.
        if (error == SF_ERR_SYSTEM)
            return juce::Result::fail ("cannot open " + path + ": " + reason);
        if (error == SF_ERR_UNRECOGNISED_FORMAT)
            return juce::Result::fail ("cannot read " + path + " as audio: it is of no format libsndfile reads");
        if (error == SF_ERR_UNSUPPORTED_ENCODING)
            return juce::Result::fail ("cannot read " + path + " as audio: libsndfile does not read its encoding (" + reason + ")");
        return juce::Result::fail ("cannot read " + path + " as audio: its header is damaged (" + reason + ")");
    }

    if (! (info.samplerate >= minRate && info.samplerate <= maxRate))
        return juce::Result::fail (name + " gives a sample rate of " + juce::String (info.samplerate) + " Hz; the plug-in is run at "
                                   + juce::String ((int) minRate) + " to " + juce::String ((int) maxRate) + " Hz");

    if (info.channels < 1 || info.channels > 8)
        return juce::Result::fail (name + " has " + juce::String (info.channels) + " channels; the plug-in takes 1 to 8");

    // libsndfile gives the most frames it can count where it does not know
    // how many there are (a FLAC stream that does not say, Ogg read through
    // a pipe), and reads a pipe as far as a size left open allows.
    framesKnown = info.frames != SF_COUNT_MAX && (info.seekable || ! sizeLeftOpen());

    const auto header = checkHeader();
    if (header.failed())
        return header;

    channelMap.assign ((size_t) info.channels, 0);
    if (sf_command (sound, SFC_GET_CHANNEL_MAP_INFO, channelMap.data(), (int) (channelMap.size() * sizeof (int))) != SF_TRUE)
        channelMap.clear();

    return juce::Result::ok();
}

int RenderInput::bytesPerFrame() const noexcept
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

const char* RenderInput::audioChunkId() const noexcept
{
    const int type = info.format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64 ? "data" : type == SF_FORMAT_AIFF ? "SSND"
                                                                                                                        : nullptr;
}

bool RenderInput::sizeLeftOpen() const
{
    // An RF64 file leaves its data chunk's size open by design, and gives it
    // in its 'ds64' chunk.
    const char* id = audioChunkId();
    if (id == nullptr || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        return false;

    // libsndfile reads a WAV file whose RIFF size is 8 and data size 0, and
    // an AIFF file whose sound data size is 0, to the end of the file.
    const juce::int64 size = lastChunkSize (sound, id);
    return size == 0xffffffff || (size == 0 && info.frames > 0);
}

std::optional<juce::uint64> RenderInput::announcedAudioBytes() const
{
    // Read through a pipe, the header's sizes are all libsndfile knows of the
    // length (a cut shows once the audio is read), and a chunk's data could
    // only be read by taking the bytes of the audio.
    const char* id = audioChunkId();
    if (id == nullptr || ! info.seekable || sizeLeftOpen())
        return {};

    const int type = info.format & SF_FORMAT_TYPEMASK;
    const juce::int64 size = lastChunkSize (sound, id);

    // An RF64 file gives its data size in its 'ds64' chunk: the RIFF size,
    // then the data size (64 bits each).
    if (type == SF_FORMAT_RF64 && size == 0xffffffff)
    {
        unsigned char ds64[16];
        if (lastChunkSize (sound, "ds64", ds64, sizeof (ds64)) < (juce::int64) sizeof (ds64))
            return {};
        return juce::ByteOrder::littleEndianInt64 (ds64 + 8);
    }

    // The sound data chunk of AIFF starts with the offset of the audio in
    // it and a block size; the offset's bytes come before the audio.
    if (type == SF_FORMAT_AIFF)
    {
        unsigned char offset[4];
        if (lastChunkSize (sound, id, offset, sizeof (offset)) < 8)
            return {};
        const auto before = 8 + (juce::uint64) juce::ByteOrder::bigEndianInt (offset);
        return (juce::uint64) size >= before ? (juce::uint64) size - before : 0;
    }

    return size >= 0 ? std::optional<juce::uint64> ((juce::uint64) size) : std::nullopt;
}

juce::Result RenderInput::checkHeader() const
{
    // libsndfile reads the frames the file holds, however many its header
    // announces; a header that announces more is a file cut short. This is
    // known from the header only where a frame takes a fixed number of bytes.
    const int frameBytes = bytesPerFrame();
    const auto announced = announcedAudioBytes();

    if (frameBytes > 0 && announced.has_value() && *announced / (juce::uint64) frameBytes > (juce::uint64) info.frames)
        return juce::Result::fail (name + " is cut short: its header announces " + juce::String (*announced) + " bytes of audio, the file holds "
                                   + juce::String (info.frames * frameBytes) + " ("
                                   + seconds ((double) (*announced / (juce::uint64) frameBytes), info.samplerate) + " announced, "
                                   + seconds ((double) info.frames, info.samplerate) + " there)");

    // A header that yields no audio where libsndfile found the file to go
    // on past its chunks (it says so with "***"): rendering it would give
    // silence for audio the file may well hold. Read through a pipe,
    // libsndfile stops at the audio's chunk and cannot tell.
    if (info.frames == 0 && ! info.seekable)
        return juce::Result::fail (name + ": its header yields no audio, and read through a pipe it cannot be told whether the file "
                                          "goes on past its chunks");

    if (info.frames == 0)
    {
        std::vector<char> log (16384, 0);
        sf_command (sound, SFC_GET_LOG_INFO, log.data(), (int) log.size() - 1);

        // The log quotes the file's own text (its INFO strings, in any
        // encoding or none), so it is read as bytes and only the line
        // shown is made text.
        std::istringstream lines (log.data());
        for (std::string line; std::getline (lines, line);)
        {
            const auto start = line.find_first_not_of (" \t");
            if (start != std::string::npos && line.compare (start, 3, "***") == 0)
                return juce::Result::fail (name + ": its header is damaged: it yields no audio, yet the file goes on past its chunks ("
                                           + RenderText::shown (line.substr (start + 3)).trim() + ")");
        }
    }

    return juce::Result::ok();
}

int RenderInput::read (juce::AudioBuffer<float>& block, int numFrames)
{
    jassert (numFrames <= block.getNumSamples() && block.getNumChannels() >= info.channels);
    const auto channels = (size_t) info.channels;
    interleaved.resize ((size_t) numFrames * channels);

    const auto got = (int) sf_readf_float (sound, interleaved.data(), numFrames);
    if (got <= 0)
        return 0;

    for (size_t c = 0; c < channels; ++c)
    {
        float* out = block.getWritePointer ((int) c);
        const float* in = interleaved.data() + c;
        for (int i = 0; i < got; ++i)
            out[i] = in[(size_t) i * channels];
    }

    framesRead += got;
    return got;
}

juce::Result RenderInput::checkComplete() const
{
    const bool decodingFailed = sf_error (sound) != SF_ERR_NO_ERROR;
    const auto reason = decodingFailed ? " (" + withoutFullStop (sf_strerror (sound)) + ")" : juce::String();

    if (getAnnouncedFrames() >= 0 && framesRead < info.frames)
        return juce::Result::fail (name + " is cut short: " + juce::String (info.frames) + " frames were found in it, "
                                   + juce::String (framesRead) + " could be read (" + seconds ((double) info.frames, info.samplerate)
                                   + " announced, " + seconds ((double) framesRead, info.samplerate) + " there)" + reason);

    if (decodingFailed)
        return juce::Result::fail ("cannot read the audio of " + name + reason);

    return juce::Result::ok();
}

juce::String RenderInput::maskName (int value)
{
    switch (value)
    {
        case SF_CHANNEL_MAP_MONO:
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER: return "FC";
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT: return "FL";
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT: return "FR";
        case SF_CHANNEL_MAP_LFE: return "LFE";
        case SF_CHANNEL_MAP_REAR_LEFT: return "BL";
        case SF_CHANNEL_MAP_REAR_RIGHT: return "BR";
        case SF_CHANNEL_MAP_REAR_CENTER: return "BC";
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return "FLC";
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return "FRC";
        case SF_CHANNEL_MAP_SIDE_LEFT: return "SL";
        case SF_CHANNEL_MAP_SIDE_RIGHT: return "SR";
        case SF_CHANNEL_MAP_TOP_CENTER: return "TC";
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT: return "TFL";
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER: return "TFC";
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: return "TFR";
        case SF_CHANNEL_MAP_TOP_REAR_LEFT: return "TBL";
        case SF_CHANNEL_MAP_TOP_REAR_CENTER: return "TBC";
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return "TBR";
        default: return "?";
    }
}
