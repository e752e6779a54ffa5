// processBlock of the plug-in (8 inputs to 2 outputs through a default-bank
// preset at 48 kHz) side by side with the bare engine on the same impulses and
// routing, so that the container's and processor's overhead shows as a ratio.
//   vqm_plugin_bench [--bank FILE] [--preset N] [--seconds S] [--quick] [--json]
#include "CpuClock.h"
#include "PellmoraPluginAudioProcessor.h"

#include <JuceHeader.h>
#include "SConvolution.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

namespace
{
// The two results of one measured run.
struct Figures
{
    // cpuPerAudioSecond is this thread's CPU seconds per second of audio, where below 1 means
    // faster than real time. worstCallUs is the longest single call in wall-clock microseconds.
    double cpuPerAudioSecond = 0, worstCallUs = 0;
};

// Calls 'block' for the given audio length and measures it.
Figures measure (double rate, int blockSize, double seconds, const std::function<void()>& block)
{
    // For 10 s at 48 kHz with blocks of 64 this gives 7500 calls; any partial block is truncated
    // away.
    const int calls = (int) (seconds * rate / blockSize);

    // Sixteen untimed calls keep first-call effects out of both figures.
    for (int i = 0; i < 16; ++i) // warm-up
        block();

    Figures f;
    // CPU time is read once around the whole loop, while each call gets its own wall-clock time.
    // The worst call can therefore include time the thread was not running, and the CPU total also
    // includes the clock reads.
    const double cpuStart = CpuClock::threadSeconds();

    for (int i = 0; i < calls; ++i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        block();
        const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
        f.worstCallUs = std::max (f.worstCallUs, us);
    }

    // The CPU time is divided by the audio actually processed, calls * blockSize / rate. For
    // example, 0.5 s of CPU over 7500 * 64 / 48000 = 10 s of audio gives 0.05.
    f.cpuPerAudioSecond = (CpuClock::threadSeconds() - cpuStart) / ((double) calls * blockSize / rate);
    return f;
}
}

int main (int argc, char** argv)
{
    juce::String bankPath = VQM_DEFAULT_BANK;
    int preset = 2;
    double seconds = 10.0;
    bool json = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if (a == "--bank" && i + 1 < argc)
            bankPath = argv[++i];
        else if (a == "--preset" && i + 1 < argc)
            preset = juce::String (argv[++i]).getIntValue();
        else if (a == "--seconds" && i + 1 < argc)
            seconds = juce::String (argv[++i]).getDoubleValue();
        else if (a == "--quick")
            seconds = 2.0;
        else if (a == "--json")
            json = true;
        else
        {
            std::fprintf (stderr, "usage: vqm_plugin_bench [--bank FILE] [--preset N] [--seconds S] [--quick] [--json]\n");
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const double rate = 48000.0;
    const int numIns = 8, numOuts = 2;
    const juce::File bank = juce::File::getCurrentWorkingDirectory().getChildFile (bankPath);

    // The preset's impulses at the host rate, as the plug-in gets them.
    RnLib::FormatHandler<PMPresetBankFormat> loader (32);
    const auto loaded = loader.loadPreset (bank, preset, rate);
    auto impulses = loader.copyCurrentImpulses();

    // Eight inputs routed to two outputs each use impulses 0 to 15, so fewer than 16 channels
    // cannot be routed.
    if (loaded.failed() || impulses == nullptr || impulses->getNumChannels() < 16)
    {
        std::fprintf (stderr, "cannot load preset %d of %s: %s\n", preset, bank.getFullPathName().toRawUTF8(),
                      loaded.getErrorMessage().toRawUTF8());
        return 1;
    }

    std::mt19937 gen (1);
    std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
    // 2^16 samples of uniform noise in ±0.25 per channel; the fixed seed gives every run the same
    // audio.
    juce::AudioBuffer<float> source (numIns, 1 << 16);
    for (int c = 0; c < numIns; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, dist (gen));

    if (! json)
        std::printf ("preset %d (%s), %d impulses of %d samples at %g Hz, %d in -> %d out, %.0f s of audio per size\n"
                     "%6s %9s | %14s %12s | %14s %12s | %9s %9s\n",
                     preset, loader.getStatusText().toRawUTF8(), impulses->getNumChannels(), impulses->getNumSamples(),
                     rate, numIns, numOuts, seconds,
                     "block", "budget", "engine cpu/s", "worst us", "plugin cpu/s", "worst us", "cpu x", "worst x");

    // Each block size gets a fresh engine and a fresh plug-in, both measured over the same seconds
    // of audio, so the ratios compare equal work.
    for (int blockSize : { 64, 128, 256, 512, 1024 })
    {
        int position = 0;
        auto nextInput = [&] (int c) { return source.getReadPointer (c, position); };
        // The wrap keeps a whole block inside the source. With blocks of 64 the modulus is 65,472,
        // so positions go no higher than 65,408 and reads end at 65,472.
        auto advance = [&] { position = (position + blockSize) % (source.getNumSamples() - blockSize); };

        // The bare engine: input p through impulses 2p and 2p + 1 to outputs 0 and 1.
        SConvolution engine;
        for (int p = 0; p < numIns; ++p)
        {
            // Input p goes to output 0 through impulse 2p and to output 1 through 2p + 1; for p =
            // 3 these are impulses 6 and 7.
            engine.setRouting (p, 2 * p, 0);
            engine.setRouting (p, 2 * p + 1, 1);
        }
        const int code = engine.init (numIns, 16, numOuts, blockSize, SCONVOLUTION::callerRouting, impulses->getNumSamples(),
                                      impulses->getArrayOfReadPointers(), /* vectorLayout */ 1, /* reset */ true, SCONVOLUTION::noLatency);
        // A nonzero init code ends the run before anything is measured.
        if (code != 0)
        {
            std::fprintf (stderr, "engine init failed: %d\n", code);
            return 1;
        }

        juce::AudioBuffer<float> engineOut (numOuts, blockSize);
        // The engine reads straight from the source through these pointers, while the plug-in path
        // copies each block into its buffer, so that copy counts in the plug-in's figures.
        const float* ins[numIns];
        const auto engineFigures = measure (rate, blockSize, seconds, [&] {
            for (int c = 0; c < numIns; ++c)
                ins[c] = nextInput (c);
            engine.process (true, blockSize, ins, engineOut.getArrayOfWritePointers());
            advance();
        });

        // The plug-in, prepared as a host layer does.
        PellmoraPluginAudioProcessor plugin;
        plugin.setPlayConfigDetails (numIns, numOuts, rate, blockSize);
        plugin.setHostSpeakerArrangement ("L R C Lfe Ls Rs Lc Rc", "L R");
        plugin.getPluginData().setPresetBankFile (bank);
        plugin.getPluginData().setCurrentPresetNumber (preset);
        // The bank and preset are set before prepareToPlay, which is where the status text checked
        // below is produced.
        plugin.prepareToPlay (rate, blockSize);

        if (plugin.getStatusText().contains ("E:"))
        {
            std::fprintf (stderr, "plug-in rebuild failed: %s\n", plugin.getStatusText().toRawUTF8());
            return 1;
        }

        juce::AudioBuffer<float> buffer (numIns, blockSize);
        juce::MidiBuffer midi;
        const auto pluginFigures = measure (rate, blockSize, seconds, [&] {
            for (int c = 0; c < numIns; ++c)
                buffer.copyFrom (c, 0, nextInput (c), blockSize);
            plugin.processBlock (buffer, midi);
            advance();
        });

        // The budget is the real-time length of one block: 64 samples at 48 kHz is about 1333 µs.
        const double budgetUs = 1e6 * blockSize / rate;

        if (json)
        {
            // One JSON line per candidate and block size.
            for (auto [name, f] : { std::pair<const char*, Figures>{ "engine", engineFigures }, { "plugin", pluginFigures } })
                std::printf ("{\"block\":%d,\"engine\":\"%s\",\"cpu_per_audio_second\":%.6f,\"worst_call_us\":%.1f,\"budget_us\":%.1f}\n",
                             blockSize, name, f.cpuPerAudioSecond, f.worstCallUs, budgetUs);
        }
        else
        {
            // The last two columns are plug-in over engine, so values above 1 are the container's
            // and processor's overhead.
            std::printf ("%6d %7.0fus | %13.4fs %10.1fus | %13.4fs %10.1fus | %8.2fx %8.2fx\n",
                         blockSize, budgetUs, engineFigures.cpuPerAudioSecond, engineFigures.worstCallUs,
                         pluginFigures.cpuPerAudioSecond, pluginFigures.worstCallUs,
                         pluginFigures.cpuPerAudioSecond / engineFigures.cpuPerAudioSecond,
                         pluginFigures.worstCallUs / engineFigures.worstCallUs);
        }
    }

    return 0;
}
