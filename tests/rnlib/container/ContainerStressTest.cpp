// The container under load from three sides at once, meant for the
// ThreadSanitizer build: an audio thread processes 64-sample blocks while
// another thread requests faded rebuilds every few tens of milliseconds and
// the main thread runs synchronous rebuilds between stop and start, as a
// host's prepare call does. Checks: no race report (the sanitizer fails the
// run), no output sample above the input peak times the largest gain routed
// to one output, and no allocation or release inside process after the
// first block.
#include "SConvContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

#if defined(__SANITIZE_THREAD__)
 #define VQM_HAVE_ALLOCATOR_HOOKS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                                          void (*freeHook) (const volatile void*));
#endif

namespace
{

thread_local bool countingThisThread = false;
std::atomic<int> allocationsInProcess{ 0 };

[[maybe_unused]] void onMalloc (const volatile void*, size_t)
{
    if (countingThisThread)
        allocationsInProcess.fetch_add (1, std::memory_order_relaxed);
}

[[maybe_unused]] void onFree (const volatile void*)
{
    if (countingThisThread)
        allocationsInProcess.fetch_add (1, std::memory_order_relaxed);
}

// Every rebuild picks one of: dry path only, an unusable routing, or two
// inputs through four single-tap impulses (|tap| <= 0.5, random delay) to two
// outputs. Dry gains (0, 0) and (1, 1) are 0.25. So no output can exceed
// 0.5 + 0.5 + 0.25 times the input peak.
constexpr float largestGainPerOutput = 1.25f;

struct StressGenerator : RnLib::ConvBufferGenerator
{
    std::mutex lock;
    std::mt19937 rng{ 11 };
    std::atomic<int> rebuilt{ 0 };

    void generateConvBuffer (ConvBufferSettings& s) override
    {
        int kind, blockSize, delays[4];
        float taps[4];
        {
            std::lock_guard<std::mutex> g (lock);
            kind = (int) (rng() % 6);
            const int sizes[] = { 64, 32, 128, 0, 256, 8192 };
            blockSize = sizes[rng() % 6];
            std::uniform_real_distribution<float> tap (-0.5f, 0.5f);
            for (int k = 0; k < 4; ++k)
            {
                taps[k] = tap (rng);
                delays[k] = (int) (rng() % 400);
            }
        }
        s.numInputChannels = 2;
        s.numOutputChannels = 2;
        s.blockSize = blockSize;
        s.dryMix.set (0, 0, 0.25f);
        s.dryMix.set (1, 1, 0.25f);
        if (kind == 0)
            return;

        s.impulses = std::make_unique<juce::AudioSampleBuffer> (4, 512);
        s.impulses->clear();
        for (int k = 0; k < 4; ++k)
            s.impulses->setSample (k, delays[k], taps[k]);
        s.parameter.matrix.set (0, 0, 0);
        s.parameter.matrix.set (0, 1, 1);
        s.parameter.matrix.set (1, 2, 0);
        s.parameter.matrix.set (1, kind == 1 ? 7 : 3, 1);
    }

    void engineRebuilt() override { ++rebuilt; }
};

} // namespace

TEST (ContainerStress, AudioKeepsRunningThroughRebuildsFromTwoThreads)
{
#if ! defined(VQM_HAVE_ALLOCATOR_HOOKS)
    GTEST_SKIP() << "needs the sanitizer allocator hooks (ThreadSanitizer build)";
#else
    __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
    {
        // The hook must see an allocation, or the check at the end proves nothing.
        countingThisThread = true;
        auto probe = std::make_unique<juce::AudioSampleBuffer> (1, 16);
        probe.reset();
        countingThisThread = false;
        ASSERT_GT (allocationsInProcess.exchange (0), 0);
    }

    StressGenerator generator;
    RnLib::SConvContainer container (100, 8192);
    container.setGenerator (&generator);
    container.setSampleRate (44100.0);
    container.requestRebuild (true);

    std::atomic<bool> running{ true };
    std::atomic<float> loudest{ 0.0f };
    std::atomic<long> blocks{ 0 };

    std::thread audio ([&] {
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
        std::vector<float> noise (8192);
        for (auto& v : noise)
            v = uni (rng);
        juce::AudioSampleBuffer buffer (2, 64);
        size_t offset = 0;
        float peak = 0.0f;
        long count = 0;
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise.data() + (offset + (size_t) c * 4096) % 8000, 64);
            offset += 64;
            countingThisThread = count > 0;
            container.process (buffer, 2, 2, 1.0f, 0.0f, 1.0f, 0.0f);
            countingThisThread = false;
            for (int c = 0; c < 2; ++c)
                peak = std::max (peak, buffer.getMagnitude (c, 0, 64));
            blocks.store (++count);
            std::this_thread::yield();
        }
        loudest.store (peak);
    });

    std::thread requester ([&] {
        std::mt19937 rng (5);
        while (running.load())
        {
            container.requestRebuild (false);
            const auto st = container.getStatus();
            (void) st;
            std::this_thread::sleep_for (std::chrono::milliseconds (20 + (int) (rng() % 40)));
        }
    });

    // Four seconds at least, and on until the audio and the rebuilds have
    // come round often enough, however slowly a loaded machine runs them; the
    // deadline only ends a hang.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds (4), deadline = start + std::chrono::seconds (300);
    auto enoughDone = [&] { return blocks.load() > 1000 && generator.rebuilt.load() > 5; };
    double rate = 44100.0;
    while (std::chrono::steady_clock::now() < end
           || (! enoughDone() && std::chrono::steady_clock::now() < deadline))
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        container.stop();
        rate = rate == 44100.0 ? 48000.0 : 44100.0;
        container.setSampleRate (rate);
        container.requestRebuild (true);
        container.start();
        (void) container.getErrorText();
    }

    running.store (false);
    requester.join();
    audio.join();
    container.stop();

    RecordProperty ("blocks", (int) blocks.load());
    RecordProperty ("rebuilds", generator.rebuilt.load());
    EXPECT_GT (blocks.load(), 1000);
    EXPECT_GT (generator.rebuilt.load(), 5);
    EXPECT_GT (loudest.load(), 0.0f);
    EXPECT_LE (loudest.load(), largestGainPerOutput + 1e-3f);
    EXPECT_EQ (allocationsInProcess.load(), 0);
#endif
}
