// Rebuilds that run out of memory, on purpose: the engine's allocations fail
// (its managers' budget is spent) or the generator throws std::bad_alloc. The
// container says "out of memory", the engine in use (or the dry path) keeps
// processing as before, and its thread carries out later requests.
#include "MemoryManager.h"
#include "MonoPath.h"
#include "SConvContainer.h"
#include "WaitSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

namespace
{
using SCONVOLUTION::MemoryManager;

enum class Failure
{
    none,
    engineMemory, // every allocation of the engine built next fails
    generatorThrows // the generator runs out of memory itself
};

// Host input 0 through one impulse (a single tap of `gain`) to host output 0,
// and through the dry path at 0.25 to host output 1.
struct Generator : RnLib::ConvBufferGenerator
{
    std::atomic<float> gain{ 0.5f };
    std::atomic<Failure> failure{ Failure::none };
    std::atomic<int> rebuilt{ 0 };

    void generateConvBuffer (ConvBufferSettings& s) override
    {
        if (failure == Failure::generatorThrows)
            throw std::bad_alloc();

        ContainerTestSupport::fillMonoPath (s, gain, 0.25f);

        if (failure == Failure::engineMemory)
            MemoryManager::setAllocationBudget (0);
    }

    void engineRebuilt() override
    {
        MemoryManager::setAllocationBudget (MemoryManager::unlimitedBudget);
        ++rebuilt;
    }
};

constexpr int blockLength = 256;

// One block of a ramp through the container; true when output 0 is `wet`
// times the input and output 1 the dry path's quarter of it.
bool processesWith (RnLib::SConvContainer& container, float wet)
{
    juce::AudioSampleBuffer buffer (2, blockLength);
    for (int i = 0; i < blockLength; ++i)
    {
        buffer.setSample (0, i, (float) (i + 1) / blockLength);
        buffer.setSample (1, i, 0.0f);
    }
    container.process (buffer, 1, 2, 1.0f, 0.0f, 1.0f, 0.0f);

    for (int i = 0; i < blockLength; ++i)
    {
        const float in = (float) (i + 1) / blockLength;
        if (std::abs (buffer.getSample (0, i) - wet * in) > 1e-5f || std::abs (buffer.getSample (1, i) - 0.25f * in) > 1e-6f)
            return false;
    }
    return true;
}
} // namespace

TEST (ContainerOutOfMemory, RebuildSaysSoAndKeepsProcessing)
{
    struct Case
    {
        const char* what;
        Failure failure;
        bool engineBefore; // an engine was in use before
    };
    const Case cases[] = {
        { "the engine's allocations fail", Failure::engineMemory, true },
        { "the generator throws std::bad_alloc", Failure::generatorThrows, true },
        { "the engine's allocations fail, no engine before", Failure::engineMemory, false },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        Generator generator;
        RnLib::SConvContainer container (10, 512); // a fade of 0 ms: gains jump
        container.setGenerator (&generator);

        if (c.engineBefore)
        {
            container.requestRebuild (true);
            ASSERT_EQ (container.getErrorText(), "");
            ASSERT_TRUE (processesWith (container, 0.5f));
        }

        generator.gain = 2.0f;
        generator.failure = c.failure;
        const int told = generator.rebuilt;
        EXPECT_NO_THROW (container.requestRebuild (true));

        EXPECT_TRUE (container.getErrorText().contains ("out of memory")) << container.getErrorText();
        EXPECT_TRUE (container.getErrorText().startsWith ("Error ")) << container.getErrorText();
        const auto status = container.getStatus();
        EXPECT_FALSE (status.busy);
        EXPECT_TRUE (status.hasError);
        EXPECT_EQ (status.enginePresent, c.engineBefore);
        EXPECT_EQ (generator.rebuilt, told + 1);

        // The engine in use runs on; without one, the dry path alone.
        EXPECT_TRUE (processesWith (container, c.engineBefore ? 0.5f : 0.0f));

        // The same on the container's own thread, which then carries out the
        // next request with memory.
        container.requestRebuild (false);
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return generator.rebuilt == told + 2; }));
        EXPECT_TRUE (container.getErrorText().contains ("out of memory")) << container.getErrorText();

        generator.failure = Failure::none;
        container.requestRebuild (false);
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return generator.rebuilt == told + 3; }));
        EXPECT_EQ (container.getErrorText(), "");
        EXPECT_TRUE (container.getStatus().enginePresent);

        // The fade back in follows the rebuild's end: the new engine is heard
        // at full gain within a few blocks.
        EXPECT_TRUE (TestSupport::repeatUntil ([&] { return processesWith (container, 2.0f); }, [] {},
                                               TestSupport::generousDeadlineMs));
    }
}
