// Writes the plug-in's default bank data file from measured head responses.
//   vqm_bankgen <head responses .sofa> <output bank file>
#include "DefaultBankSynth.h"
#include "PMPresetBankFormat.h"

#include <JuceHeader.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // Any argument count other than two prints the usage and exits with 2, which keeps it apart
    // from the exit code 1 used for synthesis and write failures.
    if (argc != 3)
    {
        std::cerr << "usage: vqm_bankgen <head responses .sofa> <output bank file>\n";
        return 2;
    }

    std::string error;
    const auto presets = DefaultBankSynth::synthesise (argv[1], error);
    // An empty preset list is the only failure signal; synthesise then leaves its reason in error.
    if (presets.empty())
    {
        std::cerr << "vqm_bankgen: " << error << "\n";
        return 1;
    }

    PMPresetBankFormat format;
    auto& bank = format.getImpulseBank();
    bank.setName ("vintrafelsorQM Default");

    for (const auto& preset : presets)
    {
        auto set = std::make_unique<RnLib::ImpulseSet>();
        set->setName (preset.name);
        set->setSamplingRate (DefaultBankSynth::sampleRate);

        for (size_t k = 0; k < preset.impulses.size(); ++k)
        {
            // Impulses 2p and 2p + 1: loudspeaker p to the left (L) and right (R) ear.
            const int speaker = (int) k / 2;
            // The second argument is 1 for even k and 2 for odd k; for example, k = 5 gives
            // speaker 2 with argument 2.
            auto impulse = std::make_unique<RnLib::Impulse> (DefaultBankSynth::speakerType (speaker), k % 2 == 0 ? 1 : 2);
            const auto& samples = preset.impulses[k];
            // A one-channel buffer holds exactly one impulse's samples and is then moved into the
            // impulse's info block.
            auto audio = std::make_unique<juce::AudioSampleBuffer> (1, (int) samples.size());
            audio->copyFrom (0, 0, samples.data(), (int) samples.size());
            impulse->getInfoBlock().setBuffer (std::move (audio));
            set->addImpulse (std::move (impulse));
        }
        bank.addSet (std::move (set));
    }

    // A relative output path is taken from the current working directory.
    const juce::File target = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    const auto message = format.writeBank (target);
    // writeBank reports success with an empty message.
    if (message.isNotEmpty())
    {
        std::cerr << "vqm_bankgen: " << message << "\n";
        return 1;
    }
    return 0;
}
