// A processor set up as a host layer would: channel counts, rate, block size,
// input arrangement text, a bank file.
#pragma once

#include "MessageTestSupport.h"
#include "PellmoraPluginAudioProcessor.h"
#include "TestBanks.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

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

// Runs the call on a thread of its own and waits for it with a generous
// deadline. A call still running then has hung: 'unblock' (when given) is
// called until it is released, and the test fails; a call that cannot be
// released is reported and ends the test program, which fails.
inline void returnsWithin (int seconds, const char* what, std::function<void()> call,
                           std::function<void()> unblock = {})
{
    std::atomic<bool> done{ false };
    std::thread worker ([&] { call(); done = true; });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    while (! done && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    if (! done && ! unblock)
    {
        std::fprintf (stderr, "%s: did not return within %d s\n", what, seconds);
        std::fflush (stderr);
        std::_Exit (1);
    }

    const bool inTime = done;
    while (! done)
    {
        unblock();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    worker.join();
    EXPECT_TRUE (inTime) << what << ": did not return within " << seconds << " s";
}

using TestBanks::reference;
using TestSignals::noise;
}
