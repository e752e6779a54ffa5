// processBlock on input far below the smallest normal float (1e-40 on every
// channel) against noise, per preset of the default bank at 48 kHz, 8 inputs
// to 2 outputs, blocks of 64 samples: CPU time per second of audio for each,
// their ratio, and how many output samples were subnormal (of 200 blocks after
// the measured ones). Each figure is the least of three rounds.
//   vqm_denormal_bench [--bank FILE] [--seconds S] [--block N] [--json]
#include "CpuClock.h"
#include "PellmoraPluginAudioProcessor.h"

#include <JuceHeader.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace
{
struct Figures
{
    double cpuPerAudioSecond = 0.0;
    long subnormalOutputs = 0;
};

// A fresh processor on the preset, fed the source over and over: one
// second to settle, then the measured seconds.
Figures run (const juce::File& bank, int preset, int block, double seconds, const juce::AudioBuffer<float>& source,
             bool& ok)
{
    const double rate = 48000.0;
    const int numIns = source.getNumChannels();

    PellmoraPluginAudioProcessor plugin;
    plugin.setPlayConfigDetails (numIns, 2, rate, block);
    plugin.setHostSpeakerArrangement ("L R C Lfe Ls Rs Lc Rc", "L R");
    plugin.getPluginData().setPresetBankFile (bank);
    plugin.getPluginData().setCurrentPresetNumber (preset);
    plugin.prepareToPlay (rate, block);

    if (plugin.getStatusText().contains ("E:") || ! plugin.getFormatHandler().getStatusText().contains ("Hz"))
    {
        std::fprintf (stderr, "preset %d: %s\n", preset, plugin.getStatusText().toRawUTF8());
        ok = false;
        return {};
    }

    juce::AudioBuffer<float> buffer (numIns, block);
    juce::MidiBuffer midi;
    int position = 0;
    Figures f;

    auto oneBlock = [&] (bool count) {
        for (int c = 0; c < numIns; ++c)
            buffer.copyFrom (c, 0, source, c, position, block);
        plugin.processBlock (buffer, midi);
        position = (position + block) % (source.getNumSamples() - block);

        if (count)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (std::fpclassify (buffer.getSample (c, i)) == FP_SUBNORMAL)
                        ++f.subnormalOutputs;
    };

    for (int i = 0; i < (int) (rate / block); ++i)
        oneBlock (false);

    const int calls = (int) (seconds * rate / block);
    const double start = CpuClock::threadSeconds();
    for (int i = 0; i < calls; ++i)
        oneBlock (false);
    f.cpuPerAudioSecond = (CpuClock::threadSeconds() - start) / ((double) calls * block / rate);

    for (int i = 0; i < 200; ++i)
        oneBlock (true);

    return f;
}
}

int main (int argc, char** argv)
{
    juce::String bankPath = VQM_DEFAULT_BANK;
    double seconds = 5.0;
    int block = 64;
    bool json = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if (a == "--bank" && i + 1 < argc)
            bankPath = argv[++i];
        else if (a == "--seconds" && i + 1 < argc)
            seconds = juce::String (argv[++i]).getDoubleValue();
        else if (a == "--block" && i + 1 < argc)
            block = juce::String (argv[++i]).getIntValue();
        else if (a == "--json")
            json = true;
        else
        {
            std::fprintf (stderr, "usage: vqm_denormal_bench [--bank FILE] [--seconds S] [--block N] [--json]\n");
            return 2;
        }
    }

    if (! (seconds > 0.0) || block < 1 || block > 4096)
    {
        std::fprintf (stderr, "seconds must be above 0, block 1 to 4096\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File bank = juce::File::getCurrentWorkingDirectory().getChildFile (bankPath);

    RnLib::FormatHandler<PMPresetBankFormat> loader (32);
    loader.loadPreset (bank, 0, 48000.0);
    const int numPresets = loader.getPresetNames().size();

    if (numPresets == 0)
    {
        std::fprintf (stderr, "no presets in %s\n", bank.getFullPathName().toRawUTF8());
        return 1;
    }

    const int numIns = 8, length = 1 << 16;
    juce::AudioBuffer<float> noise (numIns, length), tiny (numIns, length);
    std::mt19937 gen (1);
    std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
    for (int c = 0; c < numIns; ++c)
        for (int i = 0; i < length; ++i)
        {
            noise.setSample (c, i, dist (gen));
            tiny.setSample (c, i, 1e-40f);
        }

    if (! json)
        std::printf ("%d inputs -> 2 outputs at 48000 Hz, blocks of %d, %.0f s of audio each\n"
                     "%7s | %14s | %14s | %8s | %18s\n",
                     numIns, block, seconds, "preset", "noise cpu/s", "1e-40 cpu/s", "ratio", "subnormal outputs");

    for (int preset = 0; preset < numPresets; ++preset)
    {
        // Three rounds, the two inputs in turn; the least time of each counts
        // (what other load on the machine adds is never less).
        bool ok = true;
        Figures n, d;
        for (int round = 0; round < 3 && ok; ++round)
        {
            const auto a = run (bank, preset, block, seconds, noise, ok);
            const auto b = run (bank, preset, block, seconds, tiny, ok);
            if (round == 0 || a.cpuPerAudioSecond < n.cpuPerAudioSecond) n = a;
            if (round == 0 || b.cpuPerAudioSecond < d.cpuPerAudioSecond) d = b;
            d.subnormalOutputs = std::max (d.subnormalOutputs, b.subnormalOutputs);
        }
        if (! ok)
            return 1;

        const double ratio = d.cpuPerAudioSecond / n.cpuPerAudioSecond;

        if (json)
            std::printf ("{\"preset\":%d,\"block\":%d,\"noise_cpu_per_audio_second\":%.6f,\"tiny_cpu_per_audio_second\":%.6f,"
                         "\"ratio\":%.4f,\"subnormal_outputs\":%ld}\n",
                         preset, block, n.cpuPerAudioSecond, d.cpuPerAudioSecond, ratio, d.subnormalOutputs);
        else
            std::printf ("%7d | %13.4fs | %13.4fs | %7.2fx | %18ld\n",
                         preset, n.cpuPerAudioSecond, d.cpuPerAudioSecond, ratio, d.subnormalOutputs);
    }

    return 0;
}
