// processBlock on the audio thread allocates nothing: every allocation of
// this program is counted while the audio thread is inside processBlock,
// across blocks of varying size and an engine swap by the rebuild thread.
// Mutex locks are counted too: the audio thread takes only the locks the
// design gives it (the container's engine lock; through the host layer also
// the processor's callback lock for each call).
#include "../processor/ProcessorTestSupport.h"
#include "ReplacedAllocator.h"
#include "TestHosts.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local bool countingThisThread = false;
std::atomic<int> allocations{ 0 };
thread_local int locks = 0;

inline void note() noexcept
{
    if (countingThisThread)
        allocations.fetch_add (1, std::memory_order_relaxed);
}
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (countingThisThread)
        ++locks;
    return real (m);
}

bool allocationAllowed (size_t) noexcept
{
    note();
    return true;
}

using namespace ProcessorTestSupport;

TEST (ProcessBlockRealtime, AllocatesNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::createTempFile ("vqm-realtime");
    ASSERT_TRUE (folder.createDirectory());
    const auto bank = folder.getChildFile ("units.vintrafelsorQMPresetBank");
    ASSERT_EQ (TestBanks::write (bank, { TestBanks::unitSet (48000.0), TestBanks::unitSet (48000.0, "second") }), "");

    // The counting hook itself works.
    countingThisThread = true;
    auto* probe = new int (3);
    countingThisThread = false;
    delete probe;
    ASSERT_EQ (allocations.load(), 1);

    // clang-format off
    const struct { int ins, outs, block; const char* arrangement; } layouts[] = {
        { 8, 2, 1024, "L R C Lfe Ls Rs Lc Rc" }, { 1, 2, 1024, "" }, { 6, 6, 1024, "L R C Lfe Ls Rs" },
        { 8, 2, 4096, "" } // larger than the container's initial work buffers
    };
    // clang-format on

    for (auto& l : layouts)
    {
        auto p = makeProcessor (l.ins, l.outs, 48000.0, l.block, l.arrangement, bank);
        auto config = p->getPluginData().getChannelConfiguration();
        config.bypass.set (0, 1, true); // the dry path too
        p->getPluginData().setChannelConfiguration (config);
        p->prepareToPlay (48000.0, l.block);

        const int chans = std::max (l.ins, l.outs);
        juce::AudioBuffer<float> buffer (chans, l.block);
        juce::MidiBuffer midi;
        const auto in = noise (chans, l.block, 5);
        const int sizes[] = { l.block, 1, 64, l.block - 24, 512, 3, l.block, 257 };

        int k = 0;
        auto processNextBlock = [&] {
            const int n = sizes[k++ % 8];
            buffer.setSize (chans, n, false, false, true);
            for (int c = 0; c < chans; ++c)
                buffer.copyFrom (c, 0, in[(size_t) c].data(), n);

            locks = 0;
            countingThisThread = true;
            p->processBlock (buffer, midi);
            countingThisThread = false;
            EXPECT_EQ (locks, 1) << "block " << k; // the container's engine lock
        };

        allocations = 0;

        for (int i = 0; i < 100; ++i)
            processNextBlock();

        // A rebuild on the container's thread swaps the engine meanwhile:
        // blocks keep coming, about one a millisecond, until it is over.
        p->getPluginData().setCurrentPresetNumber (1);
        p->requestEngineRebuild();
        const bool rebuilt = TestSupport::waitUntil ([&] {
            processNextBlock();
            return p->getStatusText().getIntValue() >= 3 && ! p->isEngineBusy();
        });
        EXPECT_TRUE (rebuilt) << p->getStatusText();

        for (int i = 0; i < 100; ++i)
            processNextBlock();

        EXPECT_EQ (allocations.load(), 0) << l.ins << " in, " << l.outs << " out, blocks of " << l.block;
    }

    folder.deleteRecursively();
}

TEST (ProcessBlockRealtime, HostLayerProcessingAllocatesNothing)
{
    // The built plug-in allocates through this program's allocator as well.
    const auto folder = juce::File::createTempFile ("vqm-realtime-vst");
    ASSERT_TRUE (folder.createDirectory());
    std::string error;
    auto host = TestHosts::resumedWithUnitBank (VQM_PLUGIN_MODULE, folder.getChildFile ("units.vintrafelsorQMPresetBank"), 512, error);
    ASSERT_NE (host, nullptr) << error;

    const auto in = noise (6, 2048, 9);
    std::vector<std::vector<float>> out (2, std::vector<float> (2048));
    float* ins[6];
    float* outs[2] = { out[0].data(), out[1].data() };
    for (int c = 0; c < 6; ++c)
        ins[c] = const_cast<float*> (in[(size_t) c].data());

    // The hook sees what the plug-in allocates (its state text, here).
    allocations = 0;
    countingThisThread = true;
    host->getChunk();
    countingThisThread = false;
    ASSERT_GT (allocations.load(), 0);

    // The hook sees the plug-in's locks as well.
    locks = 0;
    countingThisThread = true;
    host->getChunk();
    countingThisThread = false;
    ASSERT_GT (locks, 0);

    const int sizes[] = { 512, 1, 2048, 100, 511 }; // 2048: longer than announced
    allocations = 0;

    for (int k = 0; k < 200; ++k)
    {
        const int n = sizes[k % 5];
        locks = 0;
        countingThisThread = true;
        host->process (ins, outs, n);
        countingThisThread = false;

        // The callback lock for the call, the engine lock for each piece of 512.
        EXPECT_EQ (locks, 1 + (n + 511) / 512) << n << " samples";
    }

    EXPECT_EQ (allocations.load(), 0);
    host.reset();
    folder.deleteRecursively();
}
