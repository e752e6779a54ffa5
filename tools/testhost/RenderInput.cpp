#include "RenderInput.h"
#include "RenderInputHeader.h"
#include "RenderStreamCopy.h"
#include "RenderText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// How a header announces more audio than the file (or the stream) held.
juce::String describe (const RenderInputHeader::Shortfall& s, int frameBytes, double rate, bool stream)
{
    auto text = "its header announces " + juce::String (s.announced) + " bytes of audio, " + (stream ? "the stream held " : "the file holds ")
        + juce::String (s.held);
    if (frameBytes > 0)
        text << " (" << seconds ((double) (s.announced / (juce::uint64) frameBytes), rate) << " announced, "
             << seconds ((double) (s.held / (juce::uint64) frameBytes), rate) << (stream ? " came)" : " there)");
    return text;
}
} // namespace

RenderInput::~RenderInput()
{
    pastSize.reset();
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
        return juce::Result::fail ("cannot open " + name + ": " + reason);
    }

    // What is not a regular file is read to its end and copied: a stream
    // cannot be measured, nor read back.
    int readFrom = opened;
    fileBytes = status.st_size;
    fromStream = ! S_ISREG (status.st_mode);
    if (fromStream)
    {
        const auto copied = RenderStreamCopy::copy (opened, name, readFrom, fileBytes);
        ::close (opened);
        if (copied.failed())
            return copied;
    }

    if (fileBytes == 0)
    {
        ::close (readFrom);
        return juce::Result::fail (name + " is empty: it holds no audio");
    }

    // Where libsndfile refuses the header, whether it is longer than the
    // header libsndfile reads: looked at before libsndfile has the file.
    const bool longHeader = RenderInputHeader (readFrom, fileBytes, 0).isLongerThanLibsndfileReads();

    // libsndfile reads the descriptor; it stays open for reading on where
    // libsndfile stops. Refusing the file, some versions of libsndfile
    // close it themselves.
    sound = sf_open_fd (readFrom, SFM_READ, &info, SF_FALSE);
    if (sound != nullptr)
        descriptor = readFrom;
    else if (::fcntl (readFrom, F_GETFD) != -1)
        ::close (readFrom);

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
        // file with many chunks.
        if (error == SF_ERR_SYSTEM)
            return juce::Result::fail ("cannot open " + name + ": " + reason);
        if (error == SF_ERR_UNRECOGNISED_FORMAT)
            return juce::Result::fail (RenderStreamCopy::noFormatMessage (name));
        if (error == SF_ERR_UNSUPPORTED_ENCODING)
            return juce::Result::fail ("cannot read " + name + " as audio: libsndfile does not read its encoding (" + reason + ")");
        return juce::Result::fail ("cannot read " + name + " as audio: libsndfile does not read its header: " + reason
                                   + (longHeader ? " (libsndfile reads no more than 64 KB of a file's header)" : ""));
    }

    return juce::Result::ok();
}

juce::Result RenderInput::open (const juce::File& file, const juce::String& given)
{
    name = RenderText::shown (given.toStdString());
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
    framesOfLibsndfile = info.frames;

    const auto header = checkHeader();
    if (header.failed())
        return header;

    channelMap.assign ((size_t) info.channels, 0);
    if (sf_command (sound, SFC_GET_CHANNEL_MAP_INFO, channelMap.data(), (int) (channelMap.size() * sizeof (int))) != SF_TRUE)
        channelMap.clear();

    return readFirstFrames();
}

juce::Result RenderInput::readFirstFrames()
{
    // A header may announce audio that does not decode (an Ogg file that
    // lost its last byte): the first frames are read now, before anything
    // is rendered, and handed out first.
    constexpr int frames = 4096;
    firstFrames.resize ((size_t) frames * (size_t) info.channels);
    const int got = readInterleaved (firstFrames.data(), frames);
    firstFrames.resize ((size_t) got * (size_t) info.channels);
    return got > 0 ? juce::Result::ok() : juce::Result::fail (noAudioMessage());
}

juce::String RenderInput::noAudioMessage() const
{
    const bool decodingFailed = sf_error (sound) != SF_ERR_NO_ERROR;
    const auto expected = getAnnouncedFrames();
    return name + " holds no audio" + (expected > 0 ? " of the " + juce::String (expected) + " frames its header announces" : juce::String())
        + (decodingFailed ? " (" + withoutFullStop (sf_strerror (sound)) + ")" : juce::String());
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

juce::Result RenderInput::checkHeader()
{
    // libsndfile reads the audio the file holds, however much its header
    // announces; a header that announces more is a file cut short, or a
    // stream that ended early, whose writer may well have known no better.
    const RenderInputHeader header (descriptor, fileBytes, info.format & SF_FORMAT_TYPEMASK);
    if (! header.getDamage().empty())
        return juce::Result::fail (name + " is damaged: " + juce::String (header.getDamage()));

    const auto format = checkFormat (header);
    if (format.failed())
        return format;

    if (const auto shortfall = header.shortfall())
    {
        if (! fromStream)
            return juce::Result::fail (name + " is cut short: " + describe (*shortfall, bytesPerFrame(), info.samplerate, false));
        notes.add ("note: " + name + " ended early: " + describe (*shortfall, bytesPerFrame(), info.samplerate, true)
                   + "; what came was rendered");
    }

    // Where a writer left the size open, libsndfile may read none of the
    // audio that follows: it is read past the size.
    if (info.frames == 0 && ! (header.isSizeLeftOpen() && header.getAudioStart() < fileBytes))
        return juce::Result::fail (name + " holds no audio");

    if (fromStream)
        if (const auto past = header.bytesPastEnd())
            notes.add ("note: " + name + " went on " + juce::String (past) + " bytes past the end its header announces");

    if (header.isSizeLeftOpen())
        return openPastSize (header);
    return readAsAnnounced (header);
}

juce::Result RenderInput::checkFormat (const RenderInputHeader& header) const
{
    // The numbers of a WAV file's 'fmt ' chunk are read where its audio goes
    // on past an open size, and libsndfile decodes with them: readers that
    // take another of several 'fmt ' chunks, or read their numbers
    // otherwise, read other audio; and a block of 0 bytes is none.
    const int type = info.format & SF_FORMAT_TYPEMASK, sub = info.format & SF_FORMAT_SUBMASK;
    if (! (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64 || type == SF_FORMAT_W64)
        || header.getWavFormat().empty())
        return juce::Result::ok();

    const auto refuse = [this] (const juce::String& why) { return juce::Result::fail ("cannot read " + name + " as audio: " + why); };
    if (header.hasFormatsThatDisagree())
        return refuse ("its header holds 'fmt ' chunks that disagree");

    const int channels = header.getWavFormatNumber (2), blockAlign = header.getWavFormatNumber (12);
    const int frameBytes = bytesPerFrame(), perBlock = header.getWavFormatNumber (18);
    const juce::String gives = "its 'fmt ' chunk gives ";
    if (channels != info.channels)
        return refuse (gives + juce::String (channels) + " channels, libsndfile reads " + juce::String (info.channels));
    if (frameBytes > 0 && blockAlign != frameBytes)
        return refuse (gives + "blocks of " + juce::String (blockAlign) + " bytes, libsndfile reads frames of " + juce::String (frameBytes));
    if (blockAlign == 0)
        return refuse (gives + "blocks of 0 bytes");
    if ((sub == SF_FORMAT_IMA_ADPCM || sub == SF_FORMAT_MS_ADPCM) && perBlock == 0)
        return refuse (gives + "blocks of 0 frames");
    return juce::Result::ok();
}

juce::Result RenderInput::readAsAnnounced (const RenderInputHeader& header)
{
    // Frames of a fixed size are read from where the header puts them, and
    // no further than it says: libsndfile may place the audio elsewhere in a
    // header longer than it reads, and reads some formats on into the
    // chunks that follow the audio. Where it reads from shows in the file's
    // position once it seeks to the first frame.
    const int frameBytes = bytesPerFrame();
    if (! header.isTold() || frameBytes <= 0 || descriptor < 0)
        return juce::Result::ok();

    const juce::int64 where = sf_seek (sound, 0, SEEK_SET) == 0 ? (juce::int64)::lseek (descriptor, 0, SEEK_CUR) : -1;
    if (where != header.getAudioStart())
        return juce::Result::fail ("cannot read " + name + " as audio as its header says: its audio starts at byte "
                                   + juce::String (header.getAudioStart()) + ", libsndfile finds it at byte " + juce::String (where));

    if (const auto announced = header.getAnnouncedAudioBytes(); announced.has_value() && framesKnown)
        framesOfLibsndfile = (juce::int64) juce::jmin (*announced / (juce::uint64) frameBytes, (juce::uint64) info.frames);
    return juce::Result::ok();
}

juce::Result RenderInput::openPastSize (const RenderInputHeader& header)
{
    // A WAV or AIFF header holds sizes of 32 bits: where its writer left
    // them open, the audio may go on past the 4 GB (2 GB from sox) that
    // libsndfile reads of it, to the end of the file. It is read on from
    // where libsndfile stops: frames of a fixed size as raw frames, the
    // ADPCM blocks of a WAV file (each of which starts its decoder anew) as
    // WAV files of its own format. GSM 6.10 carries its decoder's state
    // from block to block, so it cannot be read on from a block; nor can
    // the blocks of a big-endian (RIFX) file, whose format the windows, which
    // are RIFF, would not read.
    if (descriptor < 0)
        return juce::Result::ok();

    const int type = info.format & SF_FORMAT_TYPEMASK, sub = info.format & SF_FORMAT_SUBMASK;
    const auto& format = header.getWavFormat();
    const bool wav = (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) && ! header.isBigEndian();
    const bool blocks = wav && (sub == SF_FORMAT_IMA_ADPCM || sub == SF_FORMAT_MS_ADPCM);
    const int frameBytes = bytesPerFrame();
    const int blockAlign = header.getWavFormatNumber (12), perBlock = header.getWavFormatNumber (18);
    const juce::int64 start = header.getAudioStart();
    if (blocks && (blockAlign <= 0 || perBlock <= 0))
        return juce::Result::fail ("cannot read " + name + " as audio: its 'fmt ' chunk gives blocks of " + juce::String (blockAlign) + " bytes, of "
                                   + juce::String (perBlock) + " frames");

    juce::int64 readByLibsndfile = -1;
    if (frameBytes > 0)
        readByLibsndfile = info.frames * frameBytes;
    else if (blocks)
        readByLibsndfile = (info.frames + perBlock - 1) / perBlock * blockAlign;

    // A writer that could not seek back may have stopped in a block: its
    // frames cannot be decoded, and are not made up.
    const juce::int64 wholeBlocksEnd = blocks ? start + (fileBytes - start) / blockAlign * blockAlign : fileBytes;
    if (wholeBlocksEnd < fileBytes)
        notes.add ("note: " + name + " ends in " + juce::String (fileBytes - wholeBlocksEnd)
                   + " bytes of a block cut short, which were not rendered");

    const juce::int64 from = start + juce::jmax ((juce::int64) 0, readByLibsndfile);
    if (from >= wholeBlocksEnd)
    {
        if (blocks)
            framesOfLibsndfile = juce::jmin ((juce::int64) info.frames, (wholeBlocksEnd - start) / blockAlign * perBlock);
        return juce::Result::ok();
    }

    if (readByLibsndfile < 0)
    {
        // libsndfile reads as much as the 32-bit size says, or all of it
        // where the size is 0; the rest cannot be found in this encoding.
        const auto covered = juce::jmin (header.getSizeAsWritten(), (juce::uint64) (fileBytes - start));
        if (covered == (juce::uint64) (fileBytes - start) || (covered == 0 && info.frames > 0))
            return juce::Result::ok();
        return juce::Result::fail (name + ": its writer left the size of its audio open, and libsndfile reads the first "
                                   + juce::String (covered) + " bytes of its audio, as far as that size goes; the "
                                   + juce::String ((juce::uint64) (fileBytes - start) - covered)
                                   + " bytes after them cannot be read in its encoding");
    }

    pastSize = std::make_unique<RenderAudioPastSize>();
    bool opened = false;
    if (frameBytes > 0)
    {
        const int endian = (info.format & SF_FORMAT_ENDMASK) != SF_ENDIAN_FILE ? info.format & SF_FORMAT_ENDMASK
            : header.isBigEndian()                                             ? SF_ENDIAN_BIG
                                                                               : SF_ENDIAN_LITTLE;
        opened = pastSize->openFrames (descriptor, from, sub | endian, info.channels, info.samplerate, frameBytes);
    }
    else
        opened = pastSize->openWavBlocks (descriptor, from, wholeBlocksEnd, format);
    framesPastSize = pastSize->getFrames();

    if (! opened)
        return juce::Result::fail ("cannot read the audio of " + name + " past the size its writer left open, from byte " + juce::String (from));
    return juce::Result::ok();
}

int RenderInput::readInterleaved (float* into, int numFrames)
{
    const auto fromLibsndfile = framesKnown ? juce::jmin ((juce::int64) numFrames, framesOfLibsndfile - framesFromLibsndfile) : numFrames;
    int got = (int) juce::jmax ((sf_count_t) 0, sf_readf_float (sound, into, fromLibsndfile));
    framesFromLibsndfile += got;
    if (got < numFrames && pastSize != nullptr)
        got += pastSize->read (into + (size_t) got * (size_t) info.channels, numFrames - got);
    return got;
}

int RenderInput::read (juce::AudioBuffer<float>& block, int numFrames)
{
    jassert (numFrames <= block.getNumSamples() && block.getNumChannels() >= info.channels);
    const auto channels = (size_t) info.channels;
    interleaved.resize ((size_t) numFrames * channels);

    // The frames read on opening first.
    const auto early = juce::jmin ((size_t) numFrames, (firstFrames.size() - firstFramesGiven) / channels);
    std::copy_n (firstFrames.data() + firstFramesGiven, early * channels, interleaved.data());
    firstFramesGiven += early * channels;

    int got = (int) early;
    if (got < numFrames)
        got += readInterleaved (interleaved.data() + early * channels, numFrames - got);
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

juce::Result RenderInput::checkComplete()
{
    const bool decodingFailed = sf_error (sound) != SF_ERR_NO_ERROR;
    const auto reason = decodingFailed ? " (" + withoutFullStop (sf_strerror (sound)) + ")" : juce::String();
    const auto expected = getAnnouncedFrames();
    const bool fewer = expected >= 0 && framesRead < expected;
    const auto announced = juce::String (expected) + " frames its header announces";

    if (fewer && ! fromStream)
        return juce::Result::fail (name + " is cut short: " + juce::String (expected) + " frames were found in it, "
                                   + juce::String (framesRead) + " could be read (" + seconds ((double) expected, info.samplerate)
                                   + " announced, " + seconds ((double) framesRead, info.samplerate) + " there)" + reason);

    if (framesRead == 0)
        return juce::Result::fail (noAudioMessage());

    // A stream's header was written before its audio, by a program that
    // could not come back to it: what came is rendered.
    if (fromStream && (fewer || decodingFailed))
    {
        notes.add ("note: " + name + " ended early: "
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
