// The processor when the bank loader runs out of memory: every allocation of
// at least a few megabytes fails on purpose (this program replaces the
// allocator), so a preset that is long at the host's rate cannot be loaded.
// The load says so in a queued message instead of throwing, and a rebuild
// keeps the engine that plays.
#include "../processor/ProcessorTestSupport.h"
#include "ReplacedAllocator.h"

#include <atomic>

namespace
{
// Allocations of at least this many bytes fail; 0 lets all through.
std::atomic<size_t> failingSize{ 0 };

struct LargeAllocationsFail
{
    explicit LargeAllocationsFail (size_t bytes) { failingSize = bytes; }
    ~LargeAllocationsFail() { failingSize = 0; }
};
} // namespace

bool allocationAllowed (size_t bytes) noexcept
{
    const size_t limit = failingSize.load (std::memory_order_relaxed);
    return limit == 0 || bytes < limit;
}

using namespace ProcessorTestSupport;

namespace
{
int countOutOfMemoryMessages (PellmoraPluginAudioProcessor& p)
{
    int n = 0;
    for (const auto& m : p.getPluginData().getErrorMessages())
        n += m.contains ("out of memory") ? 1 : 0;
    return n;
}

// The largest difference between what the processor makes of stereo noise
// and what the unit-impulse preset makes of it.
double unitPresetError (PellmoraPluginAudioProcessor& p)
{
    const auto in = noise (2, 3000, 7);
    const auto ref = reference (in, 2, p.getPluginData().getChannelConfiguration(), 0, 1);
    juce::AudioBuffer<float> buffer (2, 500);
    juce::MidiBuffer midi;
    double worst = 0.0;

    // Silence first, longer than the impulses: what came before dies away.
    buffer.clear();
    p.processBlock (buffer, midi);

    for (int pos = 0; pos < 3000; pos += 500)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, in[(size_t) c].data() + pos, 500);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 500; ++i)
                worst = std::max (worst, std::abs ((double) buffer.getSample (c, i) - ref[(size_t) c][(size_t) (pos + i)]));
    }
    return worst;
}
} // namespace

TEST (ProcessorOutOfMemory, APresetWithoutMemoryLeavesThePresetThatPlays)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::createTempFile ("vqm-memory");
    ASSERT_TRUE (folder.createDirectory());
    const auto bank = folder.getChildFile ("two.vintrafelsorQMPresetBank");

    // Preset 1: two impulses of 20000 samples at 1000 Hz, which at 48 kHz
    // take 7.7 MB in one buffer.
    TestBanks::Set longSet{ "long at 48 kHz", 1000.0, { noise (1, 20000, 1)[0], noise (1, 20000, 2)[0] } };
    ASSERT_EQ (TestBanks::write (bank, { TestBanks::unitSet (48000.0), longSet }), "");

    auto p = makeProcessor (2, 2, 48000.0, 512, "L R", bank);
    ASSERT_FALSE (p->getStatusText().contains ("E:")) << p->getStatusText();
    ASSERT_LT (unitPresetError (*p), 1e-5);

    p->getPluginData().setCurrentPresetNumber (1);
    {
        const LargeAllocationsFail noMemory (4 << 20);

        // The load of its own, as the constructor makes it...
        auto loaded = juce::Result::ok();
        EXPECT_NO_THROW (loaded = p->loadCurrentPreset());
        EXPECT_TRUE (loaded.failed());
        EXPECT_TRUE (loaded.getErrorMessage().contains ("out of memory")) << loaded.getErrorMessage();

        // ... and the one of a rebuild, as when the host prepares.
        EXPECT_NO_THROW (p->prepareToPlay (48000.0, 512));
    }

    // Each load queued its message; the engine and the loader's preset in
    // use stay, and so does the sound.
    EXPECT_EQ (countOutOfMemoryMessages (*p), 2);
    const auto status = p->getStatusText();
    EXPECT_TRUE (status.contains ("E:Error -21: out of memory")) << status;
    EXPECT_TRUE (status.contains ("s48000Hzb")) << status;
    EXPECT_LT (unitPresetError (*p), 1e-5);

    // With memory again the next rebuild loads the long preset.
    p->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (p->getStatusText().contains ("1000Hz to 48000Hz")) << p->getStatusText();
    EXPECT_FALSE (p->getStatusText().contains ("E:")) << p->getStatusText();

    p.reset();
    folder.deleteRecursively();
}
