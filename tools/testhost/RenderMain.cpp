// vqm_render: renders multichannel audio through the plug-in with our test
// host, as a VST host would, into a stereo WAV file. Without an input file it
// renders a generated 5.1 demonstration: a short signal on each loudspeaker in turn.
// It streams: the input is read, processed and written block by block, so
// its memory does not grow with the input's length or the tail.
// What cannot work stops it before rendering: a wrong argument, an argument
// that is not UTF-8, a bank or preset the plug-in's bank loader cannot load (in
// its words), an input file libsndfile does not read, at a rate the plug-in
// is not run at, cut short or holding no audio, an output path that holds
// something other than a regular file, a file the user may not write or a
// file the render reads (its input, bank or plug-in module), a plug-in
// module that cannot be loaded, and a plug-in that does not play the bank
// and preset it was given (asked again while rendering and once the last
// block is rendered). Input and output that is not finite is reported and
// not written; so is a failure to write, and running out of memory ends with
// a message too.
// Names from outside are shown escaped in every message.
#include "VstTestHost.h"
#include "RenderArguments.h"
#include "RenderChannelReport.h"
#include "RenderInput.h"
#include "RenderOutputFile.h"
#include "RenderText.h"
#include "FormatHandler.h"
#include "OutsidePath.h"
#include "PMDefaultPresetBank.h"
#include "PMPresetBankFormat.h"
#include "PluginStateNames.h"

#include <JuceHeader.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <thread>
#include <unistd.h>
#include <utility>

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

// The names of the layouts, for a message.
juce::String layoutNames()
{
    juce::StringArray names;
    for (auto& l : layouts)
        names.add (l.name);
    return names.joinIntoString (", ");
}

const Layout* layoutForChannels (int channels)
{
    static const char* const byCount[] = { "mono", "stereo", "3.0", "quad", "5.0", "5.1", "7.0", "7.1" };
    return channels >= 1 && channels <= 8 ? layoutByName (byCount[channels - 1]) : nullptr;
}

// Prints a message on a line of its own, with every byte that is no
// printable text (a newline or an escape sequence in a name from outside)
// shown as \xNN: no name can end the line or drive the terminal.
void say (const std::string& message)
{
    std::fprintf (stderr, "%s\n", RenderText::shown (message).toRawUTF8());
}

void say (const juce::String& message)
{
    say (message.toStdString());
}

// Prints a message whose every part was made fit to be shown: names from
// outside escaped, the plug-in's own words on the lines it wrote them on.
void sayAsShown (const juce::String& message)
{
    std::fprintf (stderr, "%s\n", message.toRawUTF8());
}

// What the bank holds, for a preset number beyond it: "it holds 5 presets,
// 0 to 4"; "" when the number is not beyond it (the preset failed for
// another reason, which the loader's message gives) or the bank cannot be
// read.
juce::String presetsHeld (const juce::File& bankFile, int preset)
{
    PMPresetBankFormat bank;
    if (bank.loadBank (bankFile, false).isNotEmpty())
        return {};

    const int count = bank.getImpulseBank().getNumSets();
    if (preset < count)
        return {};
    if (count == 0)
        return "it holds no presets";
    if (count == 1)
        return "it holds 1 preset, number 0";
    return "it holds " + juce::String (count) + " presets, " + (count == 2 ? "0 and 1" : "0 to " + juce::String (count - 1));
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
                  "The input is any audio file libsndfile reads (WAV, RF64, W64, AIFF, FLAC, Ogg, ...) at 8000 to\n"
                  "768000 Hz, of any length: it is read, rendered and written block by block; a stream (/dev/stdin\n"
                  "fed by a pipe, a FIFO) is first copied to its end into an unnamed file in $TMPDIR (or /tmp), once\n"
                  "its first bytes were found to be audio, leaving 5 %% of that file system free.\n"
                  "Arguments must be UTF-8.\n"
                  "When the output is a symbolic link, the file it leads to is written; an output that is a\n"
                  "directory, FIFO, pipe, socket or device, a file you may not write, or the input, bank or plug-in\n"
                  "module itself (by any name or link), is refused and left as it is. The output takes its place\n"
                  "only once it is complete. The summary names input channels that feed no loudspeaker and a\n"
                  "channel mask in the input that disagrees with the layout.\n"
                  "Exit codes: 0 written; 1 an input, bank, plug-in or output that cannot be used (an input\n"
                  "holding NaN or infinity included), or writing failed (nothing written unless the message says\n"
                  "so); 2 a wrong argument; 3 written, but silent; 4 the plug-in's output is not finite, from\n"
                  "finite input (nothing written); 5 the plug-in does not play the bank and preset asked for (in\n"
                  "its own words), out of memory or another failure (nothing written).\n");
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

// The share of expectedFrames rendered, or the seconds rendered where the
// input's length is not known (expectedFrames 0).
void progress (double frames, double expectedFrames, double rate, bool show)
{
    if (! show)
        return;

    if (expectedFrames <= 0.0)
    {
        std::fprintf (stderr, "\r%.1f s rendered", frames / rate);
        std::fflush (stderr);
        return;
    }

    const double fraction = juce::jlimit (0.0, 1.0, frames / expectedFrames);
    const int width = 40, filled = (int) (fraction * width + 0.5);
    std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (width - filled), '.').c_str(), (int) (fraction * 100.0 + 0.5));
    std::fflush (stderr);
}

// Why the plug-in's answer now is not that it plays the bank and preset it
// was given, "" when it is; rebuilding is set when it is rebuilding.
juce::String askWhatPlays (VstTestHost& host, bool& rebuilding)
{
    int32_t state = 0;
    std::string message;
    rebuilding = false;

    if (! host.queryStatus (state, message))
        return "the plug-in does not say what it plays (it does not answer the status query)";
    if (state == VstStatusQuery::playing)
        return {};
    if (state == VstStatusQuery::failed)
        return message.empty() ? juce::String ("the plug-in plays something else, and does not say why") : RenderText::shownKeepingLines (message);
    if (state != VstStatusQuery::rebuilding)
        return "the plug-in answers the status query with an unknown state " + juce::String (state);

    rebuilding = true;
    return "it rebuilt its engine while rendering";
}

// Why the plug-in does not play the bank and preset it was given, "" while it
// does. A rebuild still running is waited for, a bounded time; rebuilt is
// set when one was.
juce::String notPlaying (VstTestHost& host, bool& rebuilt)
{
    constexpr int maxWaitMs = 120000, pollMs = 10;
    rebuilt = false;

    for (int waited = 0;; waited += pollMs)
    {
        bool rebuilding = false;
        const auto problem = askWhatPlays (host, rebuilding);

        if (! rebuilding)
            return problem;
        if (waited >= maxWaitMs)
            return "the plug-in was still rebuilding after " + juce::String (maxWaitMs / 1000) + " s";

        rebuilt = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }
}

// What the tool says when the plug-in does not play the bank and preset
// asked for: asked and problem as they are shown.
juce::String notPlayingMessage (const juce::String& asked, const juce::String& problem)
{
    return "the plug-in does not play " + asked + ": " + problem + "; nothing was written";
}

// The first frame of the block's n in which one of its first channels holds
// a sample that is not finite, and the first such channel of that frame;
// -1 when every sample is finite. One pass over each channel, which stops
// where a channel before it found one.
int firstNotFinite (const juce::AudioBuffer<float>& block, int channels, int n, int& channel)
{
    int first = -1;

    for (int c = 0; c < channels; ++c)
    {
        const float* samples = block.getReadPointer (c);
        const int end = first < 0 ? n : first;

        for (int i = 0; i < end; ++i)
            if (! std::isfinite (samples[i]))
            {
                first = i;
                channel = c;
                break;
            }
    }

    return first;
}

// What renderBlocks rendered.
struct Rendered
{
    juce::int64 frames = 0;
    float peakL = 0.0f, peakR = 0.0f;
    double seconds = 0.0; // the time it took
};

// Renders the input (the file, or the demonstration when it is null) and
// then tail frames of silence through the plug-in, block by block, into the
// output file begun; returns 0, or the exit code of a failure it reported.
int renderBlocks (VstTestHost& host, const juce::String& asked, RenderInput* inputFile, const juce::AudioBuffer<float>& demo,
                  int channels, int block, juce::int64 tail, double expectedFrames, double rate, RenderOutputFile& outFile,
                  Rendered& rendered)
{
    // The plug-in is asked what it plays every 16384 frames or so: an engine
    // that changed while rendering (a rebuild, or one that failed) would
    // give part of the output from something else, even when all is well
    // again by the end. An answer costs the plug-in a few atomic reads and
    // the copy of a short message, against the rendering of these frames.
    const juce::int64 askEvery = juce::jmax (1, 16384 / block);
    juce::AudioBuffer<float> inBlock (channels, block), outBlock (2, block);
    const bool showProgress = isatty (fileno (stderr)) != 0;
    const auto started = std::chrono::steady_clock::now();
    juce::int64 inputFrames = 0, tailLeft = tail;
    bool inputEnded = false;

    for (juce::int64 blocks = 0;; ++blocks)
    {
        inBlock.clear();
        int n = 0;

        if (! inputEnded)
        {
            if (inputFile != nullptr)
                n = inputFile->read (inBlock, block);
            else
            {
                n = (int) juce::jmin ((juce::int64) block, (juce::int64) demo.getNumSamples() - inputFrames);
                for (int c = 0; c < channels; ++c)
                    inBlock.copyFrom (c, 0, demo, c, (int) inputFrames, n);
            }

            // NaN or infinity in the input is no sound either, and not the
            // plug-in's doing.
            int channel = 0;
            const int bad = inputFile != nullptr ? firstNotFinite (inBlock, channels, n, channel) : -1;
            if (bad >= 0)
            {
                outFile.abandon();
                say (inputFile->getName() + " holds a sample that is not finite: channel " + juce::String (channel + 1) + " at "
                     + juce::String ((double) (inputFrames + bad) / rate, 3)
                     + " s is NaN or infinite (as the 32-bit float the plug-in takes); nothing was written");
                return 1;
            }

            inputFrames += n;
            inputEnded = n < block;
        }

        const int fromTail = (int) juce::jmin ((juce::int64) (block - n), tailLeft);
        tailLeft -= fromTail;
        n += fromTail;
        if (n == 0)
            break;

        float* outs[2] = { outBlock.getWritePointer (0), outBlock.getWritePointer (1) };
        host.process (const_cast<float**> (inBlock.getArrayOfWritePointers()), outs, n);

        // NaN or infinity is no sound: it is not written, and it is not silence.
        int channel = 0;
        const int bad = firstNotFinite (outBlock, 2, n, channel);
        if (bad >= 0)
        {
            outFile.abandon();
            std::fprintf (stderr, "the plug-in's output is not finite: the %s channel is NaN or infinite at %.3f s; nothing was written\n",
                          channel == 0 ? "left" : "right", (double) (rendered.frames + bad) / rate);
            return 4;
        }

        rendered.peakL = juce::jmax (rendered.peakL, outBlock.getMagnitude (0, 0, n));
        rendered.peakR = juce::jmax (rendered.peakR, outBlock.getMagnitude (1, 0, n));

        const auto written = outFile.write (outBlock, n);
        if (written.failed())
        {
            say (written.getErrorMessage());
            return 1;
        }

        rendered.frames += n;
        if ((blocks + 1) % askEvery == 0)
        {
            bool rebuilding = false;
            const auto problem = askWhatPlays (host, rebuilding);
            if (problem.isNotEmpty())
            {
                outFile.abandon();
                sayAsShown (notPlayingMessage (asked, problem));
                return 5;
            }

            progress ((double) rendered.frames, expectedFrames, rate, showProgress);
        }
    }

    rendered.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    progress ((double) rendered.frames, expectedFrames > 0.0 ? (double) rendered.frames : 0.0, rate, showProgress);
    if (showProgress)
        std::fprintf (stderr, "\n");
    return 0;
}

int render (const juce::StringArray& arguments)
{
    RenderArguments parsed;
    const auto argumentError = parsed.parse (arguments);

    if (argumentError.isNotEmpty())
    {
        say (argumentError);
        usage();
        return 2;
    }
    if (parsed.helpWanted)
    {
        usage();
        return 0;
    }

    // A name that is no layout is a wrong argument, whatever the input.
    if (parsed.layoutName.isNotEmpty() && layoutByName (parsed.layoutName) == nullptr)
    {
        say ("--layout " + parsed.layoutName.quoted() + " is no layout; the layouts are " + layoutNames());
        return 2;
    }

    auto pluginPath = parsed.pluginPath;
    const auto outputPath = parsed.outputPath, bankPath = parsed.bankPath, inputPath = parsed.inputPath;
    auto layoutName = parsed.layoutName;
    const int preset = parsed.preset, block = parsed.block;
    const double tailSeconds = parsed.tailSeconds;

    // Relative paths are the working folder's. Tidied in one pass: juce::File
    // takes each "." and ".." out one at a time.
    const auto givenBank = RnLib::fileFromOutsidePath (bankPath);

    if (bankPath.isNotEmpty() && ! givenBank.existsAsFile())
    {
        say ("bank file " + givenBank.getFullPathName() + " not found");
        return 1;
    }

    if (pluginPath.isEmpty())
        pluginPath = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                         .getParentDirectory()
                         .getParentDirectory()
                         .getParentDirectory()
                         .getChildFile ("vintrafelsorQM.so")
                         .getFullPathName();

    const auto pluginFile = RnLib::fileFromOutsidePath (pluginPath);
    const auto bankFile = bankPath.isNotEmpty() ? givenBank : PMDefaultPresetBank::findBeside (pluginFile);

    // What stands at the output path is checked before any work is done:
    // it can be replaced, and it is none of the files the render reads.
    RenderOutputFile outFile;
    const auto prepared = outFile.prepare (outputPath);

    if (prepared.failed())
    {
        say (prepared.getErrorMessage());
        return 1;
    }

    const std::pair<juce::String, juce::String> filesRead[] = {
        { inputPath.isNotEmpty() ? RnLib::fileFromOutsidePath (inputPath).getFullPathName() : juce::String(), "the input " + inputPath },
        { bankFile.getFullPathName(), "the bank " + bankFile.getFullPathName() },
        { pluginFile.getFullPathName(), "the plug-in module " + pluginFile.getFullPathName() },
    };
    for (const auto& [path, what] : filesRead)
    {
        const auto apart = path.isNotEmpty() ? outFile.neverReplace (path, what) : juce::Result::ok();
        if (apart.failed())
        {
            say (apart.getErrorMessage());
            return 1;
        }
    }

    // The module, loaded before the bank is read: a module that is missing
    // or is no plug-in is named, with the reason. It is loaded by its full
    // path, as a name without a folder would be looked for in the system's
    // library folders instead.
    std::string error;
    auto host = VstTestHost::loadModule (pluginFile.getFullPathName().toStdString(), error);

    if (host == nullptr)
    {
        say (error);
        return 1;
    }

    // The input: an audio file read block by block, or the demonstration.
    RenderInput inputFile;
    juce::AudioBuffer<float> demo;
    double rate = 48000.0;
    int numChannels = 6;
    juce::int64 announcedFrames = 0;
    juce::String what;

    if (inputPath.isNotEmpty())
    {
        const auto file = RnLib::fileFromOutsidePath (inputPath);
        const auto opened = inputFile.open (file, inputPath);

        if (opened.failed())
        {
            say (opened.getErrorMessage());
            return 1;
        }

        rate = inputFile.getSampleRate();
        numChannels = inputFile.getNumChannels();
        announcedFrames = inputFile.getAnnouncedFrames();
        what = inputFile.getName();
    }
    else
    {
        demo = makeDemo (rate);
        announcedFrames = demo.getNumSamples();
        what = "the 5.1 demonstration";
        if (layoutName.isEmpty())
            layoutName = "5.1";
    }

    const Layout* layout = layoutName.isNotEmpty() ? layoutByName (layoutName) : layoutForChannels (numChannels);

    if (layout == nullptr || layout->channels != numChannels)
    {
        say ("layout " + (layoutName.isNotEmpty() ? layoutName : juce::String ("(none)")) + " does not fit " + juce::String (numChannels)
             + " input channels");
        return 2;
    }

    // The bank and preset, loaded by the plug-in's own bank loader at the
    // rate the plug-in will get: when that fails, rendering would only give
    // the dry path's silence. Where memory is too short for this load, the
    // plug-in's own load decides, and the status query below says how.
    int presetSpeakers = 8;
    try
    {
        RnLib::FormatHandler<PMPresetBankFormat> loader (32);
        const auto loaded = loader.loadPreset (bankFile, preset, rate);

        if (loaded.failed())
        {
            const auto held = presetsHeld (bankFile, preset);
            sayAsShown ("preset " + juce::String (preset) + " of " + RenderText::shown (bankFile.getFileName().toStdString()) + " cannot be loaded: "
                        + RenderText::shownKeepingLines (loaded.getErrorMessage().toStdString()) + (held.isNotEmpty() ? "; " + held : juce::String()));
            return 1;
        }

        presetSpeakers = loader.getPresetSources().size() / 2;
    }
    catch (const std::bad_alloc&)
    {
        // Left to the plug-in's own load, as said above.
    }

    // The plug-in, set up as a host does when it opens a project.
    if (! host->openEffect (error))
    {
        say (error);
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
    state.setAttribute (PluginStateNames::presetBankFile, bankPath.isNotEmpty() ? givenBank.getFullPathName() : juce::String());
    state.setAttribute (PluginStateNames::currentPresetNumber, preset);
    state.setAttribute (PluginStateNames::speakerArrangement, juce::String());
    const auto stateText = state.toString();
    host->resume();
    host->setChunk (stateText.toRawUTF8(), stateText.getNumBytesAsUTF8());

    // Only the engine of this bank and preset may be rendered: one that
    // could not be built leaves another playing, or the dry path alone.
    const auto asked = "preset " + juce::String (preset) + " of " + RenderText::shown (bankFile.getFileName().toStdString());
    bool rebuilt = false;
    const auto problem = notPlaying (*host, rebuilt);

    if (problem.isNotEmpty())
    {
        sayAsShown (notPlayingMessage (asked, problem));
        return 5;
    }

    // The notes on the input's channels, from the routing the plug-in made:
    // made now, as everything that can fail is done before the output takes
    // its place, so that the last word never says nothing was written of a
    // file that was.
    juce::StringArray notes;
    const RenderChannelReport report (host->getChunk());
    for (const auto& note : { report.unfedChannels (layout->channels, presetSpeakers),
                              report.maskDisagreement (inputFile.getChannelMap(), what, layout->name) })
        if (note.isNotEmpty())
            notes.add (note);

    // Rendering, block by block: the input, then the tail of silence.
    const auto begun = outFile.begin (rate);
    if (begun.failed())
    {
        say (begun.getErrorMessage());
        return 1;
    }

    Rendered rendered;
    const auto tail = (juce::int64) (tailSeconds * rate);
    // In double: a header may announce up to 2^63 frames.
    const double expectedFrames = announcedFrames >= 0 ? (double) announcedFrames + (double) tail : 0.0;
    if (const int failure = renderBlocks (*host, asked, inputPath.isNotEmpty() ? &inputFile : nullptr, demo, layout->channels, block,
                                          tail, expectedFrames, rate, outFile, rendered))
        return failure;

    if (inputPath.isNotEmpty())
    {
        const auto complete = inputFile.checkComplete();
        if (complete.failed())
        {
            outFile.abandon();
            say (complete.getErrorMessage() + "; nothing was written");
            return 1;
        }
        notes.addArray (inputFile.getNotes());
    }

    // Asked again: what played may have changed while rendering.
    const auto problemAtEnd = notPlaying (*host, rebuilt);
    if (problemAtEnd.isNotEmpty() || rebuilt)
    {
        outFile.abandon();
        sayAsShown (notPlayingMessage (asked, problemAtEnd.isNotEmpty() ? problemAtEnd : "it rebuilt its engine while rendering"));
        return 5;
    }

    host.reset();

    const double total = (double) rendered.frames, seconds = rendered.seconds;
    const float peakL = rendered.peakL, peakR = rendered.peakR;
    const auto target = RenderText::shown (outFile.getTarget()).fromLastOccurrenceOf ("/", false, false);
    const auto summaryLine = [&] (char* into, size_t size) {
        return std::snprintf (into, size, "%s: %.1f s, %s layout (%d channels) at %g Hz, preset %d -> %s: peak L %s, R %s, %.1fx real time\n",
                              what.toRawUTF8(), total / rate, layout->name, layout->channels, rate, preset, target.toRawUTF8(),
                              dbText (peakL).toRawUTF8(), dbText (peakR).toRawUTF8(), seconds > 0.0 ? (total / rate) / seconds : 0.0);
    };
    std::string summary ((size_t) summaryLine (nullptr, 0), '\0');
    summaryLine (summary.data(), summary.size() + 1);
    for (auto& note : notes)
        summary += (note + "\n").toStdString();

    const auto finished = outFile.finish();
    if (finished.failed())
    {
        say (finished.getErrorMessage());
        return 1;
    }

    std::fputs (summary.c_str(), stdout);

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
    // A write beyond the file size limit then fails with EFBIG and is
    // reported, instead of the signal ending the tool without a word.
    std::signal (SIGXFSZ, SIG_IGN);
    // A standard output closed early (vqm_render ... | head -1) loses only
    // the summary: the file was written, and the exit code says so.
    std::signal (SIGPIPE, SIG_IGN);
    RenderOutputFile::removeTemporaryOnSignals();

    // Every argument is checked as bytes before any is read as text.
    const std::vector<std::string> rawArguments (argv + 1, argv + argc);
    const auto notUtf8 = RenderArguments::findNotInUtf8 (rawArguments);
    if (notUtf8.message.isNotEmpty())
    {
        say (notUtf8.message);
        if (notUtf8.isPath)
            return 1;
        usage();
        return 2;
    }

    juce::StringArray arguments;
    for (auto& argument : rawArguments)
        arguments.add (juce::String::fromUTF8 (argument.data(), (int) argument.size()));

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
        say ("vqm_render: " + std::string (e.what()) + "; nothing was written");
    }
    catch (...)
    {
        std::fprintf (stderr, "vqm_render: an unknown failure; nothing was written\n");
    }

    return 5;
}
