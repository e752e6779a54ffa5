// Checks a stereo 32-bit float WAV file as the render tool writes it: its
// header byte by byte (RIFF, or RF64 whose 'ds64' chunk holds the sizes),
// and what libsndfile, JUCE and sox read of it, none of them complaining.
#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace floatwav
{
// A little-endian number of count bytes at the offset.
inline std::uint64_t numberAt (const juce::MemoryBlock& bytes, size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = count; --i >= 0;)
        value = (value << 8) | (std::uint8_t) bytes[at + (size_t) i];
    return value;
}

inline std::string idAt (const juce::MemoryBlock& bytes, size_t at)
{
    return std::string (static_cast<const char*> (bytes.getData()) + at, 4);
}

// The lines of libsndfile's log where it finds fault with a file: it marks
// them with '*', or calls them a warning.
inline std::string complaintsIn (const std::string& log)
{
    std::istringstream lines (log);
    std::string complaints;
    for (std::string line; std::getline (lines, line);)
    {
        const auto start = line.find_first_not_of (" \t");
        if (start != std::string::npos && (line[start] == '*' || line.find ("arning") != std::string::npos))
            complaints += line + "\n";
    }
    return complaints;
}

// What soxi prints of the file, its words on standard error included.
inline std::string soxiSays (const juce::File& file)
{
    juce::ChildProcess soxi;
    if (! soxi.start (juce::StringArray{ "soxi", file.getFullPathName() }))
        return "soxi could not be started";
    const auto said = soxi.readAllProcessOutput().toStdString();
    soxi.waitForProcessToFinish (60000);
    return said;
}

/** Expects the file to be a stereo 32-bit float WAV of the frames at the
    rate, RIFF or RF64 as asked; askSox also has soxi read it (which reads
    RF64 to its end, a minute for 4 GB of a sparse file). */
inline void expectFloatWav (const juce::File& file, int rate, std::uint64_t frames, bool rf64, bool askSox)
{
    const auto fileBytes = (std::uint64_t) file.getSize();
    const std::uint64_t dataBytes = frames * 8;

    // The header, chunk by chunk, to the start of the audio.
    juce::MemoryBlock header;
    {
        juce::FileInputStream in (file);
        ASSERT_TRUE (in.openedOk());
        in.readIntoMemoryBlock (header, 4096);
    }
    ASSERT_GE (header.getSize(), (size_t) 12);
    EXPECT_EQ (idAt (header, 0), rf64 ? "RF64" : "RIFF");
    EXPECT_EQ (numberAt (header, 4, 4), rf64 ? 0xffffffff : fileBytes - 8);
    EXPECT_EQ (idAt (header, 8), "WAVE");

    bool fmtSeen = false, factSeen = false, ds64Seen = false, dataSeen = false;
    size_t at = 12;
    for (; at + 8 <= header.getSize(); at += 8 + (size_t) numberAt (header, at + 4, 4) + (numberAt (header, at + 4, 4) & 1))
    {
        const auto id = idAt (header, at);
        const auto size = numberAt (header, at + 4, 4);
        const size_t body = at + 8;
        SCOPED_TRACE ("chunk '" + id + "'");

        if (id == "ds64")
        {
            ASSERT_EQ (size, 28u);
            ASSERT_EQ (at, (size_t) 12) << "'ds64' is the first chunk of RF64";
            EXPECT_EQ (numberAt (header, body, 8), fileBytes - 8);
            EXPECT_EQ (numberAt (header, body + 8, 8), dataBytes);
            EXPECT_EQ (numberAt (header, body + 16, 8), frames);
            EXPECT_EQ (numberAt (header, body + 24, 4), 0u);
            ds64Seen = true;
        }
        else if (id == "fmt ")
        {
            // WAVE_FORMAT_IEEE_FLOAT in the 18 bytes of WAVEFORMATEX, with
            // no extension.
            EXPECT_EQ (size, 18u);
            EXPECT_EQ (numberAt (header, body, 2), 3u);
            EXPECT_EQ (numberAt (header, body + 2, 2), 2u);
            EXPECT_EQ (numberAt (header, body + 4, 4), (std::uint64_t) rate);
            EXPECT_EQ (numberAt (header, body + 8, 4), (std::uint64_t) rate * 8);
            EXPECT_EQ (numberAt (header, body + 12, 2), 8u);
            EXPECT_EQ (numberAt (header, body + 14, 2), 32u);
            EXPECT_EQ (numberAt (header, body + 16, 2), 0u);
            fmtSeen = true;
        }
        else if (id == "fact")
        {
            EXPECT_EQ (size, 4u);
            EXPECT_EQ (numberAt (header, body, 4), frames);
            factSeen = true;
        }
        else if (id == "data")
        {
            EXPECT_EQ (size, rf64 ? 0xffffffff : dataBytes);
            EXPECT_EQ (body + dataBytes, fileBytes) << "the audio ends the file";
            dataSeen = true;
            break;
        }
    }
    EXPECT_TRUE (dataSeen);
    EXPECT_TRUE (fmtSeen);
    EXPECT_EQ (ds64Seen, rf64);
    // RF64 gives the frame count in 'ds64' alone.
    EXPECT_EQ (factSeen, ! rf64);

    // libsndfile, without a word of fault in its log.
    SF_INFO info{};
    SNDFILE* const sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (sound, nullptr) << sf_strerror (nullptr);
    std::string log (16384, '\0');
    sf_command (sound, SFC_GET_LOG_INFO, log.data(), (int) log.size() - 1);
    log.resize (std::strlen (log.c_str()));
    sf_close (sound);
    EXPECT_EQ ((std::uint64_t) info.frames, frames);
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.samplerate, rate);
    EXPECT_EQ (info.format, (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT);
    EXPECT_EQ (complaintsIn (log), "") << log;

    // JUCE's reader.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((std::uint64_t) reader->lengthInSamples, frames);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, (double) rate);
    EXPECT_TRUE (reader->usesFloatingPointData);

    // sox, without a warning.
    if (askSox)
    {
        const auto said = soxiSays (file);
        EXPECT_EQ (said.find ("WARN"), std::string::npos) << said;
        EXPECT_NE (said.find ("= " + std::to_string (frames) + " samples"), std::string::npos) << said;
        EXPECT_NE (said.find ("32-bit Floating Point PCM"), std::string::npos) << said;
    }
}
} // namespace floatwav
