// Bank files for tests, written with the plug-in's own bank writer: sets of
// impulses given sample by sample, impulses 2p and 2p + 1 being the left and
// right ear of virtual loudspeaker p; and the independent reference of what
// the unit-impulse set makes of the inputs.
#pragma once

#include "Impulse.h"
#include "ImpulseSet.h"
#include "PMPresetBankFormat.h"
#include "PluginChannelConfiguration.h"

#include <utility>
#include <vector>

namespace TestBanks
{
struct Set
{
    juce::String name;
    double rate;
    std::vector<std::vector<float>> impulses;
    /** Source and destination of impulse k; when empty, impulse k goes
            from loudspeaker k / 2 + 1 to ear k % 2 + 1. */
    std::vector<std::pair<int, int>> paths = {};
};

/** A unit impulse (a one) at the given delay. */
inline std::vector<float> unitImpulse (int delay, int length)
{
    std::vector<float> v ((size_t) length, 0.0f);
    v[(size_t) delay] = 1.0f;
    return v;
}

inline int leftDelay (int speaker) { return speaker; }
inline int rightDelay (int speaker) { return 16 + 2 * speaker; }

/** Eight loudspeakers of unit impulses: left ear of p delayed by p samples,
        right ear by 16 + 2p, so every path of the routing is told apart. */
inline Set unitSet (double rate, const juce::String& name = "units")
{
    Set s{ name, rate, {} };
    for (int p = 0; p < 8; ++p)
    {
        s.impulses.push_back (unitImpulse (leftDelay (p), 40));
        s.impulses.push_back (unitImpulse (rightDelay (p), 40));
    }
    return s;
}

/** Writes the sets into a bank file; returns the writer's message ("" on success). */
inline juce::String write (const juce::File& file, const std::vector<Set>& sets,
                           const juce::String& bankName = "test bank")
{
    PMPresetBankFormat format;
    auto& bank = format.getImpulseBank();
    bank.setName (bankName);

    for (auto& s : sets)
    {
        auto set = std::make_unique<RnLib::ImpulseSet>();
        set->setName (s.name);
        set->setSamplingRate (s.rate);

        for (size_t k = 0; k < s.impulses.size(); ++k)
        {
            const auto path = k < s.paths.size() ? s.paths[k] : std::make_pair ((int) (k / 2 + 1), (int) (k % 2 + 1));
            auto impulse = std::make_unique<RnLib::Impulse> ((juce::int32) path.first, (juce::int32) path.second);
            auto buffer = std::make_unique<juce::AudioSampleBuffer> (1, (int) s.impulses[k].size());
            for (size_t i = 0; i < s.impulses[k].size(); ++i)
                buffer->setSample (0, (int) i, s.impulses[k][i]);
            impulse->getInfoBlock().setBuffer (std::move (buffer));
            set->addImpulse (std::move (impulse));
        }

        bank.addSet (std::move (set));
    }

    return format.writeBank (file);
}

/** Reference output of the unit-impulse bank in double precision: each
        routed host input h feeding loudspeaker p adds its signal delayed by
        the ear's delay to that ear's host output. */
inline std::vector<std::vector<double>> reference (const std::vector<std::vector<float>>& in, int numOutputs,
                                                   const PluginChannelConfiguration& config, int leftOut, int rightOut)
{
    const size_t n = in.empty() ? 0 : in[0].size();
    std::vector<std::vector<double>> out ((size_t) numOutputs, std::vector<double> (n, 0.0));

    for (int h = 0; h < (int) in.size(); ++h)
        for (int p = 0; p < 8; ++p)
        {
            if (! config.hostToPlugin.get (h, p))
                continue;

            const int outs[2] = { leftOut, rightOut };
            const int delays[2] = { leftDelay (p), rightDelay (p) };

            for (int ear = 0; ear < 2; ++ear)
                if (outs[ear] >= 0 && outs[ear] < numOutputs)
                    for (size_t i = (size_t) delays[ear]; i < n; ++i)
                        out[(size_t) outs[ear]][i] += in[(size_t) h][i - (size_t) delays[ear]];
        }

    return out;
}
}
