// vqm_low_memory_run BANK: plays the host for the processor in this process,
// as a host would for one second: two inputs ("L R") to two outputs at
// 48 kHz in blocks of 512, with preset 0 of the bank; then prints the
// processor's status line ("status: ..."), what it says plays ("play:
// playing", "play: rebuilding" or "play: failed: <message>") and every queued
// message ("message: ..."), and exits 0. A crash or an exception that leaves the
// processor ends it by a signal instead.
#include "PellmoraPluginAudioProcessor.h"

#include <JuceHeader.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: vqm_low_memory_run BANK\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    PellmoraPluginAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.setHostSpeakerArrangement ("L R", {});
    processor.getPluginData().setPresetBankFile (juce::File (juce::String (argv[1])));
    processor.getPluginData().setCurrentPresetNumber (0);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    for (int done = 0; done < (int) rate; done += block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        processor.processBlock (buffer, midi);
    }

    std::printf ("status: %s\n", processor.getStatusText().toRawUTF8());
    const auto play = processor.getPlayStatus();
    const char* const states[] = { "playing", "rebuilding", "failed" };
    std::printf ("play: %s%s%s\n", states[(int) play.state], play.message.isNotEmpty() ? ": " : "",
                 play.message.toRawUTF8());
    for (const auto& message : processor.getPluginData().getErrorMessages())
        std::printf ("message: %s\n", message.toRawUTF8());
    return 0;
}
