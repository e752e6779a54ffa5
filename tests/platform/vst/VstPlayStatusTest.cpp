// What a host without the window learns through our status query, from the
// host layer driven in this process over the plug-in's own processor: the
// engine's memory can be taken away (the engine's allocation budget) and the
// rebuild's settings made to throw, which the built module does not allow.
#include "MemoryManager.h"
#include "PellmoraPluginAudioProcessor.h"
#include "TestBanks.h"
#include "TestSignals.h"
#include "TestStates.h"
#include "VstPluginWrapper.h"
#include "VstTestHost.h"
#include "WaitSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// The plug-in's processor, whose rebuild settings throw when asked to.
struct FailingProcessor : PellmoraPluginAudioProcessor
{
    void generateConvBuffer (ConvBufferSettings& s) override
    {
        if (throwsFromSettings)
            throw std::runtime_error ("routing broke");
        PellmoraPluginAudioProcessor::generateConvBuffer (s);
    }

    std::atomic<bool> throwsFromSettings{ false };
};

intptr_t hostCallback (Vst2::Effect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == Vst2::HostOp::version ? 2400 : 0;
}

juce::AudioProcessor* makeProcessor() { return new FailingProcessor(); }

// One layer instance over the processor, set up as the render tool sets up
// a plug-in: stereo in and out at 48 kHz, blocks of 512.
struct Layer
{
    Layer() : wrapper (new VstPluginWrapper (hostCallback, makeProcessor)),
              fx (wrapper->getEffect()),
              proc (dynamic_cast<FailingProcessor&> (wrapper->getProcessor()))
    {
        VstTestHost::setSpeakerArrangement (*fx, Vst2::Arrangement::stereo, 2, Vst2::Arrangement::stereo, 2);
        dispatch (Vst2::Op::setSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch (Vst2::Op::setBlockSize, 0, 512);
    }
    ~Layer() { fx->dispatcher (fx, Vst2::Op::close, 0, 0, nullptr, 0.0f); }

    intptr_t dispatch (int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return fx->dispatcher (fx, op, index, value, ptr, opt);
    }

    void setState (const std::string& state) { dispatch (Vst2::Op::setChunk, 0, (intptr_t) state.size(), (void*) state.data()); }

    std::pair<int32_t, std::string> status()
    {
        VstStatusQuery::Record record{};
        record.size = (int32_t) sizeof (record);
        EXPECT_EQ (dispatch (Vst2::Op::vendorSpecific, VstStatusQuery::index, VstStatusQuery::value, &record), 1);
        return { record.state, record.message };
    }

    // Whether stereo noise comes out as the unit-impulse preset makes it
    // (host input 0 to loudspeaker 0, 1 to 1): after silence longer than the
    // impulses, blocks of 512 through processReplacing.
    bool playsUnitPreset()
    {
        const auto in = TestSignals::noise (2, 2048, 9);
        PluginChannelConfiguration routing;
        routing.hostToPlugin.set (0, 0, true);
        routing.hostToPlugin.set (1, 1, true);
        const auto ref = TestBanks::reference (in, 2, routing, 0, 1);

        std::vector<float> a (512), b (512);
        float* chans[] = { a.data(), b.data() };
        fx->processReplacing (fx, chans, chans, 512);

        double worst = 0.0;
        for (int pos = 0; pos < 2048; pos += 512)
        {
            std::copy_n (in[0].begin() + pos, 512, a.begin());
            std::copy_n (in[1].begin() + pos, 512, b.begin());
            fx->processReplacing (fx, chans, chans, 512);
            for (int i = 0; i < 512; ++i)
                worst = std::max ({ worst, std::abs (a[(size_t) i] - ref[0][(size_t) (pos + i)]),
                                    std::abs (b[(size_t) i] - ref[1][(size_t) (pos + i)]) });
        }
        return worst < 1e-5;
    }

    VstPluginWrapper* wrapper;
    Vst2::Effect* fx;
    FailingProcessor& proc;
};

class VstPlayStatus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.getFile().createDirectory();
        // Preset 1 is preset 0 at another rate: converted, it sounds otherwise.
        ASSERT_EQ (TestBanks::write (bank, { TestBanks::unitSet (48000.0), TestBanks::unitSet (44100.0, "other") }), "");
    }

    juce::TemporaryFile folder;
    juce::File bank = folder.getFile().getChildFile ("units.vintrafelsorQMPresetBank");
};
} // namespace

TEST_F (VstPlayStatus, SaysWhetherTheChosenPresetPlaysAndWhyNot)
{
    // One instance through a run of state chunks, as a host sends them after
    // it has resumed the plug-in; the engine in use plays on after every
    // rebuild that failed to build another.
    using namespace VstStatusQuery;
    Layer layer;
    layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
    auto& queue = layer.proc.getPluginData();
    auto lastQueued = [&] { return queue.getErrorMessages()[queue.getErrorMessages().size() - 1].toStdString(); };
    const auto missing = folder.getFile().getChildFile ("gone.vintrafelsorQMPresetBank");

    const struct
    {
        const char* what;
        std::function<void()> act;
        int32_t state;
        std::function<std::string()> message;
        bool unitsPlay;
    } steps[] = {
        { "preset 0", [&] { layer.setState (TestStates::forBank (bank, 0)); }, playing, [] { return ""; }, true },
        { "a preset the bank lacks", [&] { layer.setState (TestStates::forBank (bank, 5)); }, failed, lastQueued, false },
        { "preset 0 again", [&] { layer.setState (TestStates::forBank (bank, 0)); }, playing, [] { return ""; }, true },
        { "preset 1 without memory for its engine",
          [&] {
              SCONVOLUTION::MemoryManager::setAllocationBudget (0);
              layer.setState (TestStates::forBank (bank, 1));
              SCONVOLUTION::MemoryManager::setAllocationBudget (SCONVOLUTION::MemoryManager::unlimitedBudget);
          },
          failed, [] { return "Error -21: out of memory"; }, true },
        { "settings that throw",
          [&] {
              layer.proc.throwsFromSettings = true;
              layer.setState (TestStates::forBank (bank, 0));
              layer.proc.throwsFromSettings = false;
          },
          failed, [] { return "Rebuild failed: routing broke"; }, true },
        { "a bank that is not there", [&] { layer.setState (TestStates::forBank (missing, 0)); }, failed,
          [&] { return "Preset bank not found: " + missing.getFullPathName().toStdString(); }, false },
        { "preset 0 on resume", [&] { layer.setState (TestStates::forBank (bank, 0)); layer.dispatch (Vst2::Op::mainsChanged, 0, 1); },
          playing, [] { return ""; }, true },
    };

    for (auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        const auto [state, message] = layer.status();
        EXPECT_EQ (state, step.state);
        EXPECT_EQ (message, step.message());
        if (step.unitsPlay)
        {
            EXPECT_TRUE (layer.playsUnitPreset());
        }
    }
}

TEST_F (VstPlayStatus, ThreadedRebuildShowsUntilItIsDoneAndOutlivesOneThatThrew)
{
    // The state first, then resume, as a host opening a project may call
    // (the render tool resumes first and hands over the state after), then
    // the question.
    using namespace VstStatusQuery;
    Layer layer;
    layer.setState (TestStates::forBank (bank, 0));
    EXPECT_EQ (layer.status().first, failed); // not resumed yet
    layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
    ASSERT_EQ (layer.status().first, playing);

    // A rebuild the window asks for (its thread's), first one whose settings
    // throw, then one that works: the thread carries out both.
    for (bool throws : { true, false })
    {
        SCOPED_TRACE (throws ? "settings throw" : "settings work");
        layer.proc.throwsFromSettings = throws;
        layer.proc.requestEngineRebuild();
        EXPECT_EQ (layer.status().first, rebuilding);
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return layer.status().first != rebuilding; }));

        const auto [state, message] = layer.status();
        EXPECT_EQ (state, throws ? failed : playing);
        EXPECT_EQ (message, throws ? "Rebuild failed: routing broke" : "");
        // The thread fades the output back in once it has told the
        // processor, maybe only after a probe has begun: probes until one
        // comes out as the preset (another engine never does).
        EXPECT_TRUE (TestSupport::waitUntil ([&] { return layer.playsUnitPreset(); }));
    }
}
