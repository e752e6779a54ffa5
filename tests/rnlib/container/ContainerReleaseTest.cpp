// What a rebuild replaces (the engine, its routing parameter, the dry gains)
// is freed only after the engine lock is released, so the audio thread never
// waits for it to be freed.
//
// How that is seen: while a rebuild runs on this thread, every object freed
// here through operator delete (replaced below for this program) waits until
// a second thread, which keeps processing tiny blocks through the container,
// has got through two more of them. That thread can only while the engine
// lock is free; a free that waits in vain happened under the lock.
#include "MonoPath.h"
#include "RecordingEngine.h"
#include "SConvContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

namespace
{
struct FreeWatch
{
    const std::atomic<long>* audioBlocks = nullptr;
    int freesSeen = 0;
    int freesUnderLock = 0;
};

thread_local FreeWatch* watch = nullptr;
thread_local bool checking = false;

void checkFree()
{
    // One free under the lock is enough to know; the stand-in engine's own
    // lock is skipped, as the second thread needs it too.
    if (watch == nullptr || checking || watch->freesUnderLock > 0 || RecordingEngine::holdsRecordsLock())
        return;
    checking = true;
    const long from = watch->audioBlocks->load();
    // A loaded machine may take its time to run the other thread; a lock held
    // here is held for good, so only the deadline ends the wait then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (watch->audioBlocks->load() < from + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ++watch->freesSeen;
    if (watch->audioBlocks->load() < from + 2)
        ++watch->freesUnderLock;
    checking = false;
}

struct TestGenerator : RnLib::ConvBufferGenerator
{
    std::function<void (ConvBufferSettings&)> fill;
    void generateConvBuffer (ConvBufferSettings& s) override { fill (s); }
    void engineRebuilt() override {}
};
} // namespace

// The library's operator new takes its memory from malloc, so free is the
// match of every delete below.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete (void* p) noexcept
{
    checkFree();
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    checkFree();
    std::free (p);
}

void operator delete[] (void* p) noexcept
{
    checkFree();
    std::free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    checkFree();
    std::free (p);
}

TEST (ContainerRelease, ReplacedObjectsAreFreedAfterTheEngineLockIsReleased)
{
    // Each case follows a successful rebuild (engine 0, tap 0.5, dry 0.25).
    struct Case
    {
        const char* name;
        std::function<void (ConvBufferSettings&)> fill;
        int initCode;
        bool withGenerator;
        bool firstEngineFreed;
        int engines; // built in all, the first included
        bool lastFreed; // the last one built
        float wet, dry; // the two outputs for an input of 1 afterwards
    };
    auto quieter = [] (ConvBufferSettings& s) { ContainerTestSupport::fillMonoPath (s, 0.25f, 0.125f); };
    const Case cases[] = {
        { "engine replaced", quieter, 0, true, true, 2, false, 0.25f, 0.125f },
        { "engine removed", [&] (ConvBufferSettings& s) { quieter(s); s.impulses.reset(); }, 0, true, true, 1, true,
          0.0f, 0.125f },
        { "engine kept after an init error, dry gains replaced", quieter, -17, true, false, 2, true, 0.5f, 0.125f },
        { "no generator", {}, 0, false, true, 1, true, 0.0f, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingEngine::resetAll();
        TestGenerator g;
        g.fill = [] (ConvBufferSettings& s) { ContainerTestSupport::fillMonoPath (s, 0.5f, 0.25f); };
        RnLib::SConvContainer container (100, 0);
        container.setGenerator (&g);
        container.requestRebuild (true);
        ASSERT_TRUE (container.getStatus().enginePresent);

        std::atomic<bool> running{ true };
        std::atomic<long> blocks{ 0 };
        std::thread audio ([&] {
            juce::AudioSampleBuffer b (2, 16);
            while (running)
            {
                b.clear();
                container.process (b, 1, 2, 1.0f, 0.0f, 1.0f, 0.0f);
                ++blocks;
            }
        });

        g.fill = c.fill;
        RecordingEngine::setNextInitCode (c.initCode);
        if (! c.withGenerator)
            container.setGenerator (nullptr);
        FreeWatch seen;
        seen.audioBlocks = &blocks;
        watch = &seen;
        container.requestRebuild (true);
        watch = nullptr;

        running = false;
        audio.join();

        EXPECT_GT (seen.freesSeen, 0);
        EXPECT_EQ (seen.freesUnderLock, 0);
        ASSERT_EQ (RecordingEngine::numRecords(), c.engines);
        EXPECT_EQ (RecordingEngine::record (0).destroyed, c.firstEngineFreed);
        EXPECT_EQ (RecordingEngine::record (c.engines - 1).destroyed, c.lastFreed);

        juce::AudioSampleBuffer b (2, 4);
        for (int i = 0; i < 4; ++i)
        {
            b.setSample (0, i, 1.0f);
            b.setSample (1, i, 0.0f);
        }
        container.process (b, 1, 2, 1.0f, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ (b.getSample (0, 3), c.wet);
        EXPECT_EQ (b.getSample (1, 3), c.dry);
    }
}
