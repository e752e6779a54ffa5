// The convolution container against a recording stand-in engine: rebuild
// outcomes, the arguments each engine is built with, pre-roll, the request
// rules around stop and start, and the audio routing of one block.
#include "MonoPath.h"
#include "RecordingEngine.h"
#include "SConvContainer.h"
#include "WaitSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace
{

struct TestGenerator : RnLib::ConvBufferGenerator
{
    std::function<void (ConvBufferSettings&)> fill;
    std::atomic<int> generated{ 0 };
    std::atomic<int> rebuilt{ 0 };

    void generateConvBuffer (ConvBufferSettings& s) override
    {
        ++generated;
        if (fill)
            fill (s);
    }
    void engineRebuilt() override { ++rebuilt; }
};

// Impulses of 8 samples whose first samples are the given taps.
std::unique_ptr<juce::AudioSampleBuffer> impulsesWithTaps (std::initializer_list<float> taps)
{
    auto b = std::make_unique<juce::AudioSampleBuffer> ((int) taps.size(), 8);
    b->clear();
    int k = 0;
    for (float t : taps)
        b->setSample (k++, 0, t);
    return b;
}

// One host input routed through impulse 0 to host output 0, dry gain (0, 1).
std::function<void (ConvBufferSettings&)> monoSetup (float tap, float dry, int column = 0)
{
    return [=] (ConvBufferSettings& s) { ContainerTestSupport::fillMonoPath (s, tap, dry, column); };
}

// Processes one block of a constant input 1.0 on channel 0 (channel 1 starts
// silent) with the plug-in's gains; returns the two output values of its
// first sample (outside a fade every sample of the block must be the same).
std::pair<float, float> monoBlock (RnLib::SConvContainer& c, bool steady = true)
{
    juce::AudioSampleBuffer b (2, 16);
    for (int i = 0; i < 16; ++i)
    {
        b.setSample (0, i, 1.0f);
        b.setSample (1, i, 0.0f);
    }
    c.process (b, 1, 2, 1.0f, 0.0f, 1.0f, 0.0f);
    for (int i = 1; steady && i < 16; ++i)
    {
        EXPECT_EQ (b.getSample (0, i), b.getSample (0, 0));
        EXPECT_EQ (b.getSample (1, i), b.getSample (1, 0));
    }
    return { b.getSample (0, 0), b.getSample (1, 0) };
}

class ContainerTest : public ::testing::Test
{
protected:
    void SetUp() override { RecordingEngine::resetAll(); }
};

} // namespace

TEST_F (ContainerTest, RebuildOutcomes)
{
    // Before each case: an engine with tap 0.5 is in use, dry gain 0.125, and
    // the last rebuild failed with "Error -5" (so the error text is set while
    // the previous engine stays). Each case then asks for tap 0.25, dry 0.0625.
    struct Case
    {
        const char* name;
        bool withGenerator;
        std::function<void (ConvBufferSettings&)> fill;
        int initCode;
        const char* error;
        const char* warning;
        float wet; // output 0: 0.5 = previous engine kept, 0.25 = replaced, 0 = none
        float dry; // output 1: 0.125 = dry gains kept, 0.0625 = replaced
        bool told;
    };
    auto noImpulses = [] (ConvBufferSettings& s) { monoSetup(0.25f, 0.0625f)(s); s.impulses.reset(); };
    auto shortened = [] (std::function<void (ConvBufferSettings&)> f) {
        return [f] (ConvBufferSettings& s) { f(s); s.kernelShortened = true; };
    };
    auto noRoute = [] (ConvBufferSettings& s) { monoSetup(0.25f, 0.0625f)(s); s.parameter.matrix.clear(); };
    auto parkedRoute = [] (ConvBufferSettings& s) { monoSetup(0.25f, 0.0625f)(s); s.parameter.matrix.set(0, 0, 2); };
    const char* wrong = "wrong configuration (engine not enabled)";
    const char* shortText = "The filter-kernel was shortened to 64MB.";

    const Case cases[] = {
        { "no generator", false, {}, 0, "Error -5", "", 0.0f, 0.125f, false },
        { "no impulses", true, noImpulses, 0, "Error -5", "", 0.0f, 0.0625f, true },
        { "no impulses, shortened", true, shortened (noImpulses), 0, "Error -5", "", 0.0f, 0.0625f, true },
        { "impulse beyond the buffer", true, monoSetup (0.25f, 0.0625f, 1), 0, wrong, "", 0.0f, 0.0625f, true },
        { "no routing", true, noRoute, 0, wrong, "", 0.0f, 0.0625f, true },
        { "only an unavailable output", true, parkedRoute, 0, wrong, "", 0.0f, 0.0625f, true },
        { "engine error", true, monoSetup (0.25f, 0.0625f), -17, "Error -17", "", 0.5f, 0.0625f, true },
        { "engine error, shortened", true, shortened (monoSetup (0.25f, 0.0625f)), -1001, "Error -1001", shortText, 0.5f, 0.0625f, true },
        { "success", true, monoSetup (0.25f, 0.0625f), 0, "", "", 0.25f, 0.0625f, true },
        { "success, shortened", true, shortened (monoSetup (0.25f, 0.0625f)), 0, "", shortText, 0.25f, 0.0625f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingEngine::resetAll();
        TestGenerator g;
        RnLib::SConvContainer container (100, 0);
        container.setGenerator (&g);
        g.fill = monoSetup (0.5f, 0.125f);
        container.requestRebuild (true);
        RecordingEngine::setNextInitCode (-5);
        container.requestRebuild (true);
        ASSERT_EQ (monoBlock (container), std::make_pair (0.5f, 0.125f));
        ASSERT_EQ (container.getErrorText(), "Error -5");

        RecordingEngine::setNextInitCode (c.initCode);
        g.fill = c.fill;
        if (! c.withGenerator)
            container.setGenerator (nullptr);
        const int toldBefore = g.rebuilt;
        container.requestRebuild (true);

        EXPECT_EQ (container.getErrorText(), c.error);
        EXPECT_EQ (container.getWarningText(), c.warning);
        const auto st = container.getStatus();
        EXPECT_EQ (st.hasError, juce::String (c.error).isNotEmpty());
        EXPECT_EQ (st.hasWarning, juce::String (c.warning).isNotEmpty());
        EXPECT_EQ (st.enginePresent, c.wet != 0.0f);
        EXPECT_FALSE (st.busy);
        EXPECT_EQ (st.rebuildCount, 3);
        EXPECT_EQ (g.rebuilt - toldBefore, c.told ? 1 : 0);
        EXPECT_EQ (monoBlock (container), std::make_pair (c.wet, c.dry));
    }
}

TEST_F (ContainerTest, RebuildThatThrowsEndsInAMessageAndTheThreadGoesOn)
{
    // Before each case the engine with tap 0.5 and dry gain 0.125 is in use.
    // The rebuild asked for then throws, on the calling thread and on the
    // container's own: the message says what was thrown, the engine in use
    // plays on, the owner is told and the thread carries out later requests.
    struct Case
    {
        const char* name;
        std::function<void()> fail; // called by the generator once it filled the settings
        const char* error;
        float dry; // 0.125: thrown before the dry gains were replaced, 0.0625 after
    };
    const Case cases[] = {
        { "generator throws std::runtime_error", [] { throw std::runtime_error ("bank reader broke"); },
          "Rebuild failed: bank reader broke", 0.125f },
        { "generator throws an exception without text", [] { throw std::runtime_error (""); },
          "Rebuild failed: unknown error", 0.125f },
        { "generator throws something else", [] { throw 7; }, "Rebuild failed: unknown error", 0.125f },
        // An overlong form and a lone lead byte: not UTF-8, and shorter as
        // characters than as bytes. The text keeps its bytes (what hosts are
        // given of it is made valid where it leaves the plug-in).
        { "generator throws a text that is not UTF-8", [] { throw std::runtime_error ("broke \xC0\x80\xF8 here"); },
          "Rebuild failed: broke \xC0\x80\xF8 here", 0.125f },
        { "engine init throws", [] { RecordingEngine::setNextInitThrows(); }, "Rebuild failed: stand-in engine failure",
          0.0625f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingEngine::resetAll();
        TestGenerator g;
        std::atomic<bool> failing{ false };
        g.fill = [&] (ConvBufferSettings& s) {
            monoSetup (failing ? 0.25f : 0.5f, failing ? 0.0625f : 0.125f) (s);
            if (failing)
                c.fail();
        };
        RnLib::SConvContainer container (10, 0); // no fade: gains jump
        container.setGenerator (&g);
        container.requestRebuild (true);
        ASSERT_EQ (monoBlock (container), std::make_pair (0.5f, 0.125f));

        failing = true;
        EXPECT_NO_THROW (container.requestRebuild (true));
        EXPECT_EQ (container.getErrorText(), c.error);
        EXPECT_EQ (g.rebuilt, 2);
        EXPECT_FALSE (container.isBusy());
        EXPECT_TRUE (container.getStatus().hasError);
        EXPECT_EQ (monoBlock (container), std::make_pair (0.5f, c.dry));

        failing = false;
        container.requestRebuild (true);
        ASSERT_EQ (container.getErrorText(), "");

        // On the container's thread, which lives on for the next request.
        failing = true;
        container.requestRebuild (false);
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return g.rebuilt == 4 && ! container.isRebuildPending(); }));
        EXPECT_EQ (container.getErrorText(), c.error);
        EXPECT_EQ (monoBlock (container).first, 0.5f);

        failing = false;
        container.requestRebuild (false);
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return g.rebuilt == 5 && ! container.isRebuildPending(); }));
        EXPECT_EQ (container.getErrorText(), "");
        EXPECT_EQ (monoBlock (container), std::make_pair (0.5f, 0.125f));
    }
}

TEST_F (ContainerTest, RebuildIsPendingFromTheRequestUntilTheOwnerIsTold)
{
    // A fade of 30 ms (and a sleep of 40) before the rebuild: the request is pending through it,
    // through the rebuild and through the owner's notification, which still
    // sees the container busy; then nothing is.
    struct Owner : TestGenerator
    {
        RnLib::SConvContainer* container = nullptr;
        std::atomic<bool> busyWhenTold{ false };
        void engineRebuilt() override
        {
            busyWhenTold = container->isBusy() && container->isRebuildPending();
            juce::Thread::sleep (5);
            TestGenerator::engineRebuilt();
        }
    } owner;
    owner.fill = monoSetup (0.5f, 0.0f);
    RnLib::SConvContainer container (40, 0);
    owner.container = &container;
    container.setGenerator (&owner);

    EXPECT_FALSE (container.isRebuildPending());

    // The fade alone takes 40 ms, time for many looks; a machine that kept
    // this thread from running meanwhile leaves a round with few of them,
    // which tells little, and the request is made again.
    int observations = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (TestSupport::generousDeadlineMs);
    do
    {
        const int told = owner.rebuilt;
        container.requestRebuild (false);
        for (observations = 0;; ++observations)
        {
            // Pending read before told: once it reads false the owner has been told.
            const bool pending = container.isRebuildPending();
            if (owner.rebuilt > told)
                break;
            ASSERT_TRUE (pending) << "after " << observations << " observations";
            juce::Thread::sleep (1);
        }
        EXPECT_TRUE (owner.busyWhenTold);
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! container.isRebuildPending(); }));
        EXPECT_FALSE (container.isBusy());
    } while (observations <= 10 && std::chrono::steady_clock::now() < deadline);
    EXPECT_GT (observations, 10) << "no round was watched through its fade";

    // A request while stopped is dropped: nothing pending.
    container.stop();
    container.requestRebuild (false);
    EXPECT_FALSE (container.isRebuildPending());
}

TEST_F (ContainerTest, RebuildIsPendingWhileItTakesOverItsRequest)
{
    // Without a fade the thread takes a request over within 10 ms; a reader
    // polling as fast as it can meanwhile must never find the request gone
    // and the rebuild not yet running.
    TestGenerator owner;
    owner.fill = monoSetup (0.5f, 0.0f);
    RnLib::SConvContainer container (0, 0);
    container.setGenerator (&owner);

    for (int round = 0; round < 200; ++round)
    {
        const int told = owner.rebuilt;
        container.requestRebuild (false);
        for (;;)
        {
            const bool pending = container.isRebuildPending();
            if (owner.rebuilt > told)
                break;
            ASSERT_TRUE (pending) << "round " << round;
        }
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! container.isRebuildPending(); }));
    }
}

TEST_F (ContainerTest, EngineIsBuiltFromTheNormalisedRouting)
{
    // Three host inputs, a longest row of 16 impulses, outputs 0 and 1; the
    // impulse buffer has 16 channels whose first samples are 1..16.
    TestGenerator g;
    g.fill = [] (ConvBufferSettings& s) {
        s.numInputChannels = 3;
        s.numOutputChannels = 2;
        s.blockSize = 256;
        for (int k = 0; k < 16; ++k)
            s.parameter.matrix.set (0, k, k % 2);
        s.parameter.matrix.set (1, 0, 0);
        s.parameter.matrix.set (2, 3, 1);
        s.impulses = std::make_unique<juce::AudioSampleBuffer> (16, 100);
        s.impulses->clear();
        for (int k = 0; k < 16; ++k)
            s.impulses->setSample (k, 0, (float) (k + 1));
        EXPECT_EQ (s.maxKernelBytes, 67108864);
    };
    RnLib::SConvContainer container (100, 0);
    container.setGenerator (&g);
    container.requestRebuild (true);

    ASSERT_EQ (RecordingEngine::numRecords(), 1);
    const auto r = RecordingEngine::record (0);
    EXPECT_EQ (r.numInputs, 3);
    EXPECT_EQ (r.numImpulses, 16);
    EXPECT_EQ (r.numOutputs, 2);
    EXPECT_EQ (r.blockSize, 256);
    EXPECT_EQ (r.routingScheme, -1);
    EXPECT_EQ (r.impulseLength, 100);
    EXPECT_EQ (r.vectorLayout, 1);
    EXPECT_TRUE (r.reset);
    EXPECT_EQ (r.latencyMode, 0);
    std::vector<std::array<int, 3>> routes;
    for (int k = 0; k < 16; ++k)
        routes.push_back ({ 0, k, k % 2 });
    routes.push_back ({ 1, 0, 0 });
    routes.push_back ({ 2, 3, 1 });
    EXPECT_EQ (r.routes, routes);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (r.firstSamples[(size_t) k], (float) (k + 1));
    EXPECT_TRUE (container.getErrorText().isEmpty());
}

TEST_F (ContainerTest, BlockSizeClampsAndPreRoll)
{
    struct Case
    {
        int requested, preroll, built, calls;
    };
    const Case cases[] = {
        { 0, 8192, 64, 128 },
        { -7, 8192, 64, 128 },
        { 1, 3, 1, 3 },
        { 512, 8192, 512, 16 },
        { 3000, 8192, 3000, 3 },
        { 4096, 8192, 4096, 2 },
        { 4097, 8192, 4096, 2 },
        { 8192, 8192, 4096, 2 },
        { 512, 0, 512, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "block " << c.requested << ", pre-roll " << c.preroll);
        RecordingEngine::resetAll();
        TestGenerator g;
        g.fill = [&] (ConvBufferSettings& s) { monoSetup(1.0f, 0.0f)(s); s.blockSize = c.requested; };
        RnLib::SConvContainer container (100, c.preroll);
        container.setGenerator (&g);
        container.requestRebuild (true);

        const auto r = RecordingEngine::record (0);
        EXPECT_EQ (r.blockSize, c.built);
        EXPECT_EQ (container.getStatus().lastBlockSize, c.built);
        EXPECT_EQ (r.processCalls, c.calls);
        for (int n : r.processSizes)
            EXPECT_EQ (n, c.built);
    }
}

TEST_F (ContainerTest, RequestsWhileStoppedAreDroppedAndAPendingOneSurvivesStop)
{
    TestGenerator g;
    juce::WaitableEvent release;
    std::atomic<bool> holdFirst{ true };
    g.fill = [&] (ConvBufferSettings& s) {
        if (holdFirst.exchange (false))
            release.wait (30000);
        monoSetup (1.0f, 0.0f) (s);
    };
    RnLib::SConvContainer container (20, 0);
    container.setGenerator (&g);

    // A request made while stopped is dropped, and start does not rebuild:
    // the thread's first pass after start would have carried a kept one out.
    container.stop();
    container.requestRebuild (false);
    const int checksWhileStopped = container.getRequestChecks();
    container.start();
    ASSERT_TRUE (TestSupport::waitUntil (
        [&] { return container.getRequestChecks() > checksWhileStopped || g.generated > 0; }));
    EXPECT_EQ (g.generated, 0);

    // A request arriving during a rebuild is still pending when stop ends the
    // thread; it is carried out after the next start.
    container.requestRebuild (false);
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return g.generated == 1; }));
    container.requestRebuild (false);
    std::thread stopper ([&] { container.stop(); });
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return container.threadShouldExit(); }));
    release.signal();
    stopper.join();
    // The thread has ended: nothing runs until the next start.
    EXPECT_FALSE (container.isThreadRunning());
    EXPECT_EQ (g.rebuilt, 1);
    EXPECT_EQ (g.generated, 1);

    // Carried out once: two more passes of the thread find no request.
    container.start();
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return g.rebuilt == 2; }));
    const int checksAfterRebuild = container.getRequestChecks();
    ASSERT_TRUE (TestSupport::waitUntil (
        [&] { return container.getRequestChecks() >= checksAfterRebuild + 2 || g.generated > 2; }));
    EXPECT_EQ (g.generated, 2);
    EXPECT_EQ (container.getStatus().rebuildCount, 2);

    // A rebuild with now runs even while stopped.
    container.stop();
    container.requestRebuild (true);
    EXPECT_EQ (g.rebuilt, 3);
}

TEST_F (ContainerTest, StopAsksARunningRebuildToGiveUp)
{
    // The thread's generator blocks until the thread is asked to exit, then
    // returns with what it has: nothing, or a complete new setup. Either way
    // stop returns, nothing of that rebuild is used (engine, dry gains and
    // texts stay), no engine is built, and the request is carried out after
    // the next start.
    struct Case
    {
        const char* name;
        bool deliversOnExit;
    };
    const Case cases[] = { { "returns empty-handed", false }, { "returns a complete setup", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingEngine::resetAll();
        TestGenerator g;
        g.fill = monoSetup (0.5f, 0.125f);
        RnLib::SConvContainer container (20, 0);
        container.setGenerator (&g);
        container.requestRebuild (true);
        RecordingEngine::setNextInitCode (-5);
        container.requestRebuild (true);
        RecordingEngine::setNextInitCode (0);
        ASSERT_EQ (monoBlock (container), std::make_pair (0.5f, 0.125f));
        ASSERT_EQ (container.getErrorText(), "Error -5");

        std::atomic<bool> blocking{ true }, released{ false }, sawExit{ false };
        g.fill = [&] (ConvBufferSettings& s) {
            while (blocking && ! released)
            {
                if (juce::Thread::currentThreadShouldExit())
                {
                    sawExit = true;
                    break;
                }
                juce::Thread::sleep (1);
            }
            s.dryMix.set (0, 1, 1.0f);
            if (c.deliversOnExit || ! blocking)
                monoSetup (0.25f, 0.0625f) (s);
        };
        container.requestRebuild (false);
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return container.isBusy(); }));

        std::atomic<bool> stopped{ false };
        std::thread stopper ([&] { container.stop(); stopped = true; });
        const bool stopReturned = TestSupport::waitUntil ([&] { return stopped.load(); }, 20000);
        released = true;
        stopper.join();
        ASSERT_TRUE (stopReturned) << "stop waited for the generator instead of asking it to give up";
        ASSERT_TRUE (sawExit);

        EXPECT_FALSE (container.isThreadRunning());
        EXPECT_FALSE (container.isBusy());
        EXPECT_TRUE (container.isRebuildPending());
        EXPECT_EQ (RecordingEngine::numRecords(), 2);
        EXPECT_EQ (monoBlock (container), std::make_pair (0.5f, 0.125f));
        EXPECT_EQ (container.getErrorText(), "Error -5");
        EXPECT_TRUE (container.getStatus().enginePresent);
        EXPECT_EQ (g.generated, 3);

        // The request given up is still pending.
        blocking = false;
        container.start();
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return g.generated == 4 && ! container.isBusy(); }));
        EXPECT_EQ (RecordingEngine::numRecords(), 3);
        EXPECT_EQ (container.getErrorText(), "");
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return monoBlock (container, false) == std::make_pair (0.25f, 0.0625f); }));
    }
}

TEST_F (ContainerTest, ThreadRebuildFadesOutThenBackIn)
{
    // 30 ms ramp time: a 20 ms fade (882 samples at 44100 Hz) and a 30 ms
    // sleep before the rebuild. The audio loop keeps processing meanwhile; the
    // threaded rebuild's generator waits until the loop has heard silence, so
    // a slow machine cannot make the swap look early.
    TestGenerator g;
    juce::WaitableEvent heardSilence;
    std::atomic<bool> synchronous{ true };
    std::atomic<bool> swappedBeforeSilence{ false };
    g.fill = [&] (ConvBufferSettings& s) {
        if (! synchronous)
            swappedBeforeSilence = ! heardSilence.wait (30000);
        monoSetup (1.0f, 0.0f) (s);
    };
    RnLib::SConvContainer container (30, 0);
    container.setGenerator (&g);
    container.requestRebuild (true);
    synchronous = false;
    ASSERT_EQ (monoBlock (container).first, 1.0f);

    container.requestRebuild (false);
    float previous = 1.0f;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (g.rebuilt < 2 && std::chrono::steady_clock::now() < end)
    {
        const float v = monoBlock (container, false).first;
        EXPECT_LE (v, previous) << "the fade out only falls";
        EXPECT_GE (v, 0.0f);
        previous = v;
        if (v == 0.0f)
            heardSilence.signal();
    }
    ASSERT_EQ (g.rebuilt, 2);
    EXPECT_FALSE (swappedBeforeSilence);

    // Fade in after the swap: rising gains up to unity.
    previous = 0.0f;
    while (previous < 1.0f && std::chrono::steady_clock::now() < end)
    {
        const float v = monoBlock (container, false).first;
        EXPECT_GE (v, previous) << "the fade in only rises";
        EXPECT_LE (v, 1.0f);
        previous = v;
    }
    EXPECT_EQ (previous, 1.0f);
    EXPECT_EQ (RecordingEngine::numRecords(), 2);
}

TEST_F (ContainerTest, ReroutingOfEngineInputsAndOutputs)
{
    // Host inputs 1 and 3 feed engine inputs 0 and 1; the ears go to host
    // outputs 2 and 5 of six.
    TestGenerator g;
    g.fill = [] (ConvBufferSettings& s) {
        s.numInputChannels = 4;
        s.numOutputChannels = 6;
        s.parameter.matrix.set (1, 0, 2);
        s.parameter.matrix.set (1, 1, 5);
        s.parameter.matrix.set (3, 2, 2);
        s.parameter.matrix.set (3, 3, 5);
        s.impulses = impulsesWithTaps ({ 0.5f, 0.25f, 2.0f, 4.0f });
    };
    RnLib::SConvContainer container (100, 0);
    container.setGenerator (&g);
    container.requestRebuild (true);
    const auto r = RecordingEngine::record (0);
    EXPECT_EQ (r.numInputs, 2);
    EXPECT_EQ (r.numImpulses, 4);
    EXPECT_EQ (r.numOutputs, 2);

    struct Case
    {
        int numInputs;
        float expected[6];
    };
    const Case cases[] = {
        // All four inputs present: they are cleared, the wet sums land on 2 and 5.
        { 4, { 0.0f, 0.0f, 3 * 0.5f + 7 * 2.0f, 0.0f, 0.0f, 3 * 0.25f + 7 * 4.0f } },
        // Only two host inputs: engine input 1 names host input 3, which is not
        // an input now, so host channel 0 feeds it; channels 2 and 3 are left
        // as they are and only receive additions.
        { 2, { 0.0f, 0.0f, 5 + 3 * 0.5f + 1 * 2.0f, 7.0f, 0.0f, 3 * 0.25f + 1 * 4.0f } },
    };
    for (const auto& c : cases)
    {
        juce::AudioSampleBuffer b (6, 32);
        const float in[6] = { 1, 3, 5, 7, 0, 0 };
        for (int ch = 0; ch < 6; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), in[ch], 32);
        container.process (b, c.numInputs, 6, 1.0f, 0.0f, 1.0f, 0.0f);
        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < 32; i += 31)
                EXPECT_EQ (b.getSample (ch, i), c.expected[ch]) << c.numInputs << " inputs, channel " << ch;
    }
}

TEST_F (ContainerTest, DryPathReadsInputsBeforeTheyAreCleared)
{
    // No engine (no impulses): only the dry path sounds. Inputs 0 and 1 are
    // swapped onto outputs 1 and 0 in place, input 13 joins output 0; the
    // block is wider and longer than the work buffers start out.
    TestGenerator g;
    g.fill = [] (ConvBufferSettings& s) {
        s.numInputChannels = 14;
        s.numOutputChannels = 2;
        s.dryMix.set (0, 1, 1.0f);
        s.dryMix.set (1, 0, 0.5f);
        s.dryMix.set (13, 0, 0.25f);
    };
    RnLib::SConvContainer container (100, 0);
    container.setGenerator (&g);
    container.requestRebuild (true);
    ASSERT_FALSE (container.getStatus().enginePresent);

    auto input = [] (int ch, int i) { return (float) ((ch + 1) * (1 + i % 7)); };
    juce::AudioSampleBuffer b (14, 4096);
    for (int ch = 0; ch < 14; ++ch)
        for (int i = 0; i < 4096; ++i)
            b.setSample (ch, i, input (ch, i));
    container.process (b, 14, 2, 1.0f, 0.0f, 1.0f, 0.0f);
    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_EQ (b.getSample (0, i), 0.5f * input (1, i) + 0.25f * input (13, i)) << i;
        ASSERT_EQ (b.getSample (1, i), input (0, i)) << i;
        for (int ch = 2; ch < 14; ++ch)
            ASSERT_EQ (b.getSample (ch, i), 0.0f) << ch;
    }

    // One input, two outputs: output 1 is not an input, so it is not cleared
    // and only receives the dry copy of input 0.
    juce::AudioSampleBuffer mono (2, 8);
    for (int i = 0; i < 8; ++i)
    {
        mono.setSample (0, i, (float) i);
        mono.setSample (1, i, 0.5f);
    }
    container.process (mono, 1, 2, 1.0f, 0.0f, 1.0f, 0.0f);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (mono.getSample (0, i), 0.0f);
        EXPECT_EQ (mono.getSample (1, i), 0.5f + (float) i);
    }

    // Channel counts beyond the buffer are limited to it.
    juce::AudioSampleBuffer narrow (2, 8);
    for (int i = 0; i < 8; ++i)
    {
        narrow.setSample (0, i, 2.0f);
        narrow.setSample (1, i, 4.0f);
    }
    container.process (narrow, 8, 8, 1.0f, 0.0f, 1.0f, 0.0f);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (narrow.getSample (0, i), 2.0f);
        EXPECT_EQ (narrow.getSample (1, i), 2.0f);
    }
}

TEST_F (ContainerTest, StatusKeepsTheFourMostRecentBlockSizes)
{
    RnLib::SConvContainer container (100, 0);
    auto sizes = [&] {
        const auto st = container.getStatus();
        return std::vector<int> (st.recentBlockSizes, st.recentBlockSizes + 4);
    };
    EXPECT_EQ (sizes(), std::vector<int> ({ -1, -1, -1, -1 }));
    for (int n : { 512, 256, 128 })
    {
        juce::AudioSampleBuffer b (2, n);
        b.clear();
        container.process (b, 2, 2, 1.0f, 0.0f, 1.0f, 0.0f);
    }
    EXPECT_EQ (sizes(), std::vector<int> ({ 128, 256, 512, -1 }));
    for (int n : { 0, 64 })
    {
        juce::AudioSampleBuffer b (2, n);
        container.process (b, 2, 2, 1.0f, 0.0f, 1.0f, 0.0f);
    }
    EXPECT_EQ (sizes(), std::vector<int> ({ 64, 0, 128, 256 }));
}

TEST_F (ContainerTest, ThirtyTwoEngineInputsSilenceTheWetPathOnly)
{
    // The engine accepts the routing, but the container feeds at most 31
    // inputs: with 32 the wet path is silent while the dry path still sounds.
    for (int inputs : { 31, 32 })
    {
        RecordingEngine::resetAll();
        TestGenerator g;
        g.fill = [inputs] (ConvBufferSettings& s) {
            s.numInputChannels = inputs;
            s.numOutputChannels = 2;
            for (int i = 0; i < inputs; ++i)
                s.parameter.matrix.set (i, 0, 0);
            s.impulses = impulsesWithTaps ({ 1.0f });
            s.dryMix.set (0, 1, 1.0f);
        };
        RnLib::SConvContainer container (100, 0);
        container.setGenerator (&g);
        container.requestRebuild (true);
        ASSERT_EQ (RecordingEngine::record (0).numInputs, inputs);

        juce::AudioSampleBuffer b (inputs, 16);
        for (int ch = 0; ch < inputs; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 16);
        container.process (b, inputs, 2, 1.0f, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ (b.getSample (0, 5), inputs == 31 ? 31.0f : 0.0f) << inputs;
        EXPECT_EQ (b.getSample (1, 5), 1.0f) << inputs;
        EXPECT_EQ (b.getSample (2, 5), 0.0f) << inputs;
    }
}

TEST_F (ContainerTest, InputsAndWetPathRampBetweenTheirOwnStartAndEndGains)
{
    // Host input 0 goes through a tap of 0.5 to host output 1 (not an input,
    // so it starts silent) and by a dry cable of 0.25 to output 0, which is
    // the input itself. Over a block of n samples a ramp from s to e gives
    // sample i the gain s + (e - s) i / n; the dry path is not ramped.
    TestGenerator g;
    g.fill = [] (ConvBufferSettings& s) {
        s.numInputChannels = 1;
        s.numOutputChannels = 2;
        s.parameter.matrix.set (0, 0, 1);
        s.impulses = impulsesWithTaps ({ 0.5f });
        s.dryMix.set (0, 0, 0.25f);
    };
    RnLib::SConvContainer container (100, 0);
    container.setGenerator (&g);
    container.requestRebuild (true);
    ASSERT_TRUE (container.getStatus().enginePresent);

    struct Case
    {
        float wetEnd, inputEnd, wetStart, inputStart;
    };
    const Case cases[] = {
        { 1.0f, 0.0f, 1.0f, 0.0f }, // the plug-in's gains
        { 0.75f, 0.5f, 0.25f, 2.0f }, // four different gains
        { 0.0f, 1.5f, 3.0f, 0.125f },
    };
    const int n = 64;
    auto input = [] (int i) { return 1.0f + (float) (i % 5); };
    auto ramp = [n] (float start, float end, int i) { return start + (end - start) * (double) i / n; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "wet " << c.wetStart << " to " << c.wetEnd << ", input "
                                         << c.inputStart << " to " << c.inputEnd);
        juce::AudioSampleBuffer b (2, n);
        for (int i = 0; i < n; ++i)
        {
            b.setSample (0, i, input (i));
            b.setSample (1, i, 0.0f);
        }
        container.process (b, 1, 2, c.wetEnd, c.inputEnd, c.wetStart, c.inputStart);
        for (int i = 0; i < n; ++i)
        {
            const double inputOut = input (i) * ramp (c.inputStart, c.inputEnd, i) + 0.25 * input (i);
            const double wetOut = 0.5 * input (i) * ramp (c.wetStart, c.wetEnd, i);
            ASSERT_NEAR (b.getSample (0, i), inputOut, 1e-5 * (1.0 + std::abs (inputOut))) << "sample " << i;
            ASSERT_NEAR (b.getSample (1, i), wetOut, 1e-5 * (1.0 + std::abs (wetOut))) << "sample " << i;
        }
    }
}
