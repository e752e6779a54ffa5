#include "ProcessorTestSupport.h"
#include "BankTestFiles.h"
#include "ChangeClock.h"
#include "MemoryInUse.h"
#include "MemoryManager.h"
#include "PluginIdentity.h"
#include "PluginStateNames.h"
#include "RightsByMode.h"
#include "TestStates.h"
#include "XmlBoundaryForms.h"
#include "XmlReadAsBefore.h"

#include <complex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ProcessorTestSupport;

namespace
{
class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vqm-processor");
        ASSERT_TRUE (folder.createDirectory());
        bank = folder.getChildFile ("units.vintrafelsorQMPresetBank");
        ASSERT_EQ (TestBanks::write (bank, { TestBanks::unitSet (48000.0), TestBanks::unitSet (44100.0, "units 44.1") }), "");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // A bank whose second preset ("long", 16 impulses of 200000 samples at
    // 44.1 kHz) takes a while to load and build at 48 kHz.
    juce::File writeLongBank()
    {
        TestBanks::Set longSet{ "long", 44100.0, {} };
        for (int k = 0; k < 16; ++k)
            longSet.impulses.push_back (noise (1, 200000, (unsigned) k)[0]);
        const auto longBank = folder.getChildFile ("long.vintrafelsorQMPresetBank");
        EXPECT_EQ (TestBanks::write (longBank, { TestBanks::unitSet (48000.0), longSet }), "");
        return longBank;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File folder, bank;
};

// Runs the inputs through the processor in blocks of varying size, with
// junk where the host leaves output channels above the inputs; returns
// every buffer channel.
std::vector<std::vector<float>> run (PellmoraPluginAudioProcessor& p, const std::vector<std::vector<float>>& in,
                                     int numOutputs, const std::vector<int>& blockSizes)
{
    const int ins = (int) in.size(), chans = std::max (ins, numOutputs);
    const int total = (int) in[0].size();
    std::vector<std::vector<float>> out ((size_t) chans, std::vector<float> ((size_t) total, 0.0f));
    juce::AudioBuffer<float> buffer (chans, 4096);
    juce::MidiBuffer midi;

    for (int pos = 0, k = 0; pos < total; ++k)
    {
        const int n = std::min (blockSizes[(size_t) k % blockSizes.size()], total - pos);
        buffer.setSize (chans, n, false, false, true);

        for (int c = 0; c < chans; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, c < ins ? in[(size_t) c][(size_t) (pos + i)] : 123.0f);

        p.processBlock (buffer, midi);

        for (int c = 0; c < chans; ++c)
            for (int i = 0; i < n; ++i)
                out[(size_t) c][(size_t) (pos + i)] = buffer.getSample (c, i);
        pos += n;
    }

    return out;
}

// The independent reference for arbitrary impulses, in double precision:
// host input h feeding loudspeaker p is convolved directly with impulse
// 2p + e (ear e of p) into the host outputs of ear e; every dry cable adds
// the input itself.
std::vector<std::vector<double>> directReference (const std::vector<std::vector<float>>& in, int numOutputs,
                                                  const juce::AudioSampleBuffer& impulses,
                                                  const PluginChannelConfiguration& config)
{
    const int n = (int) in[0].size();
    std::vector<std::vector<double>> out ((size_t) numOutputs, std::vector<double> ((size_t) n, 0.0));

    for (int h = 0; h < (int) in.size(); ++h)
    {
        const auto& x = in[(size_t) h];
        for (int o = 0; o < numOutputs; ++o)
            if (config.bypass.get (h, o))
                for (int i = 0; i < n; ++i)
                    out[(size_t) o][(size_t) i] += x[(size_t) i];

        for (int p = 0; p < 8 && 2 * p + 1 < impulses.getNumChannels(); ++p)
        {
            if (! config.hostToPlugin.get (h, p))
                continue;

            for (int ear = 0; ear < 2; ++ear)
            {
                const float* ir = impulses.getReadPointer (2 * p + ear);
                const int taps = std::min (n, impulses.getNumSamples());
                for (int o = 0; o < numOutputs; ++o)
                {
                    if (! config.pluginToHost.get (ear, o))
                        continue;
                    auto& y = out[(size_t) o];
                    for (int i = 0; i < n; ++i)
                    {
                        double sum = 0.0;
                        for (int j = 0; j <= std::min (i, taps - 1); ++j)
                            sum += (double) x[(size_t) (i - j)] * (double) ir[j];
                        y[(size_t) i] += sum;
                    }
                }
            }
        }
    }

    return out;
}

// Whether two inputs through the processor come out as the direct reference of
// the impulses under the routing, loud enough to tell presets apart. The
// rebuild thread fades the output back in after its rebuild, maybe only after
// the test has begun to listen: a probe is noise after enough silence to empty
// the engine, repeated until a probe comes out as the reference (a wrong
// preset or routing never does).
testing::AssertionResult soundsLike (PellmoraPluginAudioProcessor& p, const juce::AudioSampleBuffer& impulses,
                                     const PluginChannelConfiguration& config)
{
    const int silence = impulses.getNumSamples(), length = 6000;
    const auto noiseIn = noise (2, length, 11);
    std::vector<std::vector<float>> probe (2, std::vector<float> ((size_t) (silence + length), 0.0f));
    for (size_t c = 0; c < 2; ++c)
        std::copy (noiseIn[c].begin(), noiseIn[c].end(), probe[c].begin() + silence);
    const auto ref = directReference (noiseIn, 2, impulses, config);

    double worst = 0.0, peak = 0.0;
    const bool heard = TestSupport::waitUntil ([&] {
        const auto out = run (p, probe, 2, { 512 });
        worst = peak = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < (size_t) length; ++i)
            {
                worst = std::max (worst, std::abs ((double) out[c][(size_t) silence + i] - ref[c][i]));
                peak = std::max (peak, std::abs (ref[c][i]));
            }
        return worst <= 1e-5 * peak;
    });

    if (heard && peak > 1.0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "worst error " << worst << " of a peak of " << peak;
}
}

TEST_F (ProcessorTest, HostFacingAnswers)
{
    PellmoraPluginAudioProcessor p;
    EXPECT_EQ (p.getName(), "vintrafelsorQM");
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (p.getInputChannelName (0), "1");
    EXPECT_EQ (p.getOutputChannelName (7), "8");
    EXPECT_TRUE (p.isInputChannelStereoPair (3));
    EXPECT_TRUE (p.isOutputChannelStereoPair (0));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getSampleRate(), 0.0);
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);

    for (auto& l : PluginIdentity::channelLayouts)
    {
        p.setPlayConfigDetails (l.inputs, l.outputs, 48000.0, 512);
        EXPECT_EQ (p.getTotalNumInputChannels(), l.inputs);
        EXPECT_EQ (p.getTotalNumOutputChannels(), l.outputs);
    }
}

TEST_F (ProcessorTest, AcceptsExactlyTheFifteenLayouts)
{
    PellmoraPluginAudioProcessor p;
    int accepted = 0;

    for (int ins = 0; ins <= 9; ++ins)
        for (int outs = 0; outs <= 9; ++outs)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (ins));
            layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (outs));
            const bool expected = ins >= 1 && ins <= 8 && (outs == 2 || outs == ins);
            EXPECT_EQ (p.checkBusesLayoutSupported (layout), expected) << ins << " in, " << outs << " out";
            accepted += expected ? 1 : 0;
        }

    EXPECT_EQ (accepted, 15);

    // Each of them can be set on a processor as it comes from the factory.
    for (auto& l : PluginIdentity::channelLayouts)
    {
        PellmoraPluginAudioProcessor fresh;
        fresh.setPlayConfigDetails (l.inputs, l.outputs, 48000.0, 512);
        EXPECT_EQ (fresh.getTotalNumInputChannels(), l.inputs);
        EXPECT_EQ (fresh.getTotalNumOutputChannels(), l.outputs);
    }
}

TEST_F (ProcessorTest, StatusAndQueuedErrorBeforeAnyRebuild)
{
    // The default bank is looked for beside this test program, where there is none.
    PellmoraPluginAudioProcessor p;
    EXPECT_EQ (p.getStatusText(), "0s" + p.getFormatHandler().getStatusText() + "b0L-1L-1L-1L-1");

    const auto errors = p.getPluginData().getErrorMessages();
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Preset bank not found: ")) << errors[0];
}

TEST_F (ProcessorTest, LoadsBeforeTheHostSetsARate)
{
    // Until a host sets a rate the base reports 0, which the bank loader
    // refuses; the load uses the default rate instead of queueing an error.
    PellmoraPluginAudioProcessor p;
    ASSERT_EQ (p.getSampleRate(), 0.0);
    p.getPluginData().setPresetBankFile (bank);
    while (p.getPluginData().getErrorMessages().size() > 0)
        p.getPluginData().removeFirstErrorMessage();

    ASSERT_TRUE (p.loadCurrentPreset().wasOk());
    EXPECT_EQ (p.getFormatHandler().getStatusText(), "48000Hz to 44100Hz");
    EXPECT_TRUE (p.getPluginData().getErrorMessages().isEmpty());
}

TEST_F (ProcessorTest, RendersRoutedInputsThroughThePreset)
{
    const struct
    {
        int ins, outs;
        const char* arrangement;
        std::vector<int> blocks;
    } cases[] = {
        { 1, 2, "", { 512 } },
        { 1, 1, "M", { 100, 7, 512 } },
        { 2, 2, "L R", { 64, 1, 33 } },
        { 6, 2, "L R C Lfe Ls Rs", { 512, 256, 3 } },
        { 8, 8, "", { 17 } },
        { 4, 4, "L R Ls Rs", { 512 } },
        { 8, 2, "L R C Lfe Ls Rs Sl Sr", { 200 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ins) + " in, " + juce::String (c.outs) + " out, " + c.arrangement);
        auto p = makeProcessor (c.ins, c.outs, 48000.0, 512, c.arrangement, bank);
        ASSERT_TRUE (p->getStatusText().contains ("48000Hz")) << p->getStatusText();
        ASSERT_FALSE (p->getStatusText().contains ("E:")) << p->getStatusText();

        const auto in = noise (c.ins, 3000, 7);
        const auto out = run (*p, in, c.outs, c.blocks);
        const auto ref = reference (in, c.outs, p->getPluginData().getChannelConfiguration(), 0, 1);

        double worst = 0.0;
        for (int ch = 0; ch < c.outs; ++ch)
            for (size_t i = 0; i < ref[0].size(); ++i)
                worst = std::max (worst, std::abs ((double) out[(size_t) ch][i] - ref[(size_t) ch][i]));
        EXPECT_LT (worst, 1e-5);

        // Host inputs that are no outputs end up silent.
        for (int ch = c.outs; ch < c.ins; ++ch)
            for (float x : out[(size_t) ch])
                ASSERT_EQ (x, 0.0f) << "channel " << ch;
    }
}

TEST_F (ProcessorTest, StateBlobRoundTrip)
{
    auto p = makeProcessor (6, 2, 48000.0, 256, "L R C Lfe Ls Rs", bank);
    p->getPluginData().setCurrentPresetNumber (1);
    auto config = p->getPluginData().getChannelConfiguration();
    config.bypass.set (2, 1, true);
    p->getPluginData().setChannelConfiguration (config);

    juce::MemoryBlock blob;
    blob.append ("old content", 11);
    p->getStateInformation (blob);
    const auto text = blob.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_TRUE (text.contains ("<data presetBankFile=\"" + bank.getFullPathName() + "\""));
    EXPECT_NE (static_cast<const char*> (blob.getData())[blob.getSize() - 1], 0);

    auto q = makeProcessor (6, 2, 48000.0, 256, "L R C Lfe Ls Rs", juce::File());
    q->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (q->getPluginData().getPresetBankFile(), bank);
    EXPECT_EQ (q->getPluginData().getCurrentPresetNumber(), 1);
    EXPECT_EQ (q->getPluginData().getSpeakerArrangement(), "L R C Lfe Ls Rs");
    EXPECT_TRUE (q->getPluginData().getChannelConfiguration() == config);

    juce::MemoryBlock again;
    q->getStateInformation (again);
    EXPECT_EQ (again, blob);
}

TEST_F (ProcessorTest, SavedStatesReadAsBefore)
{
    // The states the plug-in saves (and the tests write) read to the tree
    // JUCE's parser read from them, row names and all.
    const struct
    {
        const char* what;
        int ins, outs;
        const char* arrangement;
        juce::String bankName;
        bool routed;
    } cases[] = {
        { "stereo, factory routing", 2, 2, "L R", "units.vintrafelsorQMPresetBank", false },
        { "7.1, routed by hand", 8, 8, "L R C Lfe Ls Rs Sl Sr", "units.vintrafelsorQMPresetBank", true },
        { "bank name with markup, quotes, blanks and letters beyond ASCII", 6, 2, "L R C Lfe Ls Rs",
          juce::String::fromUTF8 ("a&b <c> \"d\" 'e'\tf \xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xa7.vintrafelsorQMPresetBank"), true },
        // Written as references, which XML allows for none of them; the
        // private-use characters are those the reader's escape uses.
        { "bank name with control characters, U+FFFE, U+FFFF and private-use characters", 2, 2, "L R",
          juce::String::fromUTF8 ("c\x01\x08\x0b\x1f \xef\xbf\xbe\xef\xbf\xbf \xf4\x8f\xbf\xbd\xf3\xb0\x80\x81 "
                                  "\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd.vintrafelsorQMPresetBank"),
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.getChildFile (c.bankName);
        ASSERT_TRUE (bank.copyFileTo (file));
        auto p = makeProcessor (c.ins, c.outs, 48000.0, 256, c.arrangement, file);
        if (c.routed)
        {
            auto config = p->getPluginData().getChannelConfiguration();
            config.bypass.set (c.ins - 1, 1, true);
            config.hostToPlugin.set (0, 7, true);
            config.pluginToHost.set (1, c.outs - 1, true);
            p->getPluginData().setChannelConfiguration (config);
            p->getPluginData().setCurrentPresetNumber (1);
        }
        juce::MemoryBlock blob;
        p->getStateInformation (blob);
        int elements = 0;
        EXPECT_TRUE (XmlReadAsBefore::sameTree (blob.toString().toStdString(), &elements));
        EXPECT_EQ (elements, 5);
        EXPECT_TRUE (XmlReadAsBefore::sameTree (TestStates::forBank (file, 1)));

        // And the plug-in takes the bank back from its state.
        auto restored = makeProcessor (c.ins, c.outs, 48000.0, 256, c.arrangement, bank);
        restored->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (restored->getPluginData().getPresetBankFile(), file);
    }
}

TEST_F (ProcessorTest, RestoresOfBadBlobsRebuildAndTellTheEditor)
{
    const auto nested = [] (int depth) {
        return "<data currentPresetNumber=\"3\">" + juce::String::repeatedString ("<a>", depth).toStdString()
            + juce::String::repeatedString ("</a>", depth).toStdString() + "</data>";
    };

    // Chunks that are refused whole change nothing at all; the hostile ones
    // hung, crashed or took seconds before they were refused.
    struct Case
    {
        std::string name;
        std::string bytes;
        bool restored;
    };
    std::vector<Case> cases = {
        { "empty", "", false },
        { "not XML", "this is no state \x01\x02", false },
        { "binary zeros", std::string ("\0\0\0\0", 4), false },
        { "foreign root", "<settings presetBankFile=\"/elsewhere/x.vintrafelsorQMPresetBank\" currentPresetNumber=\"3\"/>", true },
        { "foreign root with a terminating zero",
          std::string ("<settings presetBankFile=\"/elsewhere/x.vintrafelsorQMPresetBank\" currentPresetNumber=\"3\"/>") + '\0', true },
        { "instruction then text in the root (JUCE's parser looped)",
          "<settings presetBankFile=\"/elsewhere/x.vintrafelsorQMPresetBank\" currentPresetNumber=\"3\"><?x?>y</settings>", true },
        { "40000 nested elements (the parser's recursion)", nested (40000), false },
        { "10000 nested elements (slow value trees)", nested (10000), false },
        { "root tag not closed", "<data currentPresetNumber=\"2\"", false },
        { "bank path not UTF-8", "<data presetBankFile=\"banks/\xff\xc0\x80/x.bank\" currentPresetNumber=\"3\"/>", false },
        { "routing row not UTF-8",
          "<data currentPresetNumber=\"3\"><channelConfiguration><bypass sizeIns=\"1\" 0=\"0\xbb\"/></channelConfiguration></data>",
          false },
        { "document type", "<!DOCTYPE data [<!ENTITY e \"3\">]><data currentPresetNumber=\"&e;\"/>", false },
        // JUCE's value tree sized a block by the number before the dot: 13 s
        // and 4.2 GB for this one.
        { "binary attribute",
          "<data presetBankFile=\"\" currentPresetNumber=\"3\" speakerArrangement=\"\" base64:blob=\"2147483647.AAAA\"/>", false },
        { "binary attribute in a routing row",
          "<data currentPresetNumber=\"3\"><channelConfiguration><bypass sizeIns=\"1\" base64:0=\"4.AAAA\"/>"
          "</channelConfiguration></data>",
          false },
    };

    // Where comments and instructions end, before and inside the root.
    const std::string foreign = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings "
                                "presetBankFile=\"/elsewhere/x.vintrafelsorQMPresetBank\" currentPresetNumber=\"3\"></settings>";
    for (const auto& form : XmlBoundaryForms::all())
    {
        cases.push_back ({ std::string ("before the root: ") + form.name, XmlBoundaryForms::beforeRoot (form.text, foreign), form.wellFormed });
        cases.push_back ({ std::string ("inside the root: ") + form.name, XmlBoundaryForms::insideRoot (form.text, foreign), form.wellFormed });
    }
    for (auto& attack : XmlBoundaryForms::hiddenMarkup ("data"))
        cases.push_back ({ "markup hidden behind <!-->: " + std::string (attack.name), std::move (attack.text), false });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor (2, 2, 48000.0, 256, "L R", bank);
        p->getPluginData().setCurrentPresetNumber (1);
        ChangeCounter counter;
        p->addChangeListener (&counter);
        deliverMessages (30);
        counter.count = 0;
        juce::MemoryBlock stateBefore;
        p->getStateInformation (stateBefore);
        const auto errorsBefore = p->getPluginData().getErrorMessages();

        const int rebuildsBefore = p->getStatusText().getIntValue();
        returnsWithin (60, c.name.c_str(), [&] { p->setStateInformation (c.bytes.data(), (int) c.bytes.size()); });
        EXPECT_EQ (p->getStatusText().getIntValue(), rebuildsBefore + 1);
        deliverMessages (30);
        EXPECT_EQ (counter.count, 1);

        if (c.restored)
        {
            EXPECT_EQ (p->getPluginData().getCurrentPresetNumber(), 3);
            EXPECT_EQ (p->getPluginData().getPresetBankFile(), juce::File ("/elsewhere/x.vintrafelsorQMPresetBank"));
            // The factory routing, adapted again to the host's arrangement.
            EXPECT_TRUE (p->getPluginData().getChannelConfiguration().pluginToHost == p->getPluginData().getDefaultConfiguration().pluginToHost);
            EXPECT_EQ (p->getPluginData().getSpeakerArrangement(), "L R");
        }
        else
        {
            EXPECT_EQ (p->getPluginData().getCurrentPresetNumber(), 1);
            EXPECT_EQ (p->getPluginData().getPresetBankFile(), bank);
            juce::MemoryBlock stateAfter;
            p->getStateInformation (stateAfter);
            EXPECT_EQ (stateAfter, stateBefore);
            EXPECT_EQ (p->getPluginData().getErrorMessages(), errorsBefore);
        }

        // The plug-in goes on saving and restoring its state.
        juce::MemoryBlock saved, again;
        p->getStateInformation (saved);
        p->setStateInformation (saved.getData(), (int) saved.getSize());
        p->getStateInformation (again);
        EXPECT_EQ (again, saved);

        p->removeChangeListener (&counter);
    }
}

TEST_F (ProcessorTest, InputBelowTheSmallestNormalFloatComesOutAsSilence)
{
    // Through unit impulses and the dry path such input would come out as it
    // went in, far below the smallest normal float, slowing every later
    // stage of the host's chain down.
    const struct
    {
        int ins, outs;
        const char* arrangement;
        bool dry;
    } cases[] = {
        { 6, 2, "L R C Lfe Ls Rs", false },
        { 2, 2, "L R", true },
        { 1, 2, "", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.arrangement);
        auto p = makeProcessor (c.ins, c.outs, 48000.0, 64, c.arrangement, bank);
        if (c.dry)
        {
            auto config = p->getPluginData().getChannelConfiguration();
            config.bypass.set (0, 1, true);
            p->getPluginData().setChannelConfiguration (config);
            p->prepareToPlay (48000.0, 64);
        }

        const std::vector<std::vector<float>> tiny ((size_t) c.ins, std::vector<float> (2000, 1e-40f));
        const auto out = run (*p, tiny, c.outs, { 64, 100 });

        for (int ch = 0; ch < c.outs; ++ch)
            for (float x : out[(size_t) ch])
                ASSERT_EQ (x, 0.0f) << "channel " << ch;
    }
}

TEST_F (ProcessorTest, LongRoutingRowsAreCutOnRestore)
{
    // A 2 MB row was restored whole, and every later save of the state took
    // seconds to write it back.
    auto p = makeProcessor (2, 2, 48000.0, 256, "L R", bank);
    const auto row = juce::String::repeatedString ("1;", 1000000) + "1";
    const auto text = "<data presetBankFile=\"" + bank.getFullPathName() + "\" speakerArrangement=\"L R\">"
                                                                           "<channelConfiguration><bypass sizeIns=\"2\" 0=\""
        + row + "\" 1=\"0;" + row + "\"/>"
                                    "</channelConfiguration></data>";
    p->setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());

    const auto bypass = p->getPluginData().getChannelConfiguration().bypass;
    ASSERT_EQ (bypass.getRowLength (0), 64);
    ASSERT_EQ (bypass.getRowLength (1), 64);
    EXPECT_TRUE (bypass.get (0, 63));
    EXPECT_FALSE (bypass.get (1, 0));

    juce::MemoryBlock state;
    p->getStateInformation (state);
    EXPECT_LT (state.getSize(), 4096u);
    EXPECT_TRUE (state.toString().contains ("0=\"" + juce::String::repeatedString ("1;", 63) + "1\""));
}

TEST_F (ProcessorTest, BankPathsThatAreNoRegularFileFailAtOnce)
{
    // Opening a FIFO blocks until a writer comes; a device is no bank either.
    const auto fifo = folder.getChildFile ("pipe.vintrafelsorQMPresetBank");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto unblockFifo = [&] {
        const int fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close (fd);
    };

    const struct
    {
        juce::File file;
        const char* message;
    } cases[] = {
        { fifo, "Could not open File pipe.vintrafelsorQMPresetBank" },
        { juce::File ("/dev/null"), "Could not open File null" },
        { juce::File ("/dev/zero"), "Could not open File zero" },
        { folder, nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        auto p = makeProcessor (2, 2, 48000.0, 256, "L R", bank);
        const int errorsBefore = p->getPluginData().getErrorMessages().size();
        const auto text = "<data presetBankFile=\"" + c.file.getFullPathName() + "\"/>";
        returnsWithin (
            20, "restore", [&] { p->setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()); },
            unblockFifo);

        auto errors = p->getPluginData().getErrorMessages();
        errors.removeRange (0, errorsBefore);
        ASSERT_EQ (errors.size(), 1) << errors.joinIntoString ("|");
        EXPECT_EQ (errors[0], c.message != nullptr ? juce::String (c.message) : "Preset bank not found: " + c.file.getFullPathName());
    }
}

TEST_F (ProcessorTest, NamesFromOutsideAreShownEscapedInItsMessages)
{
    // The error popup shows a message on the lines the loader wrote it on:
    // a bank's file name or path, or a set name from its header, with a
    // newline, a line separator or a right-to-left override in it, starts
    // no line of its own and turns no text around.
    const auto odd = juce::String::fromUTF8 ("bad\nwritten: \xe2\x80\xa8 \xe2\x80\xae");
    const juce::String shown = "bad\\x0Awritten: \\xE2\\x80\\xA8 \\xE2\\x80\\xAE";

    const auto damaged = folder.getChildFile (odd + ".vintrafelsorQMPresetBank");
    ASSERT_TRUE (damaged.replaceWithText ("VFPX and more"));
    const auto named = folder.getChildFile ("named.vintrafelsorQMPresetBank");
    ASSERT_EQ (TestBanks::write (named, { TestBanks::unitSet (0.0, odd) }), "");

    const struct
    {
        juce::File file;
        juce::String message;
    } cases[] = {
        { damaged, "Could not read File. Format Error(1) " + shown + ".vintrafelsorQMPresetBank" },
        { folder.getChildFile ("gone " + odd), "Preset bank not found: " + folder.getFullPathName() + "/gone " + shown },
        { named, "Couldn't load Presetbank:\nCouldn't load " + shown + ": its sample rate of 0 Hz is damaged." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        auto p = makeProcessor (2, 2, 48000.0, 256, "L R", c.file);
        const auto errors = p->getPluginData().getErrorMessages();
        ASSERT_FALSE (errors.isEmpty());
        EXPECT_EQ (errors[errors.size() - 1], c.message);
    }
}

TEST_F (ProcessorTest, TheBankNamedIsTheBankPlayed)
{
    using State = HostPlayStatus::State;
    const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName();

    // Two banks whose names differ only in case are two files here.
    const auto lower = folder.getChildFile ("room.vintrafelsorQMPresetBank");
    const auto upper = folder.getChildFile ("ROOM.vintrafelsorQMPresetBank");
    ASSERT_EQ (TestBanks::write (lower, { TestBanks::unitSet (48000.0, "lower") }), "");
    ASSERT_EQ (TestBanks::write (upper, { TestBanks::unitSet (48000.0, "UPPER") }), "");

    // A bank whose impulses name their source files from a user name of
    // 4 MiB: the header is a few kilobytes an impulse, and the user database's systemd
    // module aborted the host on the name.
    const auto fromLongUser = folder.getChildFile ("long user.vintrafelsorQMPresetBank");
    {
        const auto units = TestBanks::unitSet (48000.0, "from a long user");
        ASSERT_EQ (TestBanks::write (fromLongUser, { units }), "");
        juce::MemoryBlock written;
        ASSERT_TRUE (fromLongUser.loadFileAsData (written));
        const auto userPath = "~" + juce::String::repeatedString ("u", 4 << 20) + "/x.wav";
        auto text = juce::String (banktest::headerText (written));
        for (int i = 0; i < 2; ++i)
            text = text.replaceFirstOccurrenceOf ("srcFile=\"\"", "srcFile=\"" + userPath + "\"");
        ASSERT_TRUE (text.contains ("srcFile=\"~uuu"));
        banktest::RawBank raw;
        raw.header = banktest::deflate (text);
        raw.attachments = units.impulses;
        const auto bytes = raw.bytes();
        ASSERT_TRUE (fromLongUser.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // A bank whose last record is cut inside its 8-byte count.
    const auto cutCount = folder.getChildFile ("cut count.vintrafelsorQMPresetBank");
    {
        ASSERT_EQ (TestBanks::write (cutCount, { TestBanks::unitSet (48000.0, "cut") }), "");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (cutCount.loadFileAsData (bytes));
        bytes.setSize (bytes.getSize() - 40 * 4 - 3);
        ASSERT_TRUE (cutCount.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    const auto longUserBank = "~" + juce::String::repeatedString ("u", 4 << 20) + "/x.vintrafelsorQMPresetBank";
    const struct
    {
        const char* what;
        juce::String path, presetName, notFound;
        State state;
    } steps[] = {
        { "the lower-case bank", lower.getFullPathName(), "lower", {}, State::playing },
        { "the upper-case bank", upper.getFullPathName(), "UPPER", {}, State::playing },
        { "the lower-case bank again", lower.getFullPathName(), "lower", {}, State::playing },
        { "impulses from a user of 4 MiB", fromLongUser.getFullPathName(), "from a long user", {}, State::playing },
        { "a bank path from a user of 4 MiB", longUserBank, "from a long user", cwd + "/" + longUserBank, State::failed },
        { "a record's count cut short", cutCount.getFullPathName(), "cut", {}, State::failed },
    };

    auto p = makeProcessor (2, 2, 48000.0, 256, "L R", bank);
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const int errorsBefore = p->getPluginData().getErrorMessages().size();
        const auto state = TestStates::forBank (juce::File::createFileWithoutCheckingPath (step.path), 0);
        p->setStateInformation (state.data(), (int) state.size());

        EXPECT_EQ ((int) p->getPlayStatus().state, (int) step.state);
        EXPECT_EQ (p->getFormatHandler().getPresetNames(), juce::StringArray ({ step.presetName }));
        auto errors = p->getPluginData().getErrorMessages();
        errors.removeRange (0, errorsBefore);
        if (step.state == State::playing)
            EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n").substring (0, 200);
        else if (step.notFound.isNotEmpty())
        {
            ASSERT_FALSE (errors.isEmpty());
            EXPECT_TRUE (errors[0].startsWith ("Preset bank not found: " + step.notFound.substring (0, 100)));
        }
        else
        {
            ASSERT_FALSE (errors.isEmpty());
            EXPECT_TRUE (errors[0].endsWith ("Couldn't load cut:Right of Center (Rc) to Right (R)")) << errors[0];
        }
    }
}

namespace
{
// Every attribute name of a bank header or a state chunk becomes a
// juce::Identifier, whose text JUCE keeps in its global pool. Long names of
// 8 MiB, one for each round, so that names kept for good show in the memory
// in use.
constexpr int longNameBytes = 8 << 20;

juce::String longName (int round)
{
    return juce::String::repeatedString ("n", longNameBytes) + juce::String (round);
}

// The unit bank written into the folder, with an attribute of the round's
// long name on its bank element.
juce::File bankWithLongName (const juce::File& folder, int round)
{
    const auto file = folder.getChildFile ("named " + juce::String (round) + ".vintrafelsorQMPresetBank");
    const auto units = TestBanks::unitSet (48000.0);
    EXPECT_EQ (TestBanks::write (file, { units }), "");
    juce::MemoryBlock written;
    EXPECT_TRUE (file.loadFileAsData (written));
    banktest::RawBank raw;
    raw.header = banktest::deflate (juce::String (banktest::headerText (written))
                                        .replaceFirstOccurrenceOf ("<ImpulseBank ", "<ImpulseBank " + longName (round) + "=\"1\" "));
    raw.attachments = units.impulses;
    const auto bytes = raw.bytes();
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

// The state that chooses the bank's first preset, with an attribute of the
// round's long name on its root.
std::string stateWithLongName (const juce::File& bank, int round)
{
    auto state = TestStates::forBank (bank, 0);
    state.insert (state.find ("<data ") + 6, (longName (round) + "=\"1\" ").toStdString());
    return state;
}
} // namespace

TEST_F (ProcessorTest, NamesInBanksAndStatesAreNotKeptAfterTheirLoad)
{
    // Banks and states with long names of their own each left theirs
    // behind for good. Memory in use is counted by the allocator (glibc's; a
    // sanitizer's allocator leaves its counts at 0, and the test has nothing
    // to see).
    const auto inUse = [] { return (juce::int64) TestSupport::memoryInUse(); };
    if (inUse() == 0)
        GTEST_SKIP() << "the allocator does not count what is in use";

    constexpr int rounds = 6;
    auto p = makeProcessor (2, 2, 48000.0, 256, "L R", bank);
    const auto load = [&] (const std::string& state) {
        p->setStateInformation (state.data(), (int) state.size());
        EXPECT_EQ ((int) p->getPlayStatus().state, (int) HostPlayStatus::State::playing);
    };

    // Once, so that what a load keeps whatever its names (the engine, the
    // open bank) is in use before counting.
    load (TestStates::forBank (bankWithLongName (folder, rounds), 0));
    const auto before = inUse();

    for (int round = 0; round < rounds; ++round)
    {
        load (TestStates::forBank (bankWithLongName (folder, round), 0));
        load (stateWithLongName (bank, round));
    }

    // Kept for good, the names would take 2 x 6 x 8 MiB.
    EXPECT_LT (inUse() - before, (juce::int64) longNameBytes * 2);
}

TEST_F (ProcessorTest, BankHeadersAloneAndStatesAloneDoNotKeepTheirNames)
{
    // Each kind of load lets go of the names of its own text, not only when
    // a load of the other kind follows it: banks opened one after another
    // with no state in between, and states set one after another naming the
    // bank already open.
    if (TestSupport::memoryInUse() == 0)
        GTEST_SKIP() << "the allocator does not count what is in use";

    constexpr int rounds = 6;
    const struct
    {
        const char* kind;
        std::function<void (PellmoraPluginAudioProcessor&, int round)> load;
    } kinds[] = {
        { "bank headers",
          [&] (PellmoraPluginAudioProcessor& p, int round) {
              p.getPluginData().setPresetBankFile (bankWithLongName (folder, round));
              const auto loaded = p.loadCurrentPreset();
              EXPECT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
          } },
        { "states",
          [&] (PellmoraPluginAudioProcessor& p, int round) {
              const auto state = stateWithLongName (bank, round);
              p.setStateInformation (state.data(), (int) state.size());
              EXPECT_EQ ((int) p.getPlayStatus().state, (int) HostPlayStatus::State::playing);
          } },
    };

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.kind);
        auto p = makeProcessor (2, 2, 48000.0, 256, "L R", bank);
        kind.load (*p, rounds);
        const auto before = TestSupport::memoryInUse();

        for (int round = 0; round < rounds; ++round)
            kind.load (*p, round);

        // Kept for good, the names would take 6 x 8 MiB.
        EXPECT_LT (TestSupport::memoryInUse() - before, (std::int64_t) longNameBytes * 2);
    }
}

TEST_F (ProcessorTest, BankPathsBeyondTheSystemLimitAreNotFoundAndKept)
{
    // Paths of "." and ".." segments longer than PATH_MAX: tidying them took
    // 20 s for the first, and the saved state set back as long again.
    const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName();
    const struct
    {
        juce::String text, named;
    } cases[] = {
        { "/x" + juce::String::repeatedString ("/.", 131072), {} },
        { bank.getFullPathName() + juce::String::repeatedString ("/a/..", 1000), {} },
        { juce::String::repeatedString ("./../", 1000), cwd + "/" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 40));
        auto p = makeProcessor (2, 2, 48000.0, 256, "L R", bank);
        const int errorsBefore = p->getPluginData().getErrorMessages().size();
        const auto chunk = TestStates::forBank (juce::File::createFileWithoutCheckingPath (c.text), 0);
        juce::MemoryBlock saved, again;

        returnsWithin (20, "restore and restore the saved state", [&] {
            p->setStateInformation (chunk.data(), (int) chunk.size());
            p->getStateInformation (saved);
            p->setStateInformation (saved.getData(), (int) saved.getSize());
            p->getStateInformation (again);
        });

        EXPECT_TRUE (again == saved);
        EXPECT_TRUE (p->getPluginData().createTree ("data")["presetBankFile"].toString() == c.text);
        auto errors = p->getPluginData().getErrorMessages();
        errors.removeRange (0, errorsBefore);
        ASSERT_EQ (errors.size(), 2);
        // The queue keeps such a message's start and end.
        const auto full = "Preset bank not found: " + c.named + c.text;
        for (const auto& message : errors)
        {
            EXPECT_TRUE (message.startsWith (full.substring (0, 100))) << message.substring (0, 80);
            EXPECT_TRUE (message.endsWith (full.getLastCharacters (100))) << message.getLastCharacters (80);
            EXPECT_TRUE (message.contains (PMPluginData::elision));
            EXPECT_LE ((int) message.getNumBytesAsUTF8(), PMPluginData::maxErrorMessageBytes);
        }
    }
}

TEST_F (ProcessorTest, ALoadGivenUpForAStopQueuesNoMessage)
{
    // The container's thread calls the processor back; when that thread is
    // being stopped the rebuild is dropped and done again later, so a failed
    // load is not reported and the routing is neither adapted nor stored.
    auto p = makeProcessor (2, 2, 48000.0, 256, "L R", bank);
    auto& data = p->getPluginData();
    data.setPresetBankFile (folder.getChildFile ("gone.vintrafelsorQMPresetBank"));
    p->setHostSpeakerArrangement ("L R C", {});
    const auto errorsBefore = data.getErrorMessages();

    struct Stopping : juce::Thread
    {
        explicit Stopping (PellmoraPluginAudioProcessor& processor) : juce::Thread ("CCalc"), owner (processor) {}
        void run() override
        {
            signalThreadShouldExit();
            owner.generateConvBuffer (settings);
        }
        PellmoraPluginAudioProcessor& owner;
        ConvBufferSettings settings;
    } thread (*p);

    ASSERT_TRUE (thread.startThread());
    ASSERT_TRUE (thread.waitForThreadToExit (60000));
    EXPECT_EQ (data.getErrorMessages(), errorsBefore);
    EXPECT_EQ (data.getSpeakerArrangement(), "L R");
    EXPECT_EQ (thread.settings.impulses, nullptr);

    // The same rebuild on a thread that goes on reports the missing bank.
    p->prepareToPlay (48000.0, 256);
    EXPECT_EQ (data.getErrorMessages().size(), errorsBefore.size() + 1);
    EXPECT_EQ (data.getSpeakerArrangement(), "L R C");
}

TEST_F (ProcessorTest, StatusTextAfterRebuildsAndBlocks)
{
    auto p = makeProcessor (2, 2, 48000.0, 512, "L R", bank);
    p->prepareToPlay (48000.0, 512);
    run (*p, noise (2, 4 * 512, 1), 2, { 512 });
    EXPECT_EQ (p->getStatusText(), "2s48000Hzb512L512L512L512L512");

    // Both ears disconnected: nothing to convolve.
    PluginChannelConfiguration silent = p->getPluginData().getChannelConfiguration();
    silent.pluginToHost.clear();
    p->getPluginData().setChannelConfiguration (silent);
    p->setRateAndBufferSizeDetails (44100.0, 256);
    p->prepareToPlay (44100.0, 256);
    EXPECT_EQ (p->getStatusText(), "3s48000Hz to 44100Hzb512L512L512L512L512 E:wrong configuration (engine not enabled)");

    // What the host layer could not do comes last.
    p->setHostLayerProblem ("Resume failed: out of memory; processing is off");
    EXPECT_EQ (p->getStatusText(), "3s48000Hz to 44100Hzb512L512L512L512L512 E:wrong configuration (engine not enabled)"
                                   " E:Resume failed: out of memory; processing is off");
}

TEST_F (ProcessorTest, PreparingForLargeBlocksProcessesNoBlockOfItsOwn)
{
    // Blocks beyond the container's initial work buffers: preparing grows the
    // buffers without a block of its own in the status, and the first real
    // block is rendered from its very first sample.
    auto p = makeProcessor (2, 2, 48000.0, 4096, "L R", bank);
    EXPECT_EQ (p->getStatusText(), "1s48000Hzb4096L-1L-1L-1L-1");

    const auto in = noise (2, 4096, 5);
    const auto out = run (*p, in, 2, { 4096 });
    EXPECT_EQ (p->getStatusText(), "1s48000Hzb4096L4096L-1L-1L-1");

    const auto config = p->getPluginData().getChannelConfiguration();
    const auto ref = reference (in, 2, config, 0, 1);
    double worst = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < ref[c].size(); ++i)
            worst = std::max (worst, std::abs ((double) out[c][i] - ref[c][i]));
    EXPECT_LT (worst, 1e-5);
}

TEST_F (ProcessorTest, ArrangementAdaptsTheFactoryRoutingOncePerText)
{
    auto p = makeProcessor (4, 2, 48000.0, 256, "L R Ls Rs", bank);
    auto& data = p->getPluginData();
    EXPECT_EQ (data.getSpeakerArrangement(), "L R Ls Rs");
    auto cur = data.getChannelConfiguration();
    EXPECT_TRUE (cur.hostToPlugin.get (2, 4));
    EXPECT_TRUE (cur.hostToPlugin.get (3, 5));
    EXPECT_FALSE (cur.hostToPlugin.get (2, 2));

    // The user's own routing stays when the host's arrangement changes; the text is remembered.
    cur.hostToPlugin.set (0, 2, true);
    data.setChannelConfiguration (cur);
    p->setHostSpeakerArrangement ("L R C", {});
    p->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (data.getChannelConfiguration() == cur);
    EXPECT_EQ (data.getSpeakerArrangement(), "L R C");

    // The factory routing with the text already seen: no adaptation.
    juce::ValueTree state (PluginStateNames::state);
    state.setProperty (PluginStateNames::presetBankFile, bank.getFullPathName(), nullptr);
    state.setProperty (PluginStateNames::speakerArrangement, "L R C", nullptr);
    const auto text = state.createXml()->toString();
    p->setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    EXPECT_TRUE (data.getChannelConfiguration() == data.getDefaultConfiguration());
}

TEST_F (ProcessorTest, PlayStatusDescribesTheLastRebuildCarriedOut)
{
    // One processor through a run of choices and rebuilds. The status names
    // the failure of the last rebuild, not an older one: a rebuild without
    // impulses leaves the container's error text (and so the status line) as
    // it was. While the unit preset's engine plays on, it is what is heard.
    using State = HostPlayStatus::State;
    auto p = makeProcessor (2, 2, 48000.0, 512, "L R", bank);
    auto& data = p->getPluginData();
    const auto missing = folder.getChildFile ("gone.vintrafelsorQMPresetBank");
    auto prepare = [&] { p->prepareToPlay (48000.0, 512); };
    auto lastQueued = [&] { return data.getErrorMessages()[data.getErrorMessages().size() - 1]; };
    auto none = [] { return juce::String(); };

    auto unitsPlay = [&] {
        juce::AudioBuffer<float> buffer (2, 2000);
        juce::MidiBuffer midi;
        buffer.clear();
        p->processBlock (buffer, midi); // the engine's tail dies away
        const auto in = noise (2, 2000, 5);
        const auto ref = reference (in, 2, data.getChannelConfiguration(), 0, 1);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, in[(size_t) c].data(), 2000);
        p->processBlock (buffer, midi);
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2000; ++i)
                worst = std::max (worst, std::abs ((double) buffer.getSample (c, i) - ref[(size_t) c][(size_t) i]));
        return worst < 1e-5;
    };

    const struct
    {
        const char* what;
        std::function<void()> act;
        State state;
        std::function<juce::String()> message;
        bool unitsPlay;
        const char* statusLineError;
    } steps[] = {
        { "as prepared", [] {}, State::playing, none, true, "" },
        { "a preset the bank lacks", [&] { data.setCurrentPresetNumber (7); prepare(); }, State::failed, lastQueued, false, "" },
        { "the preset back", [&] { data.setCurrentPresetNumber (0); prepare(); }, State::playing, none, true, "" },
        { "the engine without memory",
          [&] {
              SCONVOLUTION::MemoryManager::setAllocationBudget (0);
              prepare();
              SCONVOLUTION::MemoryManager::setAllocationBudget (SCONVOLUTION::MemoryManager::unlimitedBudget);
          },
          State::failed, [] { return juce::String ("Error -21: out of memory"); }, true, " E:Error -21: out of memory" },
        { "a bank that is not there", [&] { data.setPresetBankFile (missing); prepare(); }, State::failed,
          [&] { return "Preset bank not found: " + missing.getFullPathName(); }, false, " E:Error -21: out of memory" },
        { "the bank back by a state",
          [&] {
              const auto state = TestStates::forBank (bank, 0);
              p->setStateInformation (state.data(), (int) state.size());
          },
          State::playing, none, true, "" },
        { "a state that cannot be read",
          [&] {
              const char unread[] = "<data presetBankFile=";
              p->setStateInformation (unread, (int) sizeof (unread) - 1);
          },
          State::failed,
          [] { return juce::String ("State restore failed: the state could not be read; the one before it stays."); }, true,
          "" },
        { "a preset chosen without a rebuild", [&] { data.setCurrentPresetNumber (1); }, State::failed,
          [] { return juce::String ("The bank, preset or routing chosen has not been built."); }, true, "" },
    };

    for (auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        const auto status = p->getPlayStatus();
        EXPECT_EQ ((int) status.state, (int) step.state);
        EXPECT_EQ (status.message, step.message());
        EXPECT_EQ (p->getStatusText().fromFirstOccurrenceOf (" E:", true, false), step.statusLineError);
        if (step.unitsPlay)
        {
            EXPECT_TRUE (unitsPlay());
        }
    }

    // Asked for, a rebuild shows at once, and its engine once it is done.
    p->requestEngineRebuild();
    EXPECT_EQ ((int) p->getPlayStatus().state, (int) State::rebuilding);
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return p->getPlayStatus().state != State::rebuilding; }));
    EXPECT_EQ ((int) p->getPlayStatus().state, (int) State::playing);
    EXPECT_EQ (p->getPlayStatus().message, "");
}

TEST_F (ProcessorTest, MissingBankLeavesTheDryPath)
{
    const auto missing = folder.getChildFile ("gone.vintrafelsorQMPresetBank");
    auto p = std::make_unique<PellmoraPluginAudioProcessor>();
    p->setPlayConfigDetails (2, 2, 48000.0, 128);
    auto config = p->getPluginData().getChannelConfiguration();
    config.bypass.set (0, 1, true);
    p->getPluginData().setChannelConfiguration (config);
    p->getPluginData().setPresetBankFile (missing);
    p->prepareToPlay (48000.0, 128);

    EXPECT_TRUE (p->getPluginData().getErrorMessages().contains ("Preset bank not found: " + missing.getFullPathName()));

    const auto in = noise (2, 600, 3);
    const auto out = run (*p, in, 2, { 128 });
    for (size_t i = 0; i < in[0].size(); ++i)
    {
        ASSERT_EQ (out[0][i], 0.0f);
        ASSERT_EQ (out[1][i], in[0][i]);
    }
}

TEST_F (ProcessorTest, BankSavedAnewWhileOpenPlaysWhatIsInTheFile)
{
    // Another instance saves the open bank under a longer name with other
    // impulses in its second preset; choosing that preset plays them.
    auto p = makeProcessor (2, 2, 48000.0, 512, "L R", bank);
    TestBanks::Set other{ "other", 48000.0, {} };
    juce::AudioSampleBuffer impulses (16, 64);
    for (int k = 0; k < 16; ++k)
    {
        other.impulses.push_back (noise (1, 64, (unsigned) (100 + k))[0]);
        impulses.copyFrom (k, 0, other.impulses.back().data(), 64);
    }
    ASSERT_EQ (TestBanks::write (bank, { TestBanks::unitSet (48000.0), other }, "test bank, saved by another instance"), "");

    p->getPluginData().setCurrentPresetNumber (1);
    p->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! p->isEngineBusy(); }));
    ASSERT_FALSE (p->getStatusText().contains ("E:")) << p->getStatusText();

    const auto in = noise (2, 2000, 5);
    const auto out = run (*p, in, 2, { 512 });
    const auto ref = directReference (in, 2, impulses, p->getPluginData().getChannelConfiguration());
    double worst = 0.0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < ref[ch].size(); ++i)
            worst = std::max (worst, std::abs ((double) out[ch][i] - ref[ch][i]));
    EXPECT_LT (worst, 1e-5);
}

TEST_F (ProcessorTest, ABankReplacedOnDiskPlaysItsNewImpulsesForTheSameState)
{
    // The open bank is replaced by another file of the same name and length
    // (renamed onto its path, then written into it with a later time, then
    // with the time it had put back), and the host sends the same state
    // again: the new impulses play.
    const auto room = folder.getChildFile ("room.vintrafelsorQMPresetBank");
    const auto withImpulses = [] (unsigned seed, juce::AudioSampleBuffer& impulses) {
        TestBanks::Set set{ "room", 48000.0, {} };
        impulses.setSize (16, 64);
        for (int k = 0; k < 16; ++k)
        {
            set.impulses.push_back (noise (1, 64, seed + (unsigned) k)[0]);
            impulses.copyFrom (k, 0, set.impulses.back().data(), 64);
        }
        return set;
    };
    const auto statOf = [] (const juce::File& f) {
        struct stat info
        {};
        EXPECT_EQ (stat (f.getFullPathName().toRawUTF8(), &info), 0);
        return info;
    };

    juce::AudioSampleBuffer first, second, third, fourth;
    ASSERT_EQ (TestBanks::write (room, { withImpulses (100, first) }), "");
    auto p = makeProcessor (2, 2, 48000.0, 512, "L R", bank);
    const auto state = TestStates::forBank (room, 0);
    const auto sendState = [&] {
        p->setStateInformation (state.data(), (int) state.size());
        EXPECT_EQ ((int) p->getPlayStatus().state, (int) HostPlayStatus::State::playing) << p->getPlayStatus().message;
    };
    sendState();
    const auto config = p->getPluginData().getChannelConfiguration();
    EXPECT_TRUE (soundsLike (*p, first, config));

    // Written to a file of its own, which is then renamed onto the path.
    const auto before = statOf (room);
    ASSERT_EQ (TestBanks::write (room, { withImpulses (200, second) }), "");
    ASSERT_EQ (statOf (room).st_size, before.st_size);
    ASSERT_NE (statOf (room).st_ino, before.st_ino);
    sendState();
    EXPECT_TRUE (soundsLike (*p, second, config));

    // Written into the file itself, with a time other than the one it had,
    // and then with the time it had (as a copy that keeps times leaves it).
    const auto writeInto = [&] (unsigned seed, juce::AudioSampleBuffer& impulses, time_t later) {
        const auto made = folder.getChildFile ("made elsewhere");
        ASSERT_EQ (TestBanks::write (made, { withImpulses (seed, impulses) }), "");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (made.loadFileAsData (bytes));
        const auto was = statOf (room);
        ASSERT_TRUE (TestSupport::letTheChangeClockPass (room));
        const int fd = open (room.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (write (fd, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
        timespec times[2] = { was.st_atim, was.st_mtim };
        times[1].tv_sec += later;
        ASSERT_EQ (futimens (fd, times), 0);
        close (fd);
        ASSERT_EQ (statOf (room).st_ino, was.st_ino);
        ASSERT_EQ (statOf (room).st_size, was.st_size);
        ASSERT_EQ (statOf (room).st_mtim.tv_sec, times[1].tv_sec);
        ASSERT_EQ (statOf (room).st_mtim.tv_nsec, times[1].tv_nsec);
    };
    writeInto (300, third, 1);
    sendState();
    EXPECT_TRUE (soundsLike (*p, third, config));
    writeInto (400, fourth, 0);
    sendState();
    EXPECT_TRUE (soundsLike (*p, fourth, config));
}

TEST_F (ProcessorTest, ABankGoneFromItsPathIsNotPlayedForTheSameState)
{
    // A bank plays; maybe a broken file replaces it, and the same state
    // fails; then the path loses its file, and the host sends the same state
    // again. The instance says and plays what a fresh instance given that
    // state says and plays: the bank is not found, and only the dry path
    // sounds. The states are restored with only the rights the files' modes
    // give, as a user's host has.
    using State = HostPlayStatus::State;
    const auto banks = folder.getChildFile ("banks");
    const auto room = banks.getChildFile ("room.vintrafelsorQMPresetBank");
    const struct
    {
        const char* way;
        std::function<void()> lose;
    } ways[] = {
        { "deleted", [&] { ASSERT_TRUE (room.deleteFile()); } },
        { "renamed away", [&] { ASSERT_TRUE (room.moveFileTo (banks.getChildFile ("away"))); } },
        { "a link to nothing",
          [&] {
              ASSERT_TRUE (room.deleteFile());
              ASSERT_EQ (symlink ("nothing here", room.getFullPathName().toRawUTF8()), 0);
          } },
        { "in a folder that cannot be searched", [&] { ASSERT_EQ (chmod (banks.getFullPathName().toRawUTF8(), 0600), 0); } },
    };
    const auto state = TestStates::forBank (room, 0);
    const auto sendState = [&] (PellmoraPluginAudioProcessor& p) {
        EXPECT_TRUE (TestSupport::callWithRightsByMode ([&] { p.setStateInformation (state.data(), (int) state.size()); }));
    };
    // What comes out for noise, after silence that lets the tail of what
    // played before die away; and what the dry path alone gives for it.
    const auto noiseIn = noise (2, 3000, 21);
    std::vector<std::vector<float>> probe (2, std::vector<float> (4096 + 3000, 0.0f));
    for (size_t c = 0; c < 2; ++c)
        std::copy (noiseIn[c].begin(), noiseIn[c].end(), probe[c].begin() + 4096);
    const auto heard = [&] (PellmoraPluginAudioProcessor& p) {
        auto out = run (p, probe, 2, { 512 });
        for (auto& c : out)
            c.erase (c.begin(), c.begin() + 4096);
        return out;
    };
    const auto dryOnly = [&] (PellmoraPluginAudioProcessor& p) {
        const auto ref = directReference (noiseIn, 2, juce::AudioSampleBuffer(), p.getPluginData().getChannelConfiguration());
        const auto out = heard (p);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < noiseIn[0].size(); ++i)
                if (std::abs ((double) out[c][i] - ref[c][i]) > 1e-6)
                    return testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << out[c][i]
                                                       << " where the dry path gives " << ref[c][i];
        return testing::AssertionSuccess();
    };

    const auto check = [&] (const auto& way, bool brokenFirst) {
        juce::AudioSampleBuffer impulses (16, 64);
        TestBanks::Set set{ "room", 48000.0, {} };
        for (int k = 0; k < 16; ++k)
        {
            set.impulses.push_back (noise (1, 64, 500 + (unsigned) k)[0]);
            impulses.copyFrom (k, 0, set.impulses.back().data(), 64);
        }
        ASSERT_EQ (TestBanks::write (room, { set }), "");

        auto p = makeProcessor (2, 2, 48000.0, 512, "L R", bank);
        sendState (*p);
        ASSERT_EQ ((int) p->getPlayStatus().state, (int) State::playing) << p->getPlayStatus().message;
        ASSERT_TRUE (soundsLike (*p, impulses, p->getPluginData().getChannelConfiguration()));

        if (brokenFirst)
        {
            const auto broken = banks.getChildFile ("broken");
            ASSERT_TRUE (broken.replaceWithText ("VFPX and more"));
            ASSERT_TRUE (broken.moveFileTo (room));
            sendState (*p);
            EXPECT_EQ ((int) p->getPlayStatus().state, (int) State::failed);
            EXPECT_TRUE (dryOnly (*p));
        }

        way.lose();
        bool found = true;
        ASSERT_TRUE (TestSupport::callWithRightsByMode ([&] { found = room.exists(); }));
        ASSERT_FALSE (found);

        auto fresh = makeProcessor (2, 2, 48000.0, 512, "L R", bank);
        sendState (*fresh);
        const auto expected = fresh->getPlayStatus();
        EXPECT_EQ ((int) expected.state, (int) State::failed);
        EXPECT_EQ (expected.message, "Preset bank not found: " + room.getFullPathName());

        sendState (*p);
        EXPECT_EQ ((int) p->getPlayStatus().state, (int) expected.state);
        EXPECT_EQ (p->getPlayStatus().message, expected.message);
        EXPECT_TRUE (dryOnly (*p));
        EXPECT_EQ (heard (*p), heard (*fresh));
    };

    for (const bool brokenFirst : { false, true })
        for (const auto& way : ways)
        {
            SCOPED_TRACE (juce::String (way.way) + (brokenFirst ? ", after a broken file" : ""));
            ASSERT_TRUE (banks.createDirectory());
            check (way, brokenFirst);
            chmod (banks.getFullPathName().toRawUTF8(), 0700);
            ASSERT_TRUE (banks.deleteRecursively());
        }
}

TEST_F (ProcessorTest, DestroyedWhileTheThreadRebuilds)
{
    const auto longBank = writeLongBank();
    ASSERT_FALSE (HasFailure());

    for (int round = 0; round < 3; ++round)
    {
        auto p = makeProcessor (2, 2, 48000.0, 512, "L R", longBank);
        p->getPluginData().setCurrentPresetNumber (1);
        p->requestEngineRebuild();

        ASSERT_TRUE (TestSupport::waitUntil ([&] { return p->isEngineBusy(); }));
        juce::Thread::sleep (10 * round); // a different point of the rebuild each round

        p.reset(); // must wait for the rebuild before the bank loader goes
    }
}

TEST_F (ProcessorTest, PreparingDuringAThreadedLoadStopsItAndLoadsAgain)
{
    // The host prepares while the rebuild thread loads a long preset: the
    // load gives up, which is no fault to report, and the preset is loaded
    // by the preparation itself; the thread's request is carried out after.
    // The thread's rebuild is held before it reads the plug-in data until
    // the preparation has asked the thread to stop, so its load starts only
    // then and must end without impulses.
    const auto longBank = writeLongBank();
    ASSERT_FALSE (HasFailure());

    RebuildHold hold (GatedProcessor::Point::beforeFilling, &GatedProcessor::onRebuildThread,
                      &juce::Thread::currentThreadShouldExit);
    auto p = makeProcessor<GatedProcessor> (2, 2, 48000.0, 512, "L R", longBank);
    p->gate = [&] (GatedProcessor::Point at) { hold (at); };
    auto& data = p->getPluginData();
    const auto errorsBefore = data.getErrorMessages();
    const auto deliveredBefore = p->deliveries().size();
    const int endedBefore = p->ended;
    data.setCurrentPresetNumber (1);
    p->requestEngineRebuild();
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return hold.holding.load(); }));

    returnsWithin (120, "prepareToPlay", [&] { p->prepareToPlay (48000.0, 512); });
    EXPECT_EQ (data.getErrorMessages(), errorsBefore);
    EXPECT_TRUE (p->getStatusText().contains ("44100Hz to 48000Hz")) << p->getStatusText();
    EXPECT_FALSE (p->getStatusText().contains ("E:")) << p->getStatusText();

    // The given-up rebuild, the preparation's and the thread's once more.
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return p->ended >= endedBefore + 3; }));
    EXPECT_EQ (data.getErrorMessages(), errorsBefore);
    auto delivered = p->deliveries();
    delivered.erase (delivered.begin(), delivered.begin() + (std::ptrdiff_t) deliveredBefore);
    ASSERT_EQ (delivered.size(), 3u);

    const auto& givenUp = delivered[0];
    EXPECT_TRUE (givenUp.onRebuildThread);
    EXPECT_TRUE (givenUp.askedToExit);
    EXPECT_EQ (givenUp.numImpulses, 0) << "the load went on after the thread was asked to stop";

    for (const auto* loaded : { &delivered[1], &delivered[2] })
    {
        EXPECT_FALSE (loaded->askedToExit);
        EXPECT_EQ (loaded->numImpulses, 16);
        EXPECT_GT (loaded->impulseLength, 200000);
    }
    EXPECT_FALSE (delivered[1].onRebuildThread);
    EXPECT_TRUE (delivered[2].onRebuildThread);
}

TEST_F (ProcessorTest, RoutingStoredDuringARebuildIsKept)
{
    const auto longBank = writeLongBank();
    ASSERT_FALSE (HasFailure());

    auto p = makeProcessor (2, 2, 48000.0, 512, "L R", longBank);
    auto& data = p->getPluginData();

    // The editor picks the long preset; while that rebuild loads it, the user
    // moves the left ear to output 1. (Should the change come before the
    // rebuild has read the routing, that rebuild builds it: the outcome must
    // be the same either way; the pause makes the later change the usual one.)
    data.setCurrentPresetNumber (1);
    p->requestEngineRebuild();
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return p->isEngineBusy(); }));
    juce::Thread::sleep (20);

    auto users = data.getChannelConfiguration();
    users.pluginToHost.clear();
    users.pluginToHost.set (0, 1, true);
    users.pluginToHost.set (1, 0, true);
    data.setChannelConfiguration (users);
    p->requestEngineRebuild();

    // The long preset's rebuild, then the one for the user's routing (the
    // count goes up as a rebuild starts, before the container shows it busy).
    ASSERT_TRUE (TestSupport::waitUntil ([&] {
        return p->getStatusText().getIntValue() >= 3 && p->getPlayStatus().state != HostPlayStatus::State::rebuilding;
    }));
    EXPECT_EQ (p->getStatusText().getIntValue(), 3);
    EXPECT_FALSE (p->getStatusText().contains ("E:")) << p->getStatusText();
    EXPECT_TRUE (data.getChannelConfiguration() == users);

    // And the engine follows it: the left ear's impulse now reaches output 1,
    // the right ear's output 0.
    const auto impulses = p->getFormatHandler().copyCurrentImpulses();
    ASSERT_NE (impulses, nullptr);
    ASSERT_EQ (impulses->getNumChannels(), 16);
    EXPECT_TRUE (soundsLike (*p, *impulses, users));
}

TEST_F (ProcessorTest, AChoiceMadeWhileTheHostPreparesOrRestoresIsBuilt)
{
    // The user picks a preset, a bank or a routing while the host prepares
    // or restores the state. That synchronous rebuild has read the plug-in
    // data before the choice (it is held until the choice is made), and the
    // container takes no requests while it runs: the choice must still be
    // built after it. Each preset has impulses of its own length.
    const auto noiseSet = [] (const juce::String& name, int length, unsigned seed) {
        TestBanks::Set set{ name, 48000.0, {} };
        for (int k = 0; k < 16; ++k)
            set.impulses.push_back (noise (1, length, seed + (unsigned) k)[0]);
        return set;
    };
    const auto twoPresets = folder.getChildFile ("two.vintrafelsorQMPresetBank");
    const auto otherBank = folder.getChildFile ("other.vintrafelsorQMPresetBank");
    ASSERT_EQ (TestBanks::write (twoPresets, { noiseSet ("first", 300, 100), noiseSet ("second", 400, 200) }), "");
    ASSERT_EQ (TestBanks::write (otherBank, { noiseSet ("other", 500, 300) }), "");

    const std::function<void (PMPluginData&)> pickPreset = [] (PMPluginData& d) { d.setCurrentPresetNumber (1); };
    const std::function<void (PMPluginData&)> pickBank = [&] (PMPluginData& d) {
        d.setPresetBankFile (otherBank);
        d.setCurrentPresetNumber (0);
    };
    const std::function<void (PMPluginData&)> swapEars = [] (PMPluginData& d) {
        auto config = d.getChannelConfiguration();
        config.pluginToHost.clear();
        config.pluginToHost.set (0, 1, true);
        config.pluginToHost.set (1, 0, true);
        d.setChannelConfiguration (config);
    };

    const struct
    {
        const char* name;
        bool restore;
        const std::function<void (PMPluginData&)>& choose;
        int impulseLength;
    } cases[] = {
        { "preset, while preparing", false, pickPreset, 400 },
        { "preset, while restoring", true, pickPreset, 400 },
        { "bank, while preparing", false, pickBank, 500 },
        { "bank, while restoring", true, pickBank, 500 },
        { "routing, while preparing", false, swapEars, 300 },
        { "routing, while restoring", true, swapEars, 300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> chosen{ false };
        RebuildHold hold (
            GatedProcessor::Point::afterFilling, [] { return ! GatedProcessor::onRebuildThread(); },
            [&] { return chosen.load(); });
        auto p = makeProcessor<GatedProcessor> (2, 2, 48000.0, 512, "L R", twoPresets);
        juce::MemoryBlock state;
        p->getStateInformation (state);
        p->gate = [&] (GatedProcessor::Point at) { hold (at); };
        const int endedBefore = p->ended;

        std::thread host ([&] {
            if (c.restore)
                p->setStateInformation (state.getData(), (int) state.getSize());
            else
                p->prepareToPlay (48000.0, 512);
        });
        const bool held = TestSupport::waitUntil ([&] { return hold.holding.load(); });
        c.choose (p->getPluginData());
        p->requestEngineRebuild();
        chosen = true;
        host.join();
        ASSERT_TRUE (held);

        // The host's call has returned with the engine of the data before the
        // choice; a host that asks now learns that another is on its way.
        EXPECT_EQ ((int) p->getPlayStatus().state, (int) HostPlayStatus::State::rebuilding);

        // The host's rebuild, then the one for the choice.
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return p->ended >= endedBefore + 2; }));
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return p->getPlayStatus().state != HostPlayStatus::State::rebuilding; }));
        EXPECT_EQ ((int) p->getPlayStatus().state, (int) HostPlayStatus::State::playing);
        EXPECT_FALSE (p->getStatusText().contains ("E:")) << p->getStatusText();
        const auto impulses = p->getFormatHandler().copyCurrentImpulses();
        ASSERT_NE (impulses, nullptr);
        EXPECT_EQ (impulses->getNumSamples(), c.impulseLength);
        EXPECT_TRUE (soundsLike (*p, *impulses, p->getPluginData().getChannelConfiguration()));
    }
}

TEST_F (ProcessorTest, ConcurrentEditorHostAndAudioThreads)
{
    // The audio thread processes small blocks while an editor thread changes
    // preset and routing and asks for rebuilds, and the host thread saves and
    // restores the state: nothing may crash, block or blow up the output.
    const auto second = folder.getChildFile ("two.vintrafelsorQMPresetBank");
    ASSERT_EQ (TestBanks::write (second, { TestBanks::unitSet (48000.0), TestBanks::unitSet (48000.0, "b") }), "");
    auto p = makeProcessor (6, 2, 48000.0, 64, "L R C Lfe Ls Rs", second);

    std::atomic<bool> running{ true };
    std::atomic<float> loudest{ 0.0f };
    std::atomic<int> blocks{ 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (6, 64);
        juce::MidiBuffer midi;
        const auto in = noise (6, 64, 4);
        while (running)
        {
            for (int c = 0; c < 6; ++c)
                buffer.copyFrom (c, 0, in[(size_t) c].data(), 64);
            p->processBlock (buffer, midi);
            loudest = std::max (loudest.load(), buffer.getMagnitude (0, 64));
            ++blocks;
        }
    });

    std::thread editor ([&] {
        for (int k = 0; k < 40; ++k)
        {
            auto& data = p->getPluginData();
            data.setCurrentPresetNumber (k % 2);
            auto config = data.getChannelConfiguration();
            config.bypass.clear();
            if (k % 3 == 0)
                config.bypass.set (k % 6, k % 2, true);
            data.setChannelConfiguration (config);
            p->requestEngineRebuild();
            p->isEngineBusy();
            juce::Thread::sleep (15);
        }
    });

    for (int k = 0; k < 6; ++k)
    {
        juce::MemoryBlock state;
        p->getStateInformation (state);
        p->setStateInformation (state.getData(), (int) state.getSize());
        p->getStatusText();
        juce::Thread::sleep (40);
    }

    editor.join();
    // The audio thread keeps going while the last rebuilds finish.
    EXPECT_TRUE (TestSupport::waitUntil (
        [&] { return blocks.load() > 100 && p->getPlayStatus().state != HostPlayStatus::State::rebuilding; }));
    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    // Six inputs of at most 0.5 through unit impulses, plus one dry path.
    EXPECT_LE (loudest.load(), 3.5f);
    EXPECT_FALSE (p->getStatusText().contains ("E:")) << p->getStatusText();
}

TEST_F (ProcessorTest, RebuildsReadTheHostConfigurationUnderTheCallbackLock)
{
    // A host layer changes channel counts, rate, block size and arrangement
    // text under the callback lock while the rebuild thread builds engines
    // from them (the race shows under ThreadSanitizer); afterwards the
    // processor builds from the last configuration.
    auto p = makeProcessor (2, 2, 48000.0, 256, "L R", bank);
    const int rebuildsBefore = p->getStatusText().getIntValue();
    std::atomic<bool> running{ true };

    std::thread layer ([&] {
        const struct
        {
            int ins, outs;
            const char* text;
        } configs[] = {
            { 6, 2, "L R C Lfe Ls Rs" }, { 2, 2, "L R" }, { 4, 4, "L R Ls Rs" }, { 1, 2, "M" }
        };

        for (int k = 0; running; ++k)
        {
            auto& c = configs[k % 4];
            const juce::ScopedLock sl (p->getCallbackLock());
            p->setPlayConfigDetails (c.ins, c.outs, k % 2 == 0 ? 48000.0 : 44100.0, 64 << (k % 3));
            p->setHostSpeakerArrangement (c.text, {});
        }
    });

    const bool rebuilt = TestSupport::waitUntil ([&] {
        if (! p->isEngineBusy())
            p->requestEngineRebuild();
        return p->getStatusText().getIntValue() >= rebuildsBefore + 3;
    });

    running = false;
    layer.join();
    EXPECT_TRUE (rebuilt) << p->getStatusText();

    {
        // The last rebuild asked for above may still be reading.
        const juce::ScopedLock sl (p->getCallbackLock());
        p->setPlayConfigDetails (2, 2, 48000.0, 256);
        p->setHostSpeakerArrangement ("L R", {});
    }
    p->prepareToPlay (48000.0, 256);
    const auto status = p->getStatusText();
    EXPECT_TRUE (status.contains ("48000Hzb256")) << status;
    EXPECT_FALSE (status.contains ("E:")) << status;
}

TEST_F (ProcessorTest, ToneKeepsItsLevelAtEveryHostRate)
{
    // A room-like preset at 48 kHz; a 500 Hz tone into the left loudspeaker.
    // At every host rate each ear must get the tone at the level the bank's
    // own impulse gives it at the bank's own rate (its response at 500 Hz,
    // computed here in double precision).
    const double setRate = 48000.0, tone = 500.0, amplitude = 0.25;
    const auto impulse = [&] (double decay, double f1, double f2) {
        std::vector<float> v ((size_t) (0.03 * setRate));
        for (size_t i = 0; i < v.size(); ++i)
        {
            const double t = (double) i / setRate - 0.001;
            v[i] = t < 0.0 ? 0.0f : (float) (std::exp (-t / decay) * (0.6 * std::sin (2.0 * M_PI * f1 * t) + 0.3 * std::sin (2.0 * M_PI * f2 * t + 1.0)));
        }
        return v;
    };
    const std::vector<std::vector<float>> ears = { impulse (0.003, 350.0, 2400.0), impulse (0.002, 900.0, 5100.0) };
    const auto roomBank = folder.getChildFile ("room.vintrafelsorQMPresetBank");
    ASSERT_EQ (TestBanks::write (roomBank, { { "room", setRate, { ears[0], ears[1], ears[1], ears[0] } } }), "");

    const auto responseAt = [] (const std::vector<float>& h, double cyclesPerSample) {
        std::complex<double> sum;
        for (size_t i = 0; i < h.size(); ++i)
            sum += (double) h[i] * std::polar (1.0, -2.0 * M_PI * cyclesPerSample * (double) i);
        return std::abs (sum);
    };

    for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = makeProcessor (2, 2, rate, 512, "L R", roomBank);
        ASSERT_TRUE (p->getFormatHandler().getStatusText().startsWith ("48000Hz")) << p->getFormatHandler().getStatusText();

        const int length = (int) (0.2 * rate);
        std::vector<std::vector<float>> in (2, std::vector<float> ((size_t) length, 0.0f));
        for (int i = 0; i < length; ++i)
            in[0][(size_t) i] = (float) (amplitude * std::sin (2.0 * M_PI * tone * i / rate));
        const auto out = run (*p, in, 2, { 512 });

        for (int ear = 0; ear < 2; ++ear)
        {
            // Least-squares fit of a 500 Hz sine and cosine to the output
            // once the impulse has passed.
            double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
            for (int i = (int) (0.05 * rate); i < length; ++i)
            {
                const double s = std::sin (2.0 * M_PI * tone * i / rate), c = std::cos (2.0 * M_PI * tone * i / rate);
                const double y = out[(size_t) ear][(size_t) i];
                ss += s * s;
                sc += s * c;
                cc += c * c;
                ys += y * s;
                yc += y * c;
            }
            const double det = ss * cc - sc * sc;
            const double measured = std::hypot ((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
            const double expected = amplitude * responseAt (ears[(size_t) ear], tone / setRate);
            EXPECT_NEAR (20.0 * std::log10 (measured / expected), 0.0, 0.05) << "ear " << ear;
        }
    }
}
