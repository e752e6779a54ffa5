// A processor set up as a host layer would: channel counts, rate, block size,
// input arrangement text, a bank file.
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

    using TestBanks::reference;
    using TestSignals::noise;
}
