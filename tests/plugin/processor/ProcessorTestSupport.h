// A processor set up as a host layer would: channel counts, rate, block size,
// input arrangement text, a bank file; plus the independent reference of what
// the unit-impulse bank makes of the inputs.
#pragma once

#include "MessageTestSupport.h"
#include "PellmoraPluginAudioProcessor.h"
#include "TestBanks.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace ProcessorTestSupport
{
    using TestSupport::ChangeCounter;
    using TestSupport::deliverMessages;

    inline std::unique_ptr<PellmoraPluginAudioProcessor> makeProcessor (int ins, int outs, double rate, int block,
                                                                        const juce::String& arrangement,
                                                                        const juce::File& bank)
    {
        auto p = std::make_unique<PellmoraPluginAudioProcessor>();
        p->setPlayConfigDetails (ins, outs, rate, block);
        p->setHostSpeakerArrangement (arrangement, {});
        p->getPluginData().setPresetBankFile (bank);
        p->prepareToPlay (rate, block);
        return p;
    }

    using TestSignals::noise;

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
                const int delays[2] = { TestBanks::leftDelay (p), TestBanks::rightDelay (p) };

                for (int ear = 0; ear < 2; ++ear)
                    if (outs[ear] >= 0 && outs[ear] < numOutputs)
                        for (size_t i = (size_t) delays[ear]; i < n; ++i)
                            out[(size_t) outs[ear]][i] += in[(size_t) h][i - (size_t) delays[ear]];
            }

        return out;
    }
}
