// The render tool's input reader, run in this process on files too large to
// render in a test (sparse, so that they take no room on disk): a size is
// believed unless the file disagrees with it, and the audio of a file whose
// writer left its sizes open is read to the file's end, past what its 32-bit
// sizes can hold, frames and blocks alike.
#include "RenderAudioPastSize.h"
#include "RenderInput.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

namespace
{
constexpr juce::uint32 soxWavSize = 0x7ffff000, soxAiffSize = 0x7f000000;

// A file of a header, audioBytes of audio (zeros, but for the bytes of the
// last frame, given) and what follows, written sparse.
struct SparseFile
{
    juce::MemoryBlock header;
    juce::uint64 audioBytes = 0;
    std::string lastFrame, after;

    juce::File write() const
    {
        const auto file = juce::File::createTempFile (".audio");
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const auto audioStart = (off_t) header.getSize(), audioEnd = audioStart + (off_t) audioBytes;
        const bool made = descriptor >= 0 && ::write (descriptor, header.getData(), header.getSize()) == (ssize_t) header.getSize()
            && ::ftruncate (descriptor, audioEnd) == 0
            && ::pwrite (descriptor, lastFrame.data(), lastFrame.size(), audioEnd - (off_t) lastFrame.size()) == (ssize_t) lastFrame.size()
            && ::pwrite (descriptor, after.data(), after.size(), audioEnd) == (ssize_t) after.size();
        if (descriptor >= 0)
            ::close (descriptor);
        EXPECT_TRUE (made);
        return file;
    }
};

std::string chunk (const char* id, const std::string& body, bool bigEndian = false)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    bigEndian ? out.writeIntBigEndian ((int) body.size()) : out.writeInt ((int) body.size());
    out.write (body.data(), body.size());
    if (body.size() % 2 != 0)
        out.writeByte (0);
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

// A WAV header of 8 channels of floats of sampleBits at 48 kHz up to its
// data chunk's size; riffSize counts what the file holds after the header,
// or, below 0, is the file's length as a writer that could not seek back
// writes it: the data chunk's end.
juce::MemoryBlock wavHeader (int sampleBits, juce::uint32 dataSize, juce::int64 bytesAfterData)
{
    const int frameBytes = 8 * sampleBits / 8;
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (juce::uint32) (36 + (juce::int64) dataSize + bytesAfterData));
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (3); // IEEE float
    header.writeShort (8);
    header.writeInt (48000);
    header.writeInt (48000 * frameBytes);
    header.writeShort ((short) frameBytes);
    header.writeShort ((short) sampleBits);
    header.write ("data", 4);
    header.writeInt ((int) dataSize);
    return header.getMemoryBlock();
}

// An AIFF header of 8 channels of 32-bit integers at 48 kHz up to its sound
// data, whose size is audioBytes; the FORM counts bytesAfterAudio after it.
juce::MemoryBlock aiffHeader (juce::uint32 audioBytes, juce::int64 bytesAfterAudio)
{
    juce::MemoryOutputStream header;
    header.write ("FORM", 4);
    header.writeIntBigEndian ((int) (juce::uint32) (4 + 26 + 16 + (juce::int64) audioBytes + bytesAfterAudio));
    header.write ("AIFFCOMM", 8);
    header.writeIntBigEndian (18);
    header.writeShortBigEndian (8);
    header.writeIntBigEndian ((int) (audioBytes / 32));
    header.writeShortBigEndian (32);
    header.writeShortBigEndian ((short) (16383 + 15)); // 48000 as an 80-bit extended number
    header.writeInt64BigEndian ((juce::int64) ((juce::uint64) 48000 << 48));
    header.write ("SSND", 4);
    header.writeIntBigEndian ((int) (audioBytes + 8));
    header.writeInt64 (0); // offset and block size
    return header.getMemoryBlock();
}

// A frame of 8 channels of 0.5: as floats of bits (WAV), or as big-endian
// 32-bit integers (AIFF).
std::string halves (int bits, bool aiff = false)
{
    std::string bytes;
    for (int c = 0; c < 8; ++c)
    {
        char b[8];
        const double d = 0.5;
        const float f = 0.5f;
        if (aiff)
            b[0] = 0x40, b[1] = b[2] = b[3] = 0;
        else
            std::memcpy (b, bits == 64 ? static_cast<const void*> (&d) : static_cast<const void*> (&f), (size_t) bits / 8);
        bytes.append (b, (size_t) bits / 8);
    }
    return bytes;
}

struct Read
{
    juce::Result opened = juce::Result::ok();
    juce::int64 frames = 0;
    float last = 0.0f, peak = 0.0f;
    bool complete = false;
};

Read readAll (const juce::File& file)
{
    Read read;
    RenderInput input;
    read.opened = input.open (file, file.getFileName());
    if (read.opened.failed())
        return read;

    juce::AudioBuffer<float> block (8, 65536);
    for (int got; (got = input.read (block, block.getNumSamples())) > 0;)
    {
        read.frames += got;
        read.last = block.getSample (input.getNumChannels() - 1, got - 1);
        read.peak = juce::jmax (read.peak, block.getMagnitude (0, got));
    }
    read.complete = input.checkComplete().wasOk() && input.getNotes().isEmpty();
    return read;
}
} // namespace

TEST (RenderInput, ASizeIsBelievedUnlessTheFileDisagrees)
{
    // A size as large as the one sox writes in place of one it cannot know
    // is left open only where the header around it is unfinished too and no
    // chunk follows: a complete file renders exactly its audio, and no
    // chunk after it is read as audio. Each file's last frame holds 0.5.
    const std::string list = chunk ("LIST", "INFOICMT" + std::string ("\x38\0\0\0", 4) + std::string (56, 'T'));
    const std::string anno = chunk ("ANNO", std::string (250 * 32, 'T'), true);
    const auto half = [] (int bits, bool aiff = false) { return halves (bits, aiff); };

    // clang-format off
    const struct
    {
        const char* what;
        SparseFile file;
        juce::int64 frames; // -1: refused as cut short
    } cases[] = {
        { "complete WAV of floats whose audio is sox's size, then a LIST chunk",
          { wavHeader (32, soxWavSize, (juce::int64) list.size()), soxWavSize, half (32), list },         soxWavSize / 32 },
        { "the same of doubles",
          { wavHeader (64, soxWavSize, (juce::int64) list.size()), soxWavSize, half (64), list },         soxWavSize / 64 },
        { "the same WAV, the LIST chunk not counted",
          { wavHeader (32, soxWavSize, 0), soxWavSize, half (32), list },                                 soxWavSize / 32 },
        { "complete AIFF whose audio is sox's size, then an ANNO chunk",
          { aiffHeader (soxAiffSize, (juce::int64) anno.size()), soxAiffSize, half (32, true), anno },    soxAiffSize / 32 },
        { "WAV as sox streams it, 1000 frames past its size",
          { wavHeader (64, soxWavSize, 0), soxWavSize + 1000 * 64, half (64), {} },                       soxWavSize / 64 + 1000 },
        { "AIFF as sox streams it, 1000 frames past its size",
          { aiffHeader (soxAiffSize, 0), soxAiffSize + 1000 * 32, half (32, true), {} },                 soxAiffSize / 32 + 1000 },
        { "complete WAV with its LIST chunk, cut in its audio",
          { wavHeader (32, soxWavSize, (juce::int64) list.size()), soxWavSize / 2, half (32), {} },      -1 },
        { "complete AIFF with its ANNO chunk, cut in its audio",
          { aiffHeader (soxAiffSize, (juce::int64) anno.size()), soxAiffSize / 2, half (32, true), {} }, -1 },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.file.write();
        const auto read = readAll (file);
        file.deleteFile();

        if (c.frames < 0)
        {
            EXPECT_TRUE (read.opened.getErrorMessage().contains (" is cut short: its header announces ")) << read.opened.getErrorMessage();
            continue;
        }
        ASSERT_TRUE (read.opened.wasOk()) << read.opened.getErrorMessage();
        EXPECT_EQ (read.frames, c.frames);
        EXPECT_NEAR (read.last, 0.5f, 1.0e-6f);
        EXPECT_LE (read.peak, 0.5f + 1.0e-6f);
        EXPECT_TRUE (read.complete);
    }
}

namespace
{
// What sox writes of a tone in the encoding, as a file; its data chunk's
// start and size found in it.
struct SoxWav
{
    std::string bytes;
    size_t dataStart = 0, dataSize = 0;
};

SoxWav soxWav (const std::string& options)
{
    const auto file = juce::File::createTempFile (".wav");
    const auto command = "sox -D -V1 -n " + options + " '" + file.getFullPathName().toStdString() + "' synth 1 sine 440 gain -3";
    EXPECT_EQ (std::system (command.c_str()), 0) << command;
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    file.deleteFile();

    SoxWav wav{ { static_cast<const char*> (data.getData()), data.getSize() } };
    for (size_t at = 12; at + 8 <= wav.bytes.size();)
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (wav.bytes.data() + at + 4);
        if (wav.bytes.compare (at, 4, "data") == 0)
        {
            wav.dataStart = at + 8;
            wav.dataSize = juce::jmin (size, wav.bytes.size() - at - 8);
            break;
        }
        at += 8 + size + (size & 1);
    }
    EXPECT_GT (wav.dataStart, 0u);
    return wav;
}

// The frames libsndfile decodes of the bytes as a file.
std::vector<float> decoded (const std::string& bytes, int& channels)
{
    const auto file = juce::File::createTempFile (".wav");
    file.replaceWithData (bytes.data(), bytes.size());
    SF_INFO info{};
    SNDFILE* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    std::vector<float> samples;
    if (sound != nullptr)
    {
        samples.resize ((size_t) (info.frames * info.channels));
        samples.resize ((size_t) (sf_readf_float (sound, samples.data(), info.frames) * info.channels));
        sf_close (sound);
    }
    channels = info.channels;
    file.deleteFile();
    return samples;
}
} // namespace

TEST (RenderInput, BlocksPastAnOpenSizeAreReadAsTheirFileDecodesThem)
{
    // The blocks of a WAV file's audio, read from where libsndfile would
    // stop, in windows of a few blocks each: as libsndfile decodes them in
    // the file they came from. Each starts its decoder anew.
    // clang-format off
    const struct
    {
        const char* what;
        std::string options;
    } cases[] = {
        { "IMA ADPCM",  "-r 48000 -c 2 -e ima-adpcm" },
        { "MS ADPCM",   "-r 48000 -c 2 -e ms-adpcm" },
        { "MS ADPCM, mono", "-r 44100 -c 1 -e ms-adpcm" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto wav = soxWav (c.options);
        int channels = 0;
        const auto reference = decoded (wav.bytes, channels);
        ASSERT_GT (reference.size(), 0u);

        const auto fmt = wav.bytes.find ("fmt ");
        const auto fmtSize = (size_t) juce::ByteOrder::littleEndianInt (wav.bytes.data() + fmt + 4);
        const auto blockAlign = (juce::int64) juce::ByteOrder::littleEndianShort (wav.bytes.data() + fmt + 8 + 12);
        const auto file = juce::File::createTempFile (".wav");
        file.replaceWithData (wav.bytes.data(), wav.dataStart + wav.dataSize); // nothing after the audio
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        RenderAudioPastSize past;
        ASSERT_TRUE (past.openWavBlocks (descriptor, (juce::int64) wav.dataStart, (juce::int64) (wav.dataStart + wav.dataSize),
                                         wav.bytes.substr (fmt + 8, fmtSize), 3 * blockAlign + 1));
        std::vector<float> read (reference.size() + 4096);
        size_t frames = 0;
        for (int got; (got = past.read (read.data() + frames * (size_t) channels, 100)) > 0;)
            frames += (size_t) got;
        read.resize (frames * (size_t) channels);
        ::close (descriptor);
        file.deleteFile();

        EXPECT_EQ (read.size(), reference.size());
        EXPECT_TRUE (read == reference);
    }
}

TEST (RenderInput, ReadsBlocksPastTheSizeAWriterLeftOpenToTheEndOfTheFile)
{
    // An IMA ADPCM WAV file as sox writes it to a pipe, whose data size
    // (0x7ffff000) stands for "not known": 2 GB of silent blocks, then
    // those of a second of a tone, past what libsndfile reads of the file.
    const auto tone = soxWav ("-r 48000 -c 2 -e ima-adpcm");
    const auto fmt = tone.bytes.data() + 20;
    const size_t blockAlign = juce::ByteOrder::littleEndianShort (fmt + 12), perBlock = juce::ByteOrder::littleEndianShort (fmt + 18);
    const size_t blocks = tone.dataSize / blockAlign;
    int channels = 0;
    const auto reference = decoded (tone.bytes.substr (0, tone.dataStart) + tone.bytes.substr (tone.dataStart, blocks * blockAlign), channels);
    ASSERT_EQ (soxWavSize % blockAlign, 0u);

    // The sizes sox leaves in a stream.
    SparseFile file;
    auto header = tone.bytes.substr (0, tone.dataStart);
    const juce::uint32 riff = soxWavSize + (juce::uint32) header.size() - 8;
    std::memcpy (header.data() + 4, &riff, 4);
    std::memcpy (header.data() + header.size() - 4, &soxWavSize, 4);
    file.header.append (header.data(), header.size());
    file.audioBytes = soxWavSize + blocks * blockAlign;
    file.lastFrame = tone.bytes.substr (tone.dataStart, blocks * blockAlign);
    const auto written = file.write();

    RenderInput input;
    const auto opened = input.open (written, "in.wav");
    ASSERT_TRUE (opened.wasOk()) << opened.getErrorMessage();
    const auto silentFrames = (juce::int64) (soxWavSize / blockAlign * perBlock);
    EXPECT_EQ (input.getAnnouncedFrames(), silentFrames + (juce::int64) (blocks * perBlock));

    juce::AudioBuffer<float> block (2, 65536);
    juce::int64 frames = 0;
    std::vector<float> past;
    for (int got; (got = input.read (block, block.getNumSamples())) > 0; frames += got)
        for (int i = 0; i < got; ++i)
            if (frames + i >= silentFrames)
                for (int c = 0; c < 2; ++c)
                    past.push_back (block.getSample (c, i));

    EXPECT_EQ (frames, silentFrames + (juce::int64) (blocks * perBlock));
    EXPECT_TRUE (past == reference);
    EXPECT_TRUE (input.checkComplete().wasOk());
    written.deleteFile();
}

TEST (RenderInput, AudioPastAnOpenSizeThatCannotBeReadThereIsRefused)
{
    // GSM 6.10, whose decoder carries its state from block to block, as sox
    // writes it to a pipe: the 2 GB its placeholder size covers, and 100
    // blocks more. What cannot be read is said before anything is read.
    const juce::File stream = juce::File::createTempFile (".wav");
    const auto command = "sox -D -V1 -n -r 8000 -c 1 -e gsm-full-rate -t wav - synth 0.1 sine 440 | cat > '" + stream.getFullPathName().toStdString() + "'";
    ASSERT_EQ (std::system (command.c_str()), 0);
    juce::MemoryBlock bytes;
    stream.loadFileAsData (bytes);
    stream.deleteFile();
    const std::string sox (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto dataStart = sox.find ("data") + 8;
    const auto placeholder = (juce::uint64) juce::ByteOrder::littleEndianInt (sox.data() + dataStart - 4);

    SparseFile file;
    file.header.append (sox.data(), dataStart);
    file.audioBytes = placeholder + 100 * 65;
    const auto written = file.write();

    RenderInput input;
    const auto opened = input.open (written, "in.wav");
    written.deleteFile();
    EXPECT_TRUE (opened.getErrorMessage().contains ("in.wav: its writer left the size of its audio open, and libsndfile reads the first "
                                                    + juce::String (placeholder) + " bytes of its audio, as far as that size goes; the 6500 "
                                                                                   "bytes after them cannot be read in its encoding"))
        << opened.getErrorMessage();
}
