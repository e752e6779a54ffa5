#include "RenderInput.h"

#include <cstring>

namespace
{
juce::String seconds (double frames, double rate)
{
    return juce::String (frames / rate, 3) + " s";
}

// libsndfile's text ends in a full stop, which the tool's sentences add themselves.
juce::String withoutFullStop (const char* text)
{
    return juce::String::fromUTF8 (text).trim().trimCharactersAtEnd (".");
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

std::optional<juce::uint64> RenderInput::announcedAudioBytes() const
{
    const int type = info.format & SF_FORMAT_TYPEMASK;

    if (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64)
    {
        const juce::int64 size = lastChunkSize (sound, "data");

        // An RF64 file leaves the data chunk's own size open and gives it in
        // its 'ds64' chunk: the RIFF size, then the data size (64 bits each).
        if (type == SF_FORMAT_RF64 && size == 0xffffffff)
        {
            unsigned char ds64[16];
            if (lastChunkSize (sound, "ds64", ds64, sizeof (ds64)) < (juce::int64) sizeof (ds64))
                return {};
            return juce::ByteOrder::littleEndianInt64 (ds64 + 8);
        }

        return size >= 0 ? std::optional<juce::uint64> ((juce::uint64) size) : std::nullopt;
    }

    // The sound data chunk of AIFF starts with its offset and block size.
    if (type == SF_FORMAT_AIFF)
    {
        const juce::int64 size = lastChunkSize (sound, "SSND");
        return size >= 8 ? std::optional<juce::uint64> ((juce::uint64) size - 8) : std::nullopt;
    }

    return {};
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
    // silence for audio the file may well hold.
    if (info.frames == 0)
    {
        std::vector<char> log (16384, 0);
        sf_command (sound, SFC_GET_LOG_INFO, log.data(), (int) log.size() - 1);
        const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (log.data()));

        for (auto& line : lines)
            if (line.trimStart().startsWith ("***"))
                return juce::Result::fail (name + ": its header is damaged: it yields no audio, yet the file goes on past its chunks ("
                                           + line.trimStart().fromFirstOccurrenceOf ("***", false, false).trim() + ")");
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

    if (framesRead < info.frames)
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
