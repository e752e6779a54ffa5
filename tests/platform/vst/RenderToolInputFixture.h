// What the tests of the render tool's input share: inputs made by sox, an
// encoder apart from libsndfile, as a user's files and streams are, and
// their bytes rendered as a file, through a pipe or through a FIFO.
#pragma once

#include "RenderToolFixture.h"

#include <sndfile.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rendertool
{
// The tests' tail of 0.1 s at 48 kHz, rendered after the input.
inline constexpr int tailFrames = 4800;

inline std::string quoted (const std::string& word)
{
    std::string q = "'";
    for (char c : word)
        q += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return q + "'";
}

inline std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

inline std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// What sox writes of 0.25 s of a tone at 48 kHz (two channels unless the
// options say otherwise), of the type: to a file, whose header it completes
// at the end, or toPipe to a pipe, where it cannot go back to its header.
// Without dither, so that each run writes the same bytes.
inline std::string soxTone (const juce::File& folder, const std::string& options, const std::string& type, bool toPipe)
{
    const auto out = quoted (pathOf (folder.getChildFile ("sox.out")));
    const std::string output = toPipe ? "-t " + type + " - synth 0.25 sine 440 gain -3 | cat > " + out
                                      : "-t " + type + " " + out + " synth 0.25 sine 440 gain -3";
    const auto run = runTool ({ "/bin/sh", "-c", "sox -D -V1 -n -r 48000 -c 2 " + options + " " + output });
    EXPECT_EQ (run.exitCode(), 0) << "sox " << options << " " << type << ": " << run.output;
    return bytesOf (folder.getChildFile ("sox.out"));
}

// What libsndfile writes of 0.25 s of a tone at 48 kHz in the format
// (SF_FORMAT_ values), with the comment.
inline std::string libsndfileTone (const juce::File& folder, int format, const std::string& comment, int channels = 2)
{
    const auto file = folder.getChildFile ("libsndfile.out");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    EXPECT_NE (sound, nullptr) << sf_strerror (nullptr);
    if (sound == nullptr)
        return {};
    sf_set_string (sound, SF_STR_COMMENT, comment.c_str());
    std::vector<short> samples ((size_t) channels * 12000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (short) (8000.0 * std::sin (0.05 * (double) (i / (size_t) channels)));
    sf_writef_short (sound, samples.data(), 12000);
    sf_close (sound);
    return bytesOf (file);
}

enum class Way
{
    file,
    pipe,
    fifo,
};

struct Rendered
{
    int exitCode = -1;
    std::string output;
    bool written = false;
    std::vector<float> samples; // interleaved stereo
    juce::int64 frames() const { return (juce::int64) samples.size() / 2; }
};

inline std::vector<float> samplesOf (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || reader->numChannels != 2)
        return {};
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    std::vector<float> samples;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            samples.push_back (audio.getSample (c, i));
    return samples;
}

// Writes the bytes into the FIFO once the tool opens it to read, as a
// program at its other end would; waits a bounded time for the tool.
inline void feedFifo (const juce::File& fifo, const std::string& bytes)
{
    int to = -1;
    for (int waited = 0; to < 0 && waited < 60000; waited += 5)
    {
        to = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (to < 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ASSERT_GE (to, 0) << "the tool did not open the FIFO";
    ::fcntl (to, F_SETFL, 0);
    for (size_t done = 0; done < bytes.size();)
    {
        const ssize_t wrote = ::write (to, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += (size_t) wrote;
    }
    ::close (to);
}

class RenderToolInput : public RenderTool
{
protected:
    // Renders the bytes given the way asked: as a file named name, through
    // a pipe as /dev/stdin, or through a FIFO (named name, when given);
    // environment is added to the tool's, and its limits are limits.
    Rendered renderBytes (const std::string& bytes, Way way, const std::string& name = "in.bin",
                          const std::vector<std::string>& environment = {}, const ToolLimits& limits = {})
    {
        output.deleteFile();
        std::string input = "/dev/stdin";
        const auto fifo = folder.getChildFile (way == Way::fifo && name != "in.bin" ? name : std::string ("in.fifo"));
        if (way == Way::file)
        {
            input = pathOf (folder.getChildFile (name));
            juce::FileOutputStream file (folder.getChildFile (name));
            EXPECT_TRUE (file.openedOk() && file.setPosition (0) && file.truncate().wasOk() && file.write (bytes.data(), bytes.size()));
        }
        if (way == Way::fifo)
        {
            fifo.deleteFile();
            EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
            input = pathOf (fifo);
        }

        const auto run = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), input }), limits,
                                  way == Way::fifo ? std::function<void (pid_t)> ([&] (pid_t) { feedFifo (fifo, bytes); })
                                                   : std::function<void (pid_t)>(),
                                  { environment, way == Way::pipe ? &bytes : nullptr });
        Rendered r{ run.exitCode(), run.output, output.existsAsFile(), {} };
        if (r.written)
            r.samples = samplesOf (output);
        return r;
    }
};
} // namespace rendertool
