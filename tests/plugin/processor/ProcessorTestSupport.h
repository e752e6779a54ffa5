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
#include <mutex>
#include <thread>
#include <vector>

namespace ProcessorTestSupport
{
using TestSupport::ChangeCounter;
using TestSupport::deliverMessages;

template<typename Processor = PellmoraPluginAudioProcessor>
std::unique_ptr<Processor> makeProcessor (int ins, int outs, double rate, int block, const juce::String& arrangement,
                                          const juce::File& bank)
{
    auto p = std::make_unique<Processor>();
    p->setPlayConfigDetails (ins, outs, rate, block);
    p->setHostSpeakerArrangement (arrangement, {});
    p->getPluginData().setPresetBankFile (bank);
    p->prepareToPlay (rate, block);
    return p;
}

// Runs the call on a thread of its own and waits for it with a generous
// deadline (longer in a sanitizer build). A call still running then has hung:
// 'unblock' (when given) is called until it is released, and the test fails;
// a call that cannot be released is reported and ends the test program,
// which fails.
inline void returnsWithin (int seconds, const char* what, std::function<void()> call,
                           std::function<void()> unblock = {})
{
    std::atomic<bool> done{ false };
    std::thread worker ([&] { call(); done = true; });

    seconds *= TestSupport::sanitizerSlowdown;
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

// The processor with a gate around the filling of each rebuild's settings: a
// test can hold a rebuild before it reads the plug-in data or after it has
// filled the settings from them, and sees what every rebuild delivered and how
// many rebuilds have ended. Set the gate while no rebuild runs; the container
// must be idle when the processor goes.
class GatedProcessor : public PellmoraPluginAudioProcessor
{
public:
    enum class Point
    {
        beforeFilling,
        afterFilling
    };

    struct Delivery
    {
        bool onRebuildThread = false; // the container's own thread, not a synchronous rebuild
        bool askedToExit = false; // that thread was being stopped when the filling ended
        int numImpulses = 0; // 0: no impulses delivered
        int impulseLength = 0;
    };

    // Called on the rebuilding thread at both points of every rebuild.
    std::function<void (Point)> gate;

    // True on the container's own thread.
    static bool onRebuildThread()
    {
        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->getThreadName() == "CCalc";
    }

    void generateConvBuffer (ConvBufferSettings& s) override
    {
        if (gate)
            gate (Point::beforeFilling);

        PellmoraPluginAudioProcessor::generateConvBuffer (s);

        Delivery d;
        d.onRebuildThread = onRebuildThread();
        d.askedToExit = juce::Thread::currentThreadShouldExit();
        if (s.impulses != nullptr)
        {
            d.numImpulses = s.impulses->getNumChannels();
            d.impulseLength = s.impulses->getNumSamples();
        }
        {
            const std::lock_guard<std::mutex> lock (mutex);
            delivered.push_back (d);
        }

        if (gate)
            gate (Point::afterFilling);
    }

    void engineRebuilt() override
    {
        PellmoraPluginAudioProcessor::engineRebuilt();
        ++ended;
    }

    std::vector<Delivery> deliveries() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return delivered;
    }

    // Rebuilds that have ended (the processor was told), given up ones included.
    std::atomic<int> ended{ 0 };

private:
    mutable std::mutex mutex;
    std::vector<Delivery> delivered;
};

// Holds the first rebuild that reaches the given point on a thread it accepts
// until 'released' holds; tells when it holds one.
struct RebuildHold
{
    RebuildHold (GatedProcessor::Point where, std::function<bool()> accepts, std::function<bool()> until)
        : point (where), acceptsThread (std::move (accepts)), released (std::move (until))
    {
    }

    void operator() (GatedProcessor::Point at)
    {
        if (at != point || ! acceptsThread() || ! armed.exchange (false))
            return;
        holding = true;
        TestSupport::waitUntil (released);
    }

    const GatedProcessor::Point point;
    const std::function<bool()> acceptsThread, released;
    std::atomic<bool> armed{ true }, holding{ false };
};

using TestBanks::reference;
using TestSignals::noise;
}
