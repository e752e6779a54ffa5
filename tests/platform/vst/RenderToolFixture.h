// What the tests of the render tool share: running it as a user runs it, the
// WAV files they hand it, byte by byte in the forms such files take (damaged
// ones included), and a test folder with a bank of unit impulses.
#pragma once

#include "FormatHandler.h"
#include "PMPresetBankFormat.h"
#include "RenderToolRun.h"
#include "TestBanks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>

namespace rendertool
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// The tool's command line: the plug-in, the tests' tail of 0.1 s (unless
// the arguments give another), then the arguments, as bytes.
inline std::vector<std::string> toolCommand (const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{ VQM_RENDER_TOOL, "--plugin", VQM_PLUGIN_MODULE, "--tail", "0.1" };
    command.insert (command.end(), arguments.begin(), arguments.end());
    return command;
}

inline std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Runs the tool with its arguments; with shellLimits (commands of sh such as
// "ulimit -v 1000") it runs under those limits.
inline Run render (const juce::StringArray& arguments, const juce::String& shellLimits = {})
{
    juce::StringArray command;
    for (auto& word : toolCommand ({}))
        command.add (juce::String::fromUTF8 (word.c_str()));
    command.addArray (arguments);

    if (shellLimits.isNotEmpty())
    {
        juce::String line = shellLimits + "; exec";
        for (auto& word : command)
            line << " '" << word.replace ("'", "'\\''") << "'";
        command = { "/bin/sh", "-c", line };
    }

    std::vector<std::string> words;
    for (auto& word : command)
        words.push_back (word.toStdString());

    const auto run = runTool (words);
    return { run.exitCode(), juce::String::fromUTF8 (run.output.data(), (int) run.output.size()) };
}

// A stereo 32-bit float WAV of a quiet tone, with one sample set to the given value.
inline void writeWav (const juce::File& file, int length, int at, float value)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.1f * std::sin (0.01f * (float) (i + 7 * c)));
    if (at >= 0)
        audio.setSample (0, at, value);

    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, length));
}

// The forms a WAV file takes, each of 16-bit PCM of a quiet tone, holding
// heldFrames of the announcedFrames its header announces.
enum class WavForm
{
    riff,
    rf64, // the sizes in a 'ds64' chunk, the data chunk's own size left open
    extensible, // WAVE_FORMAT_EXTENSIBLE, with its channel mask
    twoDataChunks, // the held frames in a first data chunk, the rest announced by a second
    chunkAfterData, // a LIST chunk after the audio
    // Damaged headers.
    riffSizeTooSmall, // the RIFF chunk ends after 'fmt ', the audio follows
    fmtSizeHuge, // 'fmt ' of 0xFFFFFFFF bytes
    listSizeHugeBeforeData, // a LIST chunk of 0xFFFFFFF0 bytes before the audio
    oddChunkWithoutPad, // a chunk of 3 bytes before the audio, without its pad byte
    dataBeforeFmt,
    rf64DataOf2To63, // RF64 whose 'ds64' gives 2^63 bytes of audio
    dataSizeZero, // the sizes of a writer that never completed its header, the audio after it
    infoBeforeDataSizeZero, // the same after a LIST/INFO text that starts with an overlong form (C0 80)
    // Sizes left open by a writer that could not seek back to complete them.
    sizesLeftOpen, // RIFF and data of 0xFFFFFFFF
    dataSizeLeftOpen, // data of 0xFFFFFFFF
    notClosed, // RIFF of 8 and data of 0, as libsndfile reads a file whose writer never closed it
};

inline juce::MemoryBlock wavBytes (WavForm form, juce::uint32 rate, juce::uint32 announcedFrames, juce::uint32 heldFrames,
                                   int channels = 2, juce::uint32 channelMask = 3)
{
    const auto frameBytes = (juce::uint32) (2 * channels);
    juce::MemoryOutputStream audio;
    for (juce::uint32 i = 0; i < heldFrames; ++i)
        for (int c = 0; c < channels; ++c)
            audio.writeShort ((short) (3000.0 * std::sin (0.01 * (double) (i + 7 * (juce::uint32) c))));

    juce::MemoryOutputStream fmt;
    const bool extensible = form == WavForm::extensible;
    fmt.writeShort ((short) (extensible ? 0xfffe : 1));
    fmt.writeShort ((short) channels);
    fmt.writeInt ((int) rate);
    fmt.writeInt ((int) (rate * frameBytes));
    fmt.writeShort ((short) frameBytes);
    fmt.writeShort (16);
    if (extensible)
    {
        const unsigned char pcm[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        fmt.writeShort (22);
        fmt.writeShort (16);
        fmt.writeInt ((int) channelMask);
        fmt.write (pcm, sizeof (pcm));
    }

    juce::MemoryOutputStream chunks;
    auto chunk = [&chunks] (const char* id, juce::uint32 size, const void* data, size_t bytes) {
        chunks.write (id, 4);
        chunks.writeInt ((int) size);
        chunks.write (data, bytes);
    };

    const juce::uint64 announcedBytes = (juce::uint64) announcedFrames * frameBytes;
    const auto fmtSize = (juce::uint32) fmt.getDataSize();
    auto dataChunk = [&] (juce::uint32 size) { chunk ("data", size, audio.getData(), audio.getDataSize()); };

    switch (form)
    {
        case WavForm::rf64:
        case WavForm::rf64DataOf2To63:
            chunk ("fmt ", fmtSize, fmt.getData(), fmt.getDataSize());
            dataChunk (0xffffffff);
            break;
        case WavForm::twoDataChunks:
            chunk ("fmt ", fmtSize, fmt.getData(), fmt.getDataSize());
            dataChunk ((juce::uint32) audio.getDataSize());
            chunk ("data", (juce::uint32) (announcedBytes - audio.getDataSize()), nullptr, 0);
            break;
        case WavForm::fmtSizeHuge:
            chunk ("fmt ", 0xffffffff, fmt.getData(), fmt.getDataSize());
            dataChunk ((juce::uint32) announcedBytes);
            break;
        case WavForm::listSizeHugeBeforeData:
            chunk ("fmt ", fmtSize, fmt.getData(), fmt.getDataSize());
            chunk ("LIST", 0xfffffff0, "INFO", 4);
            dataChunk ((juce::uint32) announcedBytes);
            break;
        case WavForm::oddChunkWithoutPad:
            chunk ("fmt ", fmtSize, fmt.getData(), fmt.getDataSize());
            chunk ("junk", 3, "abc", 3);
            dataChunk ((juce::uint32) announcedBytes);
            break;
        case WavForm::dataBeforeFmt:
            dataChunk ((juce::uint32) announcedBytes);
            chunk ("fmt ", fmtSize, fmt.getData(), fmt.getDataSize());
            break;
        case WavForm::dataSizeZero:
        case WavForm::notClosed:
            chunk ("fmt ", fmtSize, fmt.getData(), fmt.getDataSize());
            dataChunk (0);
            break;
        case WavForm::infoBeforeDataSizeZero:
        {
            const auto text = "\xc0\x80" + std::string (300, 'A');
            juce::MemoryOutputStream info;
            info.write ("INFO", 4);
            info.write ("INAM", 4);
            info.writeInt ((int) text.size());
            info.write (text.data(), text.size());
            chunk ("fmt ", fmtSize, fmt.getData(), fmt.getDataSize());
            chunk ("LIST", (juce::uint32) info.getDataSize(), info.getData(), info.getDataSize());
            dataChunk (0);
            break;
        }
        case WavForm::sizesLeftOpen:
        case WavForm::dataSizeLeftOpen:
            chunk ("fmt ", fmtSize, fmt.getData(), fmt.getDataSize());
            dataChunk (0xffffffff);
            break;
        case WavForm::riff:
        case WavForm::extensible:
        case WavForm::chunkAfterData:
        case WavForm::riffSizeTooSmall:
            chunk ("fmt ", fmtSize, fmt.getData(), fmt.getDataSize());
            dataChunk ((juce::uint32) announcedBytes);
            if (form == WavForm::chunkAfterData)
                chunk ("LIST", 4, "INFO", 4);
            break;
    }

    // The sizes of the whole file as its writer meant it.
    juce::uint64 riffSize = 4 + chunks.getDataSize() + announcedBytes - audio.getDataSize();
    if (form == WavForm::riffSizeTooSmall)
        riffSize = 4 + 8 + fmtSize;
    if (form == WavForm::dataSizeZero || form == WavForm::infoBeforeDataSizeZero)
        riffSize = 0;
    if (form == WavForm::sizesLeftOpen)
        riffSize = 0xffffffff;
    if (form == WavForm::notClosed)
        riffSize = 8;

    juce::MemoryOutputStream file;
    if (form == WavForm::rf64 || form == WavForm::rf64DataOf2To63)
    {
        const bool huge = form == WavForm::rf64DataOf2To63;
        file.write ("RF64", 4);
        file.writeInt (-1);
        file.write ("WAVE", 4);
        file.write ("ds64", 4);
        file.writeInt (28);
        file.writeInt64 (huge ? std::numeric_limits<juce::int64>::min() : (juce::int64) (riffSize + 36));
        file.writeInt64 (huge ? std::numeric_limits<juce::int64>::min() : (juce::int64) announcedBytes);
        file.writeInt64 ((juce::int64) announcedFrames);
        file.writeInt (0);
    }
    else
    {
        file.write ("RIFF", 4);
        file.writeInt ((int) riffSize);
        file.write ("WAVE", 4);
    }
    file << chunks.getMemoryBlock();
    return file.getMemoryBlock();
}

// An RF64 file of 8-bit mono at 48 kHz, frames of a ramp, whose 'ds64'
// chunk gives the sizes of the whole file and of its audio and its frame
// count as given; its data chunk's own size left open, as RF64 leaves it.
inline juce::MemoryBlock rf64MonoBytes (juce::int64 riffSize, juce::int64 dataSize, juce::int64 sampleCount, int frames)
{
    juce::MemoryOutputStream file;
    file.write ("RF64", 4);
    file.writeInt (-1);
    file.write ("WAVEds64", 8);
    file.writeInt (28);
    file.writeInt64 (riffSize);
    file.writeInt64 (dataSize);
    file.writeInt64 (sampleCount);
    file.writeInt (0);
    const unsigned char fmt[] = { 1, 0, 1, 0, 0x80, 0xbb, 0, 0, 0x80, 0xbb, 0, 0, 1, 0, 8, 0 };
    file.write ("fmt ", 4);
    file.writeInt (16);
    file.write (fmt, sizeof (fmt));
    file.write ("data", 4);
    file.writeInt (-1);
    for (int i = 0; i < frames; ++i)
        file.writeByte ((char) (128 + i % 50));
    return file.getMemoryBlock();
}

// An AIFF file of stereo 16-bit audio of a quiet tone at 48 kHz, whose audio
// starts offset bytes into its sound data chunk; with sizesLeftOpen its FORM
// and SSND sizes are 0xFFFFFFFF, as a writer that could not seek back leaves
// them.
inline juce::MemoryBlock aiffBytes (int frames, int offset = 0, bool sizesLeftOpen = false)
{
    juce::MemoryOutputStream body;
    body.write ("AIFF", 4);

    body.write ("COMM", 4);
    body.writeIntBigEndian (18);
    body.writeShortBigEndian (2);
    body.writeIntBigEndian (frames);
    body.writeShortBigEndian (16);
    // 48000 as an 80-bit extended number: exponent 16383 + 15, then the
    // mantissa with its leading one.
    body.writeShortBigEndian ((short) (16383 + 15));
    body.writeInt64BigEndian ((juce::int64) ((juce::uint64) 48000 << 48));

    body.write ("SSND", 4);
    body.writeIntBigEndian (sizesLeftOpen ? -1 : 8 + offset + frames * 4);
    body.writeIntBigEndian (offset);
    body.writeIntBigEndian (0);
    for (int i = 0; i < offset; ++i)
        body.writeByte (0);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            body.writeShortBigEndian ((short) (3000.0 * std::sin (0.01 * (double) (i + 7 * c))));

    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    file.writeIntBigEndian (sizesLeftOpen ? -1 : (int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

// A stereo 16-bit FLAC file of a quiet tone at 48 kHz; without its count, its
// STREAMINFO gives 0 frames, as an encoder writing a stream leaves it.
inline juce::MemoryBlock flacBytes (int frames, bool withCount = true)
{
    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.1f * std::sin (0.01f * (float) (i + 7 * c)));

    juce::MemoryBlock flac;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (flac, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release(); // the writer owns it now
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }

    // "fLaC", the STREAMINFO block's header, then its 36-bit frame count
    // from the low half of byte 13 of the block.
    if (! withCount && flac.getSize() > 26)
    {
        auto* bytes = static_cast<juce::uint8*> (flac.getData());
        bytes[8 + 13] &= 0xf0;
        std::fill (bytes + 8 + 14, bytes + 8 + 18, (juce::uint8) 0);
    }
    return flac;
}

// The kind of what stands at the file's path (S_IFREG, S_IFLNK, ...), 0 for nothing.
inline mode_t kindAt (const juce::File& file)
{
    struct stat st;
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// The frames of the stereo WAV file, -1 when it is none.
inline juce::int64 stereoWavFrames (const juce::File& file)
{
    if (kindAt (file) != S_IFREG)
        return -1;
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && reader->numChannels == 2 ? reader->lengthInSamples : -1;
}

inline bool isStereoWav (const juce::File& file)
{
    return stereoWavFrames (file) > 4800;
}

inline bool holds (const juce::File& file, const char* text)
{
    return kindAt (file) == S_IFREG && file.loadFileAsString() == text;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vqm-render");
        ASSERT_TRUE (folder.createDirectory());
        bank = folder.getChildFile ("units.vintrafelsorQMPresetBank");
        ASSERT_EQ (TestBanks::write (bank, { TestBanks::unitSet (48000.0) }), "");
        output = folder.getChildFile ("out.wav");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // What the plug-in's bank loader says of a bank and preset.
    static juce::String loaderMessage (const juce::File& file, int preset)
    {
        RnLib::FormatHandler<PMPresetBankFormat> loader (32);
        return loader.loadPreset (file, preset, 48000.0).getErrorMessage();
    }

    // The temporary files the tool left in the folder.
    int temporaryFilesLeft (const juce::File& in) const
    {
        return in.findChildFiles (juce::File::findFilesAndDirectories, true, ".vqm-render-*").size();
    }

    // The size of the file in the folder that the process has open for
    // writing: the output being written, with a name or without one (which
    // the system shows as "<folder>/#<inode> (deleted)"); -1 when it has
    // none open.
    static juce::int64 sizeBeingWritten (pid_t process, const juce::File& in)
    {
        const auto fds = "/proc/" + std::to_string (process) + "/fd";
        const auto inFolder = pathOf (in) + "/";
        DIR* const listing = opendir (fds.c_str());
        juce::int64 size = -1;

        for (dirent* entry; listing != nullptr && size < 0 && (entry = readdir (listing)) != nullptr;)
        {
            const auto fd = fds + "/" + entry->d_name;
            char linked[4096];
            const auto length = readlink (fd.c_str(), linked, sizeof (linked));
            if (length <= 0 || std::string (linked, (size_t) length).rfind (inFolder, 0) != 0)
                continue;

            // Its flags, in octal, from the line "flags:" of its fdinfo.
            const auto info = juce::File ("/proc/" + std::to_string (process) + "/fdinfo/" + entry->d_name).loadFileAsString();
            const auto flags = std::strtol (info.fromFirstOccurrenceOf ("flags:", false, false).trimStart().toRawUTF8(), nullptr, 8);
            struct stat st;
            if ((flags & O_ACCMODE) != O_RDONLY && ::stat (fd.c_str(), &st) == 0)
                size = (juce::int64) st.st_size;
        }

        if (listing != nullptr)
            closedir (listing);
        return size;
    }

    static bool isWritingIn (pid_t process, const juce::File& in)
    {
        return sizeBeingWritten (process, in) >= 0;
    }

    // Whether the process has ended (it may wait, a zombie, to be reaped).
    static bool hasEnded (pid_t process)
    {
        const auto stat = juce::File ("/proc/" + std::to_string (process) + "/stat").loadFileAsString();
        const auto state = stat.fromLastOccurrenceOf (")", false, false).trimStart();
        return state.isEmpty() || state[0] == 'Z' || state[0] == 'X';
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File folder, bank, output;
};
} // namespace rendertool
