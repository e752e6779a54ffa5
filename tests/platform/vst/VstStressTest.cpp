// The built plug-in under a host that does not wait: an audio thread calls
// processReplacing without pause (blocks of 64, 256, 1000 and 4096 samples in
// turn) while the host's other thread suspends, changes block size, sample
// rate and speaker arrangement (channel counts included), resumes, changes
// the arrangement while resumed and restores the plug-in's own state, and a
// third thread opens and closes the editor (which lives on the plug-in's
// message thread). Every output sample must stay finite and within what the
// routing can add up to; no call may hang. Meant for the ThreadSanitizer
// build as well (scripts/test.sh runs it there); VQM_STRESS_SECONDS sets how
// long the host's thread keeps going at least (default 3), and it goes on
// until the threads have come round often enough, however slowly a loaded
// machine runs them.
#include "TestHosts.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace A = Vst2::Arrangement;

constexpr int maxChannels = 8;
constexpr int longestCall = 4096;
constexpr float inputPeak = 0.25f;

// Every host input feeds at most one loudspeaker of unit impulses, each
// loudspeaker both ears, so an ear adds up at most eight inputs; an
// impulse resampled from 48 kHz to another rate keeps the sum of its
// magnitudes below 4.
constexpr float outputBound = maxChannels * inputPeak * 4.0f;

struct Layout
{
    int32_t inType;
    int ins;
    int32_t outType;
    int outs;
};

const Layout layouts[] = {
    { A::s51, 6, A::stereo, 2 },
    { A::stereo, 2, A::stereo, 2 },
    { A::music60, 6, A::stereo, 2 },
    { A::mono, 1, A::stereo, 2 },
    { A::userDefined, 8, A::userDefined, 8 },
    { A::music40, 4, A::music40, 4 },
};

double stressSeconds()
{
    const char* text = std::getenv ("VQM_STRESS_SECONDS");
    const double s = text != nullptr ? std::atof (text) : 0.0;
    return s > 0.0 ? s : 3.0;
}

// Aborts the program, naming the call, when one host call takes longer
// than a minute: a lock-up shows as a failure instead of a stuck run.
class Watchdog
{
public:
    Watchdog() : thread ([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            finished = true;
        }
        thread.join();
    }

    void enter (const std::string& what)
    {
        const std::lock_guard<std::mutex> l (lock);
        current = what;
        since = std::chrono::steady_clock::now();
    }

private:
    void watch()
    {
        for (;;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const std::lock_guard<std::mutex> l (lock);
            if (finished)
                return;
            if (std::chrono::steady_clock::now() - since > std::chrono::seconds (60))
            {
                std::fprintf (stderr, "host call '%s' has not returned for 60 s\n", current.c_str());
                std::abort();
            }
        }
    }

    std::mutex lock;
    std::string current = "start";
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    bool finished = false;
    std::thread thread;
};
}

TEST (VstStress, HostReconfiguresWhileItsAudioThreadProcesses)
{
    const auto folder = juce::File::createTempFile ("vqm-vst-stress");
    ASSERT_TRUE (folder.createDirectory());
    std::string error;
    auto host = TestHosts::resumedWithUnitBank (VQM_PLUGIN_MODULE, folder.getChildFile ("units.vintrafelsorQMPresetBank"), 256, error);
    ASSERT_NE (host, nullptr) << error;
    const auto ownChunk = host->getChunk();
    ASSERT_FALSE (ownChunk.empty());

    auto& fx = host->effect();
    std::atomic<bool> running{ true };
    std::atomic<long> blocks{ 0 }, badSamples{ 0 };
    std::atomic<float> loudest{ 0.0f };

    // The host's audio thread: always hands over eight inputs and eight
    // outputs, of which the plug-in uses what its layout names.
    std::thread audio ([&] {
        const auto in = TestSignals::noise (maxChannels, longestCall, 21);
        std::vector<std::vector<float>> inputs (maxChannels), outputs (maxChannels, std::vector<float> (longestCall));
        std::vector<float*> ins, outs;
        for (int c = 0; c < maxChannels; ++c)
        {
            inputs[(size_t) c] = in[(size_t) c];
            for (auto& x : inputs[(size_t) c])
                x *= 2.0f * inputPeak;
            ins.push_back (inputs[(size_t) c].data());
            outs.push_back (outputs[(size_t) c].data());
        }

        const int sizes[] = { 64, 256, 1000, longestCall };

        for (long k = 0; running; ++k)
        {
            const int n = sizes[k % 4];
            for (auto& o : outputs)
                std::fill (o.begin(), o.begin() + n, 0.0f);

            fx.processReplacing (&fx, ins.data(), outs.data(), n);

            float peak = 0.0f;
            for (auto& o : outputs)
                for (int i = 0; i < n; ++i)
                {
                    const float x = o[(size_t) i];
                    if (! std::isfinite (x) || std::abs (x) > outputBound)
                        ++badSamples;
                    else
                        peak = std::max (peak, std::abs (x));
                }

            loudest = std::max (loudest.load(), peak);
            ++blocks;
        }
    });

    // Another thread of the host opens and closes the plug-in's window
    // (without a display: the editor is made and deleted on the plug-in's
    // message thread, and its timers run there meanwhile).
    std::atomic<long> editorCalls{ 0 };
    std::thread editorThread ([&] {
        while (running)
        {
            Vst2::Rect* rect = nullptr;
            fx.dispatcher (&fx, Vst2::Op::editGetRect, 0, 0, &rect, 0.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
            fx.dispatcher (&fx, Vst2::Op::editIdle, 0, 0, nullptr, 0.0f);
            fx.dispatcher (&fx, Vst2::Op::editClose, 0, 0, nullptr, 0.0f);
            ++editorCalls;
        }
    });

    // The host's own thread: for the stress time at least, and on until each
    // thread has come round often enough; the deadline only ends a run whose
    // audio or editor thread no longer comes round (a host call that hangs is
    // the watchdog's).
    long calls = 0;
    const long minCalls = 5, minBlocks = 100;
    auto enoughDone = [&] { return calls >= minCalls && blocks.load() >= minBlocks && editorCalls.load() > 0; };
    {
        Watchdog watchdog;
        std::mt19937 rng (5);
        auto pick = [&] (int n) { return (int) (rng() % (unsigned) n); };
        const int blockSizes[] = { 64, 4096, 1000, 256, 17 };
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (stressSeconds());
        const auto deadline = end + std::chrono::seconds (300);

        auto arrange = [&] (const char* when) {
            const auto& l = layouts[pick ((int) std::size (layouts))];
            watchdog.enter (std::string ("speaker arrangement ") + when);
            EXPECT_TRUE (host->setSpeakerArrangement (l.inType, l.ins, l.outType, l.outs));
        };

        while (std::chrono::steady_clock::now() < end || (! enoughDone() && std::chrono::steady_clock::now() < deadline))
        {
            switch (pick (4))
            {
                case 0:
                    watchdog.enter ("suspend");
                    host->suspend();
                    watchdog.enter ("block size");
                    host->setBlockSize (blockSizes[pick ((int) std::size (blockSizes))]);
                    watchdog.enter ("sample rate");
                    host->setSampleRate (rates[pick ((int) std::size (rates))]);
                    arrange ("while suspended");
                    watchdog.enter ("resume");
                    host->resume();
                    break;

                case 1:
                    arrange ("while resumed");
                    break;

                case 2:
                    watchdog.enter ("set chunk");
                    host->setChunk (ownChunk.data(), ownChunk.size());
                    break;

                default:
                    watchdog.enter ("get chunk");
                    EXPECT_FALSE (host->getChunk().empty());
                    break;
            }

            ++calls;
        }

        watchdog.enter ("stopping the other threads");
        running = false;
        audio.join();
        editorThread.join();
    }

    RecordProperty ("hostCalls", (int) calls);
    RecordProperty ("blocks", (int) blocks.load());
    EXPECT_EQ (badSamples.load(), 0) << "loudest sample within the bound: " << loudest.load();
    EXPECT_GE (blocks.load(), minBlocks);
    EXPECT_GE (calls, minCalls);
    EXPECT_GT (editorCalls.load(), 0);

    // Afterwards the plug-in renders exactly what its routing says.
    ASSERT_TRUE (host->setSpeakerArrangement (A::stereo, 2, A::stereo, 2));
    host->suspend();
    host->setSampleRate (48000.0);
    host->setBlockSize (256);
    host->resume();
    const auto in = TestSignals::noise (2, 1024, 8);
    std::vector<std::vector<float>> out (2, std::vector<float> (1024));
    float* ins[] = { const_cast<float*> (in[0].data()), const_cast<float*> (in[1].data()) };
    float* outs[] = { out[0].data(), out[1].data() };
    host->process (ins, outs, 1024);

    PluginChannelConfiguration routing;
    routing.hostToPlugin.set (0, 0, true);
    routing.hostToPlugin.set (1, 1, true);
    const auto ref = TestBanks::reference (in, 2, routing, 0, 1);
    double worst = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 1024; ++i)
            worst = std::max (worst, std::abs ((double) out[c][i] - ref[c][i]));
    EXPECT_LT (worst, 1e-5);

    host.reset();
    folder.deleteRecursively();
}
