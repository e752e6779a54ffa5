// vqm_render: renders multichannel audio through the plug-in with our test
// host, as a VST host would, into a stereo WAV file. Without an input file it
// renders a generated 5.1 demonstration: a short signal on each loudspeaker in turn.
// What cannot work stops it before rendering, in the words of the plug-in's
// own code: a bank or preset its bank loader cannot load, an input WAV file
// cut short. Output that is not finite is reported and not written.
#include "VstTestHost.h"
#include "FormatHandler.h"
#include "PMDefaultPresetBank.h"
#include "PMPresetBankFormat.h"
#include "PluginStateNames.h"

#include <JuceHeader.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
struct Layout
{
    const char* name;
    int32_t type;
    int channels;
};

const Layout layouts[] = {
    { "mono", Vst2::Arrangement::mono, 1 },
    { "stereo", Vst2::Arrangement::stereo, 2 },
    { "3.0", Vst2::Arrangement::cine30, 3 },
    { "quad", Vst2::Arrangement::music40, 4 },
    { "5.0", Vst2::Arrangement::s50, 5 },
    { "5.1", Vst2::Arrangement::s51, 6 },
    { "6.1", Vst2::Arrangement::music61, 7 },
    { "7.0", Vst2::Arrangement::cine70, 7 },
    { "7.1", Vst2::Arrangement::cine71, 8 },
    { "7.1music", Vst2::Arrangement::music71, 8 },
};

const Layout* layoutByName (const juce::String& name)
{
    for (auto& l : layouts)
        if (name.equalsIgnoreCase (l.name))
            return &l;
    return nullptr;
}

const Layout* layoutForChannels (int channels)
{
    static const char* const byCount[] = { "mono", "stereo", "3.0", "quad", "5.0", "5.1", "7.0", "7.1" };
    return channels >= 1 && channels <= 8 ? layoutByName (byCount[channels - 1]) : nullptr;
}

void usage()
{
    std::fprintf (stderr,
                  "usage: vqm_render [options] [input.wav]\n"
                  "Renders 1 to 8 channels of loudspeaker audio to binaural stereo through the plug-in.\n"
                  "Without an input file, a generated 5.1 demonstration is rendered.\n"
                  "  --plugin FILE   plug-in module (default: vintrafelsorQM.so beside this program's build folder)\n"
                  "  --output FILE   stereo WAV to write (default: vintrafelsorQM-render.wav)\n"
                  "  --bank FILE     preset bank file (default: the plug-in's default bank)\n"
                  "  --preset N      preset number in the bank (default 0)\n"
                  "  --layout NAME   input layout: mono stereo 3.0 quad 5.0 5.1 6.1 7.0 7.1 7.1music\n"
                  "                  (default: from the channel count)\n"
                  "  --block N       block size handed to the plug-in (default 512)\n"
                  "  --tail SECONDS  silence rendered after the input (default 2)\n");
}

// The demonstration: a noise burst train on each 5.1 loudspeaker in turn
// (a low tone on the Lfe channel), 48 kHz.
juce::AudioBuffer<float> makeDemo (double rate)
{
    const int perSpeaker = (int) (1.6 * rate);
    juce::AudioBuffer<float> demo (6, perSpeaker * 6);
    demo.clear();
    juce::Random random (20261214);

    for (int speaker = 0; speaker < 6; ++speaker)
    {
        float* out = demo.getWritePointer (speaker) + speaker * perSpeaker;
        float b0 = 0, b1 = 0, b2 = 0;

        for (int burst = 0; burst < 3; ++burst)
        {
            const int start = (int) (burst * 0.4 * rate), length = (int) (0.25 * rate);

            for (int i = 0; i < length; ++i)
            {
                const float env = std::sin (juce::MathConstants<float>::pi * (float) i / (float) length);
                float v;

                if (speaker == 3) // Lfe
                    v = 0.5f * std::sin (juce::MathConstants<float>::twoPi * 50.0f * (float) (start + i) / (float) rate);
                else
                {
                    // Pinkish noise: white noise through a few leaky integrators.
                    const float white = random.nextFloat() * 2.0f - 1.0f;
                    b0 = 0.99765f * b0 + white * 0.0990460f;
                    b1 = 0.96300f * b1 + white * 0.2965164f;
                    b2 = 0.57000f * b2 + white * 1.0526913f;
                    v = 0.12f * (b0 + b1 + b2 + white * 0.1848f);
                }

                out[start + i] = v * env;
            }
        }
    }

    return demo;
}

// For a RIFF WAV file: the bytes of audio its header announces and the
// bytes the file holds after the start of the data (both -1 when the
// file is no WAV file or its data chunk announces no fixed size).
void wavDataSizes (const juce::File& file, juce::int64& announced, juce::int64& present)
{
    announced = present = -1;
    juce::FileInputStream in (file);
    char riff[4], wave[4];

    if (in.failedToOpen() || in.read (riff, 4) != 4)
        return;
    in.readInt();
    if (in.read (wave, 4) != 4 || std::memcmp (riff, "RIFF", 4) != 0 || std::memcmp (wave, "WAVE", 4) != 0)
        return;

    const juce::int64 total = in.getTotalLength();

    while (in.getPosition() + 8 <= total)
    {
        char id[4];
        in.read (id, 4);
        const juce::int64 size = (juce::int64) (juce::uint32) in.readInt();

        if (std::memcmp (id, "data", 4) == 0)
        {
            if (size != 0 && size != 0xffffffff) // streamed files leave it open
            {
                announced = size;
                present = total - in.getPosition();
            }
            return;
        }

        in.setPosition (in.getPosition() + size + (size & 1));
    }
}

juce::String dbText (float peak)
{
    return peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS" : "-inf dBFS";
}

void progress (double fraction, bool show)
{
    if (! show)
        return;
    const int width = 40, filled = (int) (fraction * width + 0.5);
    std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (width - filled), '.').c_str(), (int) (fraction * 100.0 + 0.5));
    std::fflush (stderr);
}
}

int main (int argc, char** argv)
{
    juce::String pluginPath, outputPath = "vintrafelsorQM-render.wav", bankPath, layoutName, inputPath;
    int preset = 0, block = 512;
    double tailSeconds = 2.0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        auto value = [&]() -> juce::String {
            if (i + 1 >= argc)
            {
                std::fprintf (stderr, "%s needs a value\n", argv[i]);
                std::exit (2);
            }
            return juce::String (argv[++i]);
        };

        if (arg == "--plugin")
            pluginPath = value();
        else if (arg == "--output" || arg == "-o")
            outputPath = value();
        else if (arg == "--bank")
            bankPath = value();
        else if (arg == "--preset")
            preset = value().getIntValue();
        else if (arg == "--layout")
            layoutName = value();
        else if (arg == "--block")
            block = value().getIntValue();
        else if (arg == "--tail")
            tailSeconds = value().getDoubleValue();
        else if (arg == "--help" || arg == "-h")
        {
            usage();
            return 0;
        }
        else if (arg.startsWith ("-"))
        {
            std::fprintf (stderr, "unknown option %s\n", argv[i]);
            usage();
            return 2;
        }
        else if (inputPath.isEmpty())
            inputPath = arg;
        else
        {
            usage();
            return 2;
        }
    }

    if (block < 1 || block > 65536 || preset < 0 || ! (tailSeconds >= 0.0 && tailSeconds <= 600.0))
    {
        std::fprintf (stderr, "block size must be 1 to 65536, preset 0 or more, tail 0 to 600 s\n");
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (bankPath.isNotEmpty() && ! cwd.getChildFile (bankPath).existsAsFile())
    {
        std::fprintf (stderr, "bank file %s not found\n", cwd.getChildFile (bankPath).getFullPathName().toRawUTF8());
        return 1;
    }

    if (pluginPath.isEmpty())
        pluginPath = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                         .getParentDirectory()
                         .getParentDirectory()
                         .getParentDirectory()
                         .getChildFile ("vintrafelsorQM.so")
                         .getFullPathName();

    // The input: a WAV file, or the demonstration.
    juce::AudioBuffer<float> input;
    double rate = 48000.0;
    juce::String what;

    if (inputPath.isNotEmpty())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto file = cwd.getChildFile (inputPath);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
        {
            std::fprintf (stderr, "cannot read %s as audio\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        if (reader->numChannels < 1 || reader->numChannels > 8)
        {
            std::fprintf (stderr, "%s has %u channels; the plug-in takes 1 to 8\n", file.getFileName().toRawUTF8(), reader->numChannels);
            return 1;
        }
        if (reader->lengthInSamples > (juce::int64) 3600 * 192000)
        {
            std::fprintf (stderr, "%s is longer than an hour\n", file.getFileName().toRawUTF8());
            return 1;
        }

        // The reader fills what a cut file lacks with silence; that is not
        // what the file's header says it holds.
        juce::int64 announced = -1, present = -1;
        wavDataSizes (file, announced, present);

        if (announced >= 0 && present < announced)
        {
            std::fprintf (stderr, "%s is cut short: its header announces %lld bytes of audio, the file holds %lld\n",
                          file.getFileName().toRawUTF8(), (long long) announced, (long long) juce::jmax ((juce::int64) 0, present));
            return 1;
        }

        rate = reader->sampleRate;
        input.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

        if (! reader->read (&input, 0, input.getNumSamples(), 0, true, true))
        {
            std::fprintf (stderr, "cannot read the audio of %s\n", file.getFileName().toRawUTF8());
            return 1;
        }

        what = file.getFileName();
    }
    else
    {
        input = makeDemo (rate);
        what = "the 5.1 demonstration";
        if (layoutName.isEmpty())
            layoutName = "5.1";
    }

    const Layout* layout = layoutName.isNotEmpty() ? layoutByName (layoutName) : layoutForChannels (input.getNumChannels());

    if (layout == nullptr || layout->channels != input.getNumChannels())
    {
        std::fprintf (stderr, "layout %s does not fit %d input channels\n",
                      layoutName.isNotEmpty() ? layoutName.toRawUTF8() : "(none)", input.getNumChannels());
        return 2;
    }

    // The bank and preset, loaded by the plug-in's own bank loader at the
    // rate the plug-in will get: when that fails, rendering would only give
    // the dry path's silence.
    {
        const auto bankFile = bankPath.isNotEmpty() ? cwd.getChildFile (bankPath)
                                                    : PMDefaultPresetBank::findBeside (cwd.getChildFile (pluginPath));
        RnLib::FormatHandler<PMPresetBankFormat> loader (32);
        const auto loaded = loader.loadPreset (bankFile, preset, rate);

        if (loaded.failed())
        {
            std::fprintf (stderr, "preset %d of %s cannot be loaded: %s\n", preset, bankFile.getFileName().toRawUTF8(),
                          loaded.getErrorMessage().toRawUTF8());
            return 1;
        }
    }

    // The plug-in, set up as a host does when it opens a project.
    std::string error;
    auto host = VstTestHost::load (pluginPath.toStdString(), error);

    if (host == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.c_str());
        return 1;
    }

    if (! host->setSpeakerArrangement (layout->type, layout->channels, Vst2::Arrangement::stereo, 2))
    {
        std::fprintf (stderr, "the plug-in refused %d inputs to 2 outputs\n", layout->channels);
        return 1;
    }

    host->setSampleRate (rate);
    host->setBlockSize (block);

    juce::XmlElement state (PluginStateNames::state);
    state.setAttribute (PluginStateNames::presetBankFile, bankPath.isNotEmpty() ? cwd.getChildFile (bankPath).getFullPathName() : juce::String());
    state.setAttribute (PluginStateNames::currentPresetNumber, preset);
    state.setAttribute (PluginStateNames::speakerArrangement, juce::String());
    const auto stateText = state.toString();
    host->setChunk (stateText.toRawUTF8(), stateText.getNumBytesAsUTF8());
    host->resume();

    // Rendering.
    const int tail = (int) (tailSeconds * rate);
    const int total = input.getNumSamples() + tail;
    juce::AudioBuffer<float> output (2, total);
    juce::AudioBuffer<float> inBlock (layout->channels, block);
    const bool showProgress = isatty (fileno (stderr)) != 0;
    const auto started = std::chrono::steady_clock::now();

    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        inBlock.clear();

        for (int c = 0; c < layout->channels; ++c)
            if (pos < input.getNumSamples())
                inBlock.copyFrom (c, 0, input, c, pos, std::min (n, input.getNumSamples() - pos));

        float* outs[2] = { output.getWritePointer (0, pos), output.getWritePointer (1, pos) };
        host->process (const_cast<float**> (inBlock.getArrayOfWritePointers()), outs, n);

        if ((pos / block) % 64 == 0)
            progress ((double) pos / total, showProgress);
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    progress (1.0, showProgress);
    if (showProgress)
        std::fprintf (stderr, "\n");

    host.reset();

    // NaN or infinity is no sound: it is not written, and it is not silence.
    for (int c = 0; c < 2; ++c)
    {
        const float* samples = output.getReadPointer (c);

        for (int i = 0; i < total; ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                int count = 0;
                for (int k = i; k < total; ++k)
                    count += std::isfinite (samples[k]) ? 0 : 1;

                std::fprintf (stderr, "the plug-in's output is not finite: %d samples of the %s channel from %.3f s on "
                                      "are NaN or infinite; nothing was written\n",
                              count, c == 0 ? "left" : "right", i / rate);
                return 4;
            }
        }
    }

    // Writing.
    const auto outFile = cwd.getChildFile (outputPath);
    outFile.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (outFile.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (stream != nullptr)
        writer.reset (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));

    if (writer == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", outFile.getFullPathName().toRawUTF8());
        return 1;
    }

    stream.release(); // the writer owns it now
    const bool written = writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples());
    writer.reset();

    if (! written)
    {
        std::fprintf (stderr, "writing %s failed\n", outFile.getFullPathName().toRawUTF8());
        return 1;
    }

    const float peakL = output.getMagnitude (0, 0, total), peakR = output.getMagnitude (1, 0, total);
    std::printf ("%s: %.1f s, %s layout (%s channels) at %g Hz, preset %d -> %s: peak L %s, R %s, %.1fx real time\n",
                 what.toRawUTF8(), total / rate, layout->name, juce::String (layout->channels).toRawUTF8(), rate, preset,
                 outFile.getFileName().toRawUTF8(), dbText (peakL).toRawUTF8(), dbText (peakR).toRawUTF8(),
                 seconds > 0.0 ? (total / rate) / seconds : 0.0);

    if (peakL == 0.0f && peakR == 0.0f)
    {
        std::fprintf (stderr, "warning: the output is silent; check the bank file and preset number\n");
        return 3;
    }

    return 0;
}
