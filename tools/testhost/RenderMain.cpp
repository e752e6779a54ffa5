// vqm_render: renders multichannel audio through the plug-in with our test
// host, as a VST host would, into a stereo WAV file. Without an input file it
// renders a generated 5.1 demonstration: a short signal on each loudspeaker in turn.
// What cannot work stops it before rendering: a wrong argument, a bank or
// preset the plug-in's bank loader cannot load (in its words), an input file
// at a rate the plug-in is not run at or cut short, an output path that
// holds something other than a regular file. Output that is not finite is
// reported and not written; so is a failure to write, and running out of
// memory ends with a message too.
#include "VstTestHost.h"
#include "RenderArguments.h"
#include "RenderInput.h"
#include "RenderOutputFile.h"
#include "FormatHandler.h"
#include "PMDefaultPresetBank.h"
#include "PMPresetBankFormat.h"
#include "PluginStateNames.h"

#include <JuceHeader.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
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
                  "  --tail SECONDS  silence rendered after the input (0 to 600, default 2)\n"
                  "The input's sample rate must be 8000 to 768000 Hz. When FILE is a symbolic link, the file it\n"
                  "leads to is written; a FILE that is a directory, FIFO or device is refused.\n"
                  "Exit codes: 0 written; 1 an input, bank, plug-in or output that cannot be used, or writing\n"
                  "failed (nothing written); 2 a wrong argument; 3 written, but silent; 4 the output is not\n"
                  "finite (nothing written); 5 out of memory or another failure (nothing written).\n");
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

int render (const juce::StringArray& arguments)
{
    RenderArguments parsed;
    const auto argumentError = parsed.parse (arguments);

    if (argumentError.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", argumentError.toRawUTF8());
        usage();
        return 2;
    }
    if (parsed.helpWanted)
    {
        usage();
        return 0;
    }

    auto pluginPath = parsed.pluginPath;
    const auto outputPath = parsed.outputPath, bankPath = parsed.bankPath, inputPath = parsed.inputPath;
    auto layoutName = parsed.layoutName;
    const int preset = parsed.preset, block = parsed.block;
    const double tailSeconds = parsed.tailSeconds;

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (bankPath.isNotEmpty() && ! cwd.getChildFile (bankPath).existsAsFile())
    {
        std::fprintf (stderr, "bank file %s not found\n", cwd.getChildFile (bankPath).getFullPathName().toRawUTF8());
        return 1;
    }

    // What stands at the output path is checked before any work is done.
    RenderOutputFile outFile;
    const auto prepared = outFile.prepare (outputPath);

    if (prepared.failed())
    {
        std::fprintf (stderr, "%s\n", prepared.getErrorMessage().toRawUTF8());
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
        const auto file = cwd.getChildFile (inputPath);
        const auto read = RenderInput::read (file, input, rate);

        if (read.failed())
        {
            std::fprintf (stderr, "%s\n", read.getErrorMessage().toRawUTF8());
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
    const auto written = outFile.write (output, total, rate);

    if (written.failed())
    {
        std::fprintf (stderr, "%s\n", written.getErrorMessage().toRawUTF8());
        return 1;
    }

    const float peakL = output.getMagnitude (0, 0, total), peakR = output.getMagnitude (1, 0, total);
    std::printf ("%s: %.1f s, %s layout (%s channels) at %g Hz, preset %d -> %s: peak L %s, R %s, %.1fx real time\n",
                 what.toRawUTF8(), total / rate, layout->name, juce::String (layout->channels).toRawUTF8(), rate, preset,
                 juce::File::createFileWithoutCheckingPath (outFile.getTarget()).getFileName().toRawUTF8(), dbText (peakL).toRawUTF8(), dbText (peakR).toRawUTF8(),
                 seconds > 0.0 ? (total / rate) / seconds : 0.0);

    if (peakL == 0.0f && peakR == 0.0f)
    {
        std::fprintf (stderr, "warning: the output is silent; check the bank file and preset number\n");
        return 3;
    }

    return 0;
}
}

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // Nothing thrown leaves without a word: what is half done is not written.
    try
    {
        return render (arguments);
    }
    catch (const std::bad_alloc&)
    {
        std::fprintf (stderr, "vqm_render: out of memory; nothing was written\n");
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "vqm_render: %s; nothing was written\n", e.what());
    }
    catch (...)
    {
        std::fprintf (stderr, "vqm_render: an unknown failure; nothing was written\n");
    }

    return 5;
}
