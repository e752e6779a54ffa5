#include "RenderInput.h"
#include "RenderInputHeader.h"
#include "RenderStreamCopy.h"
#include "RenderText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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

// How a header announces more than the file (or the stream) held.
juce::String describe (const RenderInputHeader::Shortfall& s, double rate, bool stream)
{
    if (s.announced == 0)
        return "libsndfile finds it truncated (" + s.line + ")";

    const juce::String holder = stream ? "the stream held " : "the file holds ";
    if (s.wholeFile)
        return "its header announces a file of " + juce::String (s.announced) + " bytes, " + holder + juce::String (s.held);

    auto text = "its header announces " + juce::String (s.announced) + " bytes of audio, " + holder + juce::String (s.held);
    if (s.frameBytes > 0)
        text << " (" << seconds ((double) (s.announced / (juce::uint64) s.frameBytes), rate) << " announced, "
             << seconds ((double) (s.held / (juce::uint64) s.frameBytes), rate) << (stream ? " came)" : " there)");
    return text;
}
}

RenderInput::~RenderInput()
{
    rest.reset();
    if (sound != nullptr)
        sf_close (sound);
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::Result RenderInput::openSound (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const int opened = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    struct stat status
    {};
    if (opened < 0 || ::fstat (opened, &status) != 0)
    {
        const auto reason = juce::String::fromUTF8 (std::strerror (errno));
        if (opened >= 0)
            ::close (opened);
        return juce::Result::fail ("cannot open " + path + ": " + reason);
    }

    // What is not a regular file is read to its end and copied: a stream
    // cannot be measured, nor read back.
    int readFrom = opened;
    fileBytes = status.st_size;
    fromStream = ! S_ISREG (status.st_mode);
    if (fromStream)
    {
        const auto copied = RenderStreamCopy::copy (opened, path, readFrom, fileBytes);
        ::close (opened);
        if (copied.failed())
            return copied;
    }

    if (fileBytes == 0)
    {
        ::close (readFrom);
        return juce::Result::fail (name + " is empty: it holds no audio");
    }

    // libsndfile reads the descriptor, and closes it when it fails; else it
    // stays open for reading on where libsndfile stops.
    sound = sf_open_fd (readFrom, SFM_READ, &info, SF_FALSE);
    if (sound != nullptr)
        descriptor = readFrom;

    // A few formats libsndfile knows only by the file's name or a file
    // beside it (raw GSM by its extension, Sound Designer II by its
    // resource fork).
    if (sound == nullptr && ! fromStream && sf_error (nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
    {
        info = {};
        sound = sf_open (path.toRawUTF8(), SFM_READ, &info);
    }

    if (sound == nullptr)
    {
        const int error = sf_error (nullptr);
        const auto reason = withoutFullStop (sf_strerror (nullptr));

        // Beyond its public codes, libsndfile gives one of its own for each
        // fault it finds in a header of a format it knows; and one of those
        // when the header is longer than the 64 KB it reads of one, a valid
        // file with many chunks (its log, which could tell, holds too little
        // to say so).
        if (error == SF_ERR_SYSTEM)
            return juce::Result::fail ("cannot open " + path + ": " + reason);
        if (error == SF_ERR_UNRECOGNISED_FORMAT)
            return juce::Result::fail ("cannot read " + path + " as audio: it is of no format libsndfile reads");
        if (error == SF_ERR_UNSUPPORTED_ENCODING)
            return juce::Result::fail ("cannot read " + path + " as audio: libsndfile does not read its encoding (" + reason + ")");
        return juce::Result::fail ("cannot read " + path + " as audio: libsndfile does not read its header: " + reason
                                   + (fileBytes > 65536 ? " (libsndfile reads no more than 64 KB of a file's header)" : ""));
    }

    return juce::Result::ok();
}

juce::Result RenderInput::open (const juce::File& file)
{
    name = file.getFileName();
    const auto opened = openSound (file);
    if (opened.failed())
        return opened;

    if (! (info.samplerate >= minRate && info.samplerate <= maxRate))
        return juce::Result::fail (name + " gives a sample rate of " + juce::String (info.samplerate) + " Hz; the plug-in is run at "
                                   + juce::String ((int) minRate) + " to " + juce::String ((int) maxRate) + " Hz");

    if (info.channels < 1 || info.channels > 8)
        return juce::Result::fail (name + " has " + juce::String (info.channels) + " channels; the plug-in takes 1 to 8");

    // libsndfile gives the most frames it can count where it does not know
    // how many there are (a FLAC stream that does not say).
    framesKnown = info.frames != SF_COUNT_MAX;

    const auto header = checkHeader();
    if (header.failed())
        return header;

    channelMap.assign ((size_t) info.channels, 0);
    if (sf_command (sound, SFC_GET_CHANNEL_MAP_INFO, channelMap.data(), (int) (channelMap.size() * sizeof (int))) != SF_TRUE)
        channelMap.clear();

    return juce::Result::ok();
}

juce::Result RenderInput::checkHeader()
{
    // libsndfile reads the audio the file holds, however much its header
    // announces; a header that announces more is a file cut short, or a
    // stream that ended early, whose writer may well have known no better.
    const RenderInputHeader header (sound, info, fileBytes);
    if (const auto shortfall = header.shortfall())
    {
        if (! fromStream)
            return juce::Result::fail (name + " is cut short: " + describe (*shortfall, info.samplerate, false));
        notes.add ("note: " + shownName() + " ended early: " + describe (*shortfall, info.samplerate, true) + "; what came was rendered");
    }

    if (info.frames == 0)
    {
        std::vector<char> log (16384, 0);
        sf_command (sound, SFC_GET_LOG_INFO, log.data(), (int) log.size() - 1);

        // A header that yields no audio where libsndfile found the file to
        // go on past its chunks (it says so with "***"): rendering it would
        // give silence for audio the file may well hold. The log quotes the
        // file's own text (its INFO strings, in any encoding or none), so
        // it is read as bytes and only the line shown is made text.
        std::istringstream lines (log.data());
        for (std::string line; std::getline (lines, line);)
        {
            const auto start = line.find_first_not_of (" \t");
            if (start != std::string::npos && line.compare (start, 3, "***") == 0)
                return juce::Result::fail (name + ": its header is damaged: it yields no audio, yet the file goes on past its chunks ("
                                           + RenderText::shown (line.substr (start + 3)).trim() + ")");
        }

        return juce::Result::fail (name + " holds no audio");
    }

    if (fromStream)
        if (const auto past = header.bytesPastEnd())
            notes.add ("note: " + shownName() + " went on " + juce::String (past) + " bytes past the end its header announces");

    // A WAV or AIFF header holds sizes of 32 bits: where its writer left
    // them open, the audio may go on past the 4 GB (2 GB from sox) that
    // libsndfile reads of it, to the end of the file.
    const int t = info.format & SF_FORMAT_TYPEMASK;
    readsOn = descriptor >= 0 && header.sizeLeftOpen() && header.bytesPerFrame() > 0
        && (t == SF_FORMAT_WAV || t == SF_FORMAT_WAVEX || t == SF_FORMAT_AIFF);

    return juce::Result::ok();
}

int RenderInput::read (juce::AudioBuffer<float>& block, int numFrames)
{
    jassert (numFrames <= block.getNumSamples() && block.getNumChannels() >= info.channels);
    const auto channels = (size_t) info.channels;
    interleaved.resize ((size_t) numFrames * channels);

    int got = (int) juce::jmax ((sf_count_t) 0, sf_readf_float (sound, interleaved.data(), numFrames));
    if (got < numFrames && readsOn)
        got += readOn (interleaved.data() + (size_t) got * channels, numFrames - got);
    if (got == 0)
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

int RenderInput::readOn (float* into, int numFrames)
{
    // Seeking to its last frame, libsndfile sets the file's position where
    // its audio ends; what follows is read as raw frames of the same form.
    if (rest == nullptr)
    {
        const juce::int64 end = sf_seek (sound, info.frames, SEEK_SET) == info.frames ? (juce::int64)::lseek (descriptor, 0, SEEK_CUR) : -1;
        const int type = info.format & SF_FORMAT_TYPEMASK;
        int endian = info.format & SF_FORMAT_ENDMASK;
        if (endian == SF_ENDIAN_FILE)
            endian = type == SF_FORMAT_AIFF ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE;

        rest = std::make_unique<RenderRawFrames>();
        if (end < 0 || ! rest->open (descriptor, end, (info.format & SF_FORMAT_SUBMASK) | endian, info.channels, info.samplerate))
        {
            readsOn = false;
            return 0;
        }
    }

    return rest->read (into, numFrames);
}

juce::String RenderInput::shownName() const
{
    // The summary goes to the terminal as it is: no name may end its line
    // or drive the terminal.
    return RenderText::shown (name.toStdString());
}

juce::Result RenderInput::checkComplete()
{
    const bool decodingFailed = sf_error (sound) != SF_ERR_NO_ERROR;
    const auto reason = decodingFailed ? " (" + withoutFullStop (sf_strerror (sound)) + ")" : juce::String();
    const bool fewer = getAnnouncedFrames() >= 0 && framesRead < info.frames;
    const auto announced = juce::String (info.frames) + " frames its header announces";

    if (fewer && ! fromStream)
        return juce::Result::fail (name + " is cut short: " + juce::String (info.frames) + " frames were found in it, "
                                   + juce::String (framesRead) + " could be read (" + seconds ((double) info.frames, info.samplerate)
                                   + " announced, " + seconds ((double) framesRead, info.samplerate) + " there)" + reason);

    if (framesRead == 0)
        return juce::Result::fail (name + " holds no audio" + (fewer ? " of the " + announced : juce::String()) + reason);

    // A stream's header was written before its audio, by a program that
    // could not come back to it: what came is rendered.
    if (fromStream && (fewer || decodingFailed))
    {
        notes.add ("note: " + shownName() + " ended early: "
                   + (fewer ? juce::String (framesRead) + " of the " + announced + " came" : juce::String ("libsndfile could not decode its end"))
                   + reason + "; what came was rendered");
        return juce::Result::ok();
    }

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
