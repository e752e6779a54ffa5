// The built plug-in, end to end: loaded by the test host as a VST host loads
// it, configured, fed state chunks and audio.
#include "VstTestHost.h"
#include "AddressSpaceLimit.h"
#include "TestBanks.h"
#include "TestSignals.h"
#include "TestStates.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
namespace A = Vst2::Arrangement;

std::unique_ptr<VstTestHost> loadPlugin()
{
    std::string error;
    auto host = VstTestHost::load (VQM_PLUGIN_MODULE, error);
    EXPECT_NE (host, nullptr) << error;
    return host;
}

using TestStates::forBank;

void setState (VstTestHost& host, const std::string& state) { host.setChunk (state.data(), state.size()); }

std::string chunkText (VstTestHost& host)
{
    const auto bytes = host.getChunk();
    return std::string (bytes.begin(), bytes.end());
}

using TestSignals::noise;

// Drives processReplacing over the whole input with the given call sizes
// (cycled); junk stands in the output channels as a host may leave it.
std::vector<std::vector<float>> render (VstTestHost& host, const std::vector<std::vector<float>>& in,
                                        int numOutputs, const std::vector<int>& callSizes)
{
    const int total = (int) in[0].size();
    std::vector<std::vector<float>> out ((size_t) numOutputs, std::vector<float> ((size_t) total, 77.0f));
    std::vector<float*> ins (in.size()), outs ((size_t) numOutputs);

    for (int pos = 0, k = 0; pos < total; ++k)
    {
        const int n = std::min (callSizes[(size_t) k % callSizes.size()], total - pos);
        for (size_t c = 0; c < in.size(); ++c)
            ins[c] = const_cast<float*> (in[c].data()) + pos;
        for (size_t c = 0; c < (size_t) numOutputs; ++c)
            outs[c] = out[c].data() + pos;
        host.process (ins.data(), outs.data(), n);
        pos += n;
    }

    return out;
}

// What the unit-impulse bank makes of the inputs when host input h feeds
// loudspeaker speakerOf[h] (-1: none), left ear to output 0, right to 1.
double worstError (const std::vector<std::vector<float>>& in, const std::vector<std::vector<float>>& out,
                   const std::vector<int>& speakerOf)
{
    PluginChannelConfiguration routing;
    for (size_t h = 0; h < in.size(); ++h)
        if (speakerOf[h] >= 0)
            routing.hostToPlugin.set ((int) h, speakerOf[h], true);

    const size_t n = in[0].size();
    const auto ref = TestBanks::reference (in, (int) out.size(), routing, 0, 1);

    double worst = 0.0;
    for (size_t c = 0; c < out.size(); ++c)
        for (size_t i = 0; i < n; ++i)
            worst = std::max (worst, std::abs ((double) out[c][i] - ref[c][i]));
    return worst;
}

class VstPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vqm-vst");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File unitBank (double rate)
    {
        const auto f = folder.getChildFile ("units-" + juce::String ((int) rate) + ".vintrafelsorQMPresetBank");
        if (! f.existsAsFile())
        {
            EXPECT_EQ (TestBanks::write (f, { TestBanks::unitSet (rate) }), "");
        }
        return f;
    }

    juce::File folder;
};
}

TEST_F (VstPlugin, IdentityCapabilitiesAndLayouts)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getEffectName(), "vintrafelsorQM");
    EXPECT_EQ (host->getVendorString(), "Vintrafelsor");
    EXPECT_EQ (std::memcmp (&host->effect().uniqueID, "8Q4K", 4), 0);
    EXPECT_EQ (host->effect().flags, 0x31);

    const struct
    {
        const char* text;
        int answer;
    } queries[] = {
        { "receiveVstTimeInfo", 1 },
        { "conformsToWindowRules", 1 },
        { "receiveVstMidiEvent", -1 },
        { "sendVstEvents", -1 },
        { "openCloseAnyThread", -1 },
        { "bypass", 0 },
        { "offline", 0 },
    };
    for (auto& q : queries)
        EXPECT_EQ (host->canDo (q.text), q.answer) << q.text;

    int accepted = 0;
    for (int ins = 0; ins <= 9; ++ins)
        for (int outs = 0; outs <= 9; ++outs)
        {
            const bool expected = ins >= 1 && ins <= 8 && (outs == 2 || outs == ins);
            const bool ok = host->setSpeakerArrangement (A::userDefined, ins, A::stereo, outs);
            EXPECT_EQ (ok, expected) << ins << "x" << outs;
            accepted += ok ? 1 : 0;
        }
    EXPECT_EQ (accepted, 15);

    for (int i = 0; i < 8; ++i)
    {
        Vst2::PinProperties pin{};
        ASSERT_EQ (host->dispatch (Vst2::Op::getInputProperties, i, 0, &pin), 1);
        EXPECT_STREQ (pin.label, std::to_string (i + 1).c_str());
    }
}

TEST_F (VstPlugin, StateChunks)
{
    const auto bank = unitBank (48000.0);
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->setSpeakerArrangement (A::s51, 6, A::stereo, 2));
    host->setSampleRate (48000.0);
    host->resume();
    setState (*host, forBank (bank, 0));

    const auto saved = host->getChunk();
    const std::string text (saved.begin(), saved.end());
    ASSERT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_NE (text.find ("speakerArrangement=\"L R C Lfe Ls Rs\""), std::string::npos) << text;

    // Byte for byte through another instance.
    auto other = loadPlugin();
    ASSERT_TRUE (other->setSpeakerArrangement (A::s51, 6, A::stereo, 2));
    other->setChunk (saved.data(), saved.size());
    EXPECT_EQ (other->getChunk(), saved);

    // Bad blobs change nothing; a blob with another root name is read all the same.
    for (const std::string& bad : { std::string(), std::string ("not xml at all"), std::string ("\xff\xfe\x00\x01", 4) })
    {
        other->setChunk (bad.data(), bad.size());
        EXPECT_EQ (other->getChunk(), saved);
    }
    other->setChunk (nullptr, 100);
    EXPECT_EQ (other->getChunk(), saved);

    // An arrangement's text goes into the state exactly as it stands.
    auto music = loadPlugin();
    ASSERT_TRUE (music->setSpeakerArrangement (A::music60, 6, A::stereo, 2));
    music->setChunk (saved.data(), saved.size());
    EXPECT_NE (chunkText (*music).find ("speakerArrangement=\"L R Ls Rs Sl Sr \""), std::string::npos) << chunkText (*music);

    const std::string foreign = "<project presetBankFile=\"/nowhere/b.vintrafelsorQMPresetBank\" currentPresetNumber=\"5\" "
                                "speakerArrangement=\"L R C Lfe Ls Rs\"/>";
    other->setChunk (foreign.data(), foreign.size());
    const auto restored = chunkText (*other);
    EXPECT_NE (restored.find ("presetBankFile=\"/nowhere/b.vintrafelsorQMPresetBank\""), std::string::npos) << restored;
    EXPECT_NE (restored.find ("currentPresetNumber=\"5\""), std::string::npos) << restored;
}

TEST_F (VstPlugin, OutputsEqualTheirRoutedInputsThroughUnitImpulses)
{
    const struct
    {
        int32_t type;
        int ins, outs;
        std::vector<int> speakerOf;
    } cases[] = {
        { A::s51, 6, 2, { 0, 1, 2, 3, 4, 5 } },
        { A::music40, 4, 4, { 0, 1, 4, 5 } },
        { A::userDefined, 8, 8, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { A::music60, 6, 2, { 0, 1, 4, 5, -1, -1 } }, // Sl and Sr have no loudspeaker
        { A::mono, 1, 2, { 0 } }, // junk in output 1 must not survive
        { A::stereo, 2, 2, { 0, 1 } },
        { A::s51, 2, 2, { 0, 1 } }, // a type naming more channels than the host sends
        { A::stereo, 3, 2, { 0, 1, -1 } }, // and one naming fewer
    };

    const auto bank = unitBank (48000.0);

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.ins) + "x" + std::to_string (c.outs) + " type " + std::to_string (c.type));
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->setSpeakerArrangement (c.type, c.ins, A::stereo, c.outs));
        host->setSampleRate (48000.0);
        host->setBlockSize (256);
        setState (*host, forBank (bank, 0));
        host->resume();

        const auto in = noise (c.ins, 2000, 11);
        const auto out = render (*host, in, c.outs, { 256, 13, 100 });
        EXPECT_LT (worstError (in, out, c.speakerOf), 1e-5);
    }
}

TEST_F (VstPlugin, RatesAndBlockSizes)
{
    // Every rate gets a unit bank at its own rate, so no resampling blurs the impulses.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto bank = unitBank (rate);
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->setSpeakerArrangement (A::stereo, 2, A::stereo, 2));
        setState (*host, forBank (bank, 0));

        // clang-format off
        const struct { int block; std::vector<int> calls; } cases[] = {
            { 1, { 1 } }, { 2, { 1, 2 } }, { 3, { 3, 1, 2 } }, { 64, { 64, 63, 1 } }, { 100, { 100, 37 } },
            { 512, { 512 } }, { 1000, { 999, 1000, 5 } }, { 4096, { 4096, 1 } },
            { 128, { 300, 128, 129 } },   // calls longer than announced
        };
        // clang-format on

        for (auto& c : cases)
        {
            SCOPED_TRACE ("rate " + std::to_string ((int) rate) + ", block " + std::to_string (c.block));
            host->setSampleRate (rate);
            host->setBlockSize (c.block);
            host->resume();

            const auto in = noise (2, std::max (600, 2 * c.block + 50), (unsigned) c.block);
            const auto out = render (*host, in, 2, c.calls);
            EXPECT_LT (worstError (in, out, { 0, 1 }), 1e-5);
            host->suspend();
        }
    }
}

TEST_F (VstPlugin, DefaultBankRendersBinauralOutput)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->setSpeakerArrangement (A::s51, 6, A::stereo, 2));
    host->setSampleRate (48000.0);
    host->setBlockSize (512);
    host->resume();

    // Noise on one loudspeaker at a time: left of the listener, right, centre.
    const struct
    {
        int channel;
        const char* name;
    } speakers[] = { { 0, "L" }, { 1, "R" }, { 2, "C" }, { 4, "Ls" }, { 5, "Rs" } };
    double energy[6][2] = {};

    for (auto& s : speakers)
    {
        host->suspend();
        host->resume(); // a fresh engine: no tail of the previous speaker
        auto in = noise (6, 48000, 3);
        for (int c = 0; c < 6; ++c)
            if (c != s.channel)
                std::fill (in[(size_t) c].begin(), in[(size_t) c].end(), 0.0f);

        const auto out = render (*host, in, 2, { 512 });
        for (int ear = 0; ear < 2; ++ear)
            for (float x : out[(size_t) ear])
            {
                ASSERT_TRUE (std::isfinite (x));
                ASSERT_LT (std::abs (x), 1.0f);
                energy[s.channel][ear] += (double) x * x;
            }

        EXPECT_GT (energy[s.channel][0], 1e-3) << s.name;
        EXPECT_GT (energy[s.channel][1], 1e-3) << s.name;
        // A loudspeaker off the centre line reaches the two ears differently.
        if (s.channel != 2)
        {
            double diff = 0.0;
            for (size_t i = 0; i < out[0].size(); ++i)
                diff += std::pow ((double) out[0][i] - out[1][i], 2.0);
            EXPECT_GT (diff, 0.1 * std::min (energy[s.channel][0], energy[s.channel][1])) << s.name;
        }
    }

    // Each side is louder at its own ear; the centre sits between.
    EXPECT_GT (energy[0][0], 1.5 * energy[0][1]);
    EXPECT_GT (energy[1][1], 1.5 * energy[1][0]);
    EXPECT_GT (energy[4][0], 1.5 * energy[4][1]);
    EXPECT_GT (energy[5][1], 1.5 * energy[5][0]);
    const double centreBalance = energy[2][0] / energy[2][1];
    EXPECT_GT (centreBalance, 0.7);
    EXPECT_LT (centreBalance, 1.4);
}

TEST_F (VstPlugin, OwnChunkRestoresToTheSameChunk)
{
    // An arrangement that arrives while no rebuild runs (the host sets it while
    // suspended) is adapted to at the next rebuild; the chunk written before
    // then must already be the state that rebuild makes, or restoring the
    // chunk changes it.
    const auto bank = unitBank (48000.0);
    // clang-format off
    const std::string userRouting = "<data presetBankFile=\"" + bank.getFullPathName().toStdString() + "\" currentPresetNumber=\"0\">"
                                    "<channelConfiguration><hostToPlugin sizeIns=\"2\" 0=\"0;1\" 1=\"1\"/></channelConfiguration></data>";
    // clang-format on

    const struct
    {
        const char* what;
        std::string state;
        bool rebuildFirst;
        int32_t type;
        int ins;
        const char* text;
    } cases[] = {
        { "fresh instance", "", false, A::s51, 6, "L R C Lfe Ls Rs" },
        { "after a rebuild", forBank (bank, 0), true, A::music60, 6, "L R Ls Rs Sl Sr " },
        { "user's routing", userRouting, true, A::s51, 6, "L R C Lfe Ls Rs" },
        { "user-defined arrangement", forBank (bank, 0), true, A::userDefined, 4, "" },
        { "mono", forBank (bank, 0), true, A::mono, 1, "M" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->setSpeakerArrangement (A::stereo, 2, A::stereo, 2));

        if (c.rebuildFirst)
        {
            setState (*host, c.state);
            host->resume();
            host->suspend();
        }

        ASSERT_TRUE (host->setSpeakerArrangement (c.type, c.ins, A::stereo, 2));
        const auto first = chunkText (*host);
        setState (*host, first);
        const auto second = chunkText (*host);
        EXPECT_EQ (first, second);
        EXPECT_NE (first.find ("speakerArrangement=\"" + std::string (c.text) + "\""), std::string::npos) << first;

        // What the next rebuild makes of the state is what was written.
        host->resume();
        EXPECT_EQ (chunkText (*host), first);
    }
}

TEST_F (VstPlugin, HostValuesThatCannotWorkLeaveThePlugInUsable)
{
    const auto bank = unitBank (44100.0);
    const auto state = forBank (bank, 0);

    // A block size whose buffers cannot be had: the resume fails inside the
    // plug-in, which stays silent until the host sends one that works. The
    // address space is capped for the resume, so that its 64 GB fail on any
    // machine, whatever memory it has and however it overcommits.
    {
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        host->setBlockSize (std::numeric_limits<int>::max());
        {
            const ScopedAddressSpaceLimit limit ((std::uint64_t) 4 << 30);
            ASSERT_TRUE (limit.isApplied());
            host->resume();
        }

        const auto in = noise (8, 256, 3);
        const auto out = render (*host, in, 8, { 256 });
        for (auto& channel : out)
            for (float x : channel)
                ASSERT_EQ (x, 0.0f);

        host->setBlockSize (256);
        ASSERT_TRUE (host->setSpeakerArrangement (A::stereo, 2, A::stereo, 2));
        setState (*host, state);
        host->resume();
        const auto in2 = noise (2, 1000, 4);
        EXPECT_LT (worstError (in2, render (*host, in2, 2, { 256 }), { 0, 1 }), 1e-5);
    }

    // A rate that is no rate reaches the preset load as 44100 on every path:
    // here through an arrangement while suspended and the state restore.
    for (float rate : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), -1.0f })
    {
        SCOPED_TRACE (rate);
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        host->setSampleRate (rate);
        ASSERT_TRUE (host->setSpeakerArrangement (A::stereo, 2, A::stereo, 2));
        setState (*host, state);
        host->resume();

        const auto in = noise (2, 1000, 5);
        EXPECT_LT (worstError (in, render (*host, in, 2, { 256 }), { 0, 1 }), 1e-5);
    }
}

TEST_F (VstPlugin, StatusQuerySaysWhetherTheChosenPresetPlays)
{
    // As the render tool asks: arrangement, rate, block size, the state
    // naming bank and preset, resume, then the question.
    const auto units = unitBank (48000.0);
    const auto missing = folder.getChildFile ("gone.vintrafelsorQMPresetBank");
    const struct
    {
        const char* what;
        juce::File bank;
        int preset;
        int32_t state;
        std::string messageStart;
        bool unitsPlay;
    } cases[] = {
        { "the default bank", juce::File(), 0, VstStatusQuery::playing, "", false },
        { "a bank of our own", units, 0, VstStatusQuery::playing, "", true },
        { "a bank that is not there", missing, 0, VstStatusQuery::failed,
          "Preset bank not found: " + missing.getFullPathName().toStdString(), false },
        { "a preset the bank lacks", units, 3, VstStatusQuery::failed, "Couldn't load Presetbank", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->setSpeakerArrangement (A::stereo, 2, A::stereo, 2));
        host->setSampleRate (48000.0);
        host->setBlockSize (512);
        setState (*host, forBank (c.bank, c.preset));

        int32_t state = 0;
        std::string message;
        ASSERT_TRUE (host->queryStatus (state, message));
        EXPECT_EQ (state, VstStatusQuery::failed) << "before the resume";

        host->resume();
        ASSERT_TRUE (host->queryStatus (state, message));
        EXPECT_EQ (state, c.state);
        EXPECT_EQ (message.substr (0, c.messageStart.size()), c.messageStart) << message;
        EXPECT_EQ (message.empty(), c.messageStart.empty()) << message;

        if (c.unitsPlay)
        {
            const auto in = noise (2, 1000, 6);
            EXPECT_LT (worstError (in, render (*host, in, 2, { 512 }), { 0, 1 }), 1e-5);
        }
    }
}

TEST_F (VstPlugin, EditorIsNotShownWithoutADisplay)
{
    // A display that is not there (no X server answers at :987).
    const auto before = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    const bool hadDisplay = std::getenv ("DISPLAY") != nullptr;
    setenv ("DISPLAY", ":987", 1);

    {
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        int w = 0, h = 0;
        EXPECT_TRUE (host->getEditorSize (w, h)); // the editor exists, it only cannot be shown
        EXPECT_FALSE (host->openEditor (0x200001));
        host->closeEditor();
    }

    if (hadDisplay)
        setenv ("DISPLAY", before.toRawUTF8(), 1);
    else
        unsetenv ("DISPLAY");
}
