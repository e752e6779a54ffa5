// The VST host layer driven directly (in this process, with a stand-in
// processor) and through the test host loading the stand-in module.
#include "StandInProcessor.h"
#include "VstPluginWrapper.h"
#include "VstStatusAnswer.h"
#include "VstTestHost.h"
#include "WaitSupport.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{
// Answers only the host-version query, with 2400; every other host request gets 0.
intptr_t testHostCallback (Vst2::Effect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == Vst2::HostOp::version ? 2400 : 0;
}

// Layer downcasts getProcessor() to StandInProcessor by reference, so this factory must build that
// type, or the dynamic_cast throws std::bad_cast.
juce::AudioProcessor* makeStandIn() { return new StandInProcessor(); }

// One layer instance with its stand-in; closes through the dispatcher like a host.
struct Layer
{
    // Nothing here deletes the wrapper; the close dispatched by the destructor is the only end of
    // the instance, as a host would end it.
    Layer() : wrapper (new VstPluginWrapper (testHostCallback, makeStandIn)),
              fx (wrapper->getEffect()),
              proc (dynamic_cast<StandInProcessor&> (wrapper->getProcessor())) {}
    ~Layer() { fx->dispatcher (fx, Vst2::Op::close, 0, 0, nullptr, 0.0f); }

    intptr_t dispatch (int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return fx->dispatcher (fx, op, index, value, ptr, opt);
    }

    // The result is what the tests read as the layer's yes or no to the request; both types
    // default to userDefined, which gives an empty arrangement text.
    bool arrange (int ins, int outs, int32_t inType = Vst2::Arrangement::userDefined,
                  int32_t outType = Vst2::Arrangement::userDefined)
    {
        return VstTestHost::setSpeakerArrangement (*fx, inType, ins, outType, outs);
    }

    // One block of 64 samples through processReplacing, in place, each of the
    // 8 channels holding 0.5 before it; returns sample 10 of `channel` after it.
    float sampleAfterOneBlock (int channel)
    {
        // Inputs and outputs are the same 8 pointers, so a processing layer leaves channel c at
        // 0.5 + (c + 1) * 1000, and a layer that writes silence leaves 0.
        std::vector<std::vector<float>> buffers (8, std::vector<float> (64, 0.5f));
        std::vector<float*> chans;
        for (auto& v : buffers)
            chans.push_back (v.data());
        fx->processReplacing (fx, chans.data(), chans.data(), 64);
        return buffers[(size_t) channel][10];
    }

    VstPluginWrapper* wrapper;
    Vst2::Effect* fx;
    StandInProcessor& proc;
};

std::string standInModule() { return VQM_STANDIN_MODULE; }

// Runs fn on JUCE's message thread (the layer's, kept by a live Layer) and waits for it.
void onMessageThread (std::function<void()> fn)
{
    // SharedResourcePointer gives the one VstMessageThread that live Layers also hold; call waits
    // until fn has run there and rethrows what fn throws.
    juce::SharedResourcePointer<VstMessageThread>()->call (fn);
}
}

TEST (VstLayer, CapabilityQueries)
{
    // clang-format off
    const struct { const char* text; int answer; } cases[] = {
        { "receiveVstEvents", -1 }, { "receiveVstMidiEvent", -1 }, { "receiveVstMidiEvents", -1 },
        { "sendVstEvents", -1 }, { "sendVstMidiEvent", -1 }, { "sendVstMidiEvents", -1 },
        { "openCloseAnyThread", -1 }, { "receiveVstTimeInfo", 1 }, { "conformsToWindowRules", 1 },
        { "bypass", 0 }, { "", 0 }, { "ReceiveVstTimeInfo", 0 }, { "receiveVstTimeInfo ", 0 }
    };
    // clang-format on

    Layer layer;
    // Matching is exact: an unknown text, a different case or a trailing space each get 0, while
    // -1 refuses a capability outright and 1 claims it.
    for (auto& c : cases)
        EXPECT_EQ (layer.dispatch (Vst2::Op::canDo, 0, 0, const_cast<char*> (c.text)), c.answer) << c.text;

    // A null text pointer gets 0, the same answer as an unknown text.
    EXPECT_EQ (layer.dispatch (Vst2::Op::canDo, 0, 0, nullptr), 0);
}

TEST (VstLayer, AcceptsExactlyTheFifteenLayouts)
{
    Layer layer;
    int accepted = 0;

    // Tries all 121 pairs of 0 to 10 channels. Accepted are 1..8 inputs to 2 outputs and n to n
    // for 1..8; 2 to 2 is in both sets, so 8 + 8 - 1 = 15.
    for (int ins = 0; ins <= 10; ++ins)
        for (int outs = 0; outs <= 10; ++outs)
        {
            const bool expected = (outs == 2 && ins >= 1 && ins <= 8) || (outs == ins && ins >= 1 && ins <= 8);
            // The output type stays stereo even when outs is not 2, so the counts alone decide
            // which requests are accepted here.
            const bool ok = layer.arrange (ins, outs, Vst2::Arrangement::userDefined, Vst2::Arrangement::stereo);
            ASSERT_EQ (ok, expected) << ins << " in, " << outs << " out";

            // An accepted layout must show in both the effect record the host reads and the
            // processor's bus counts.
            if (ok)
            {
                ++accepted;
                EXPECT_EQ (layer.fx->numInputs, ins);
                EXPECT_EQ (layer.fx->numOutputs, outs);
                EXPECT_EQ (layer.proc.getTotalNumInputChannels(), ins);
                EXPECT_EQ (layer.proc.getTotalNumOutputChannels(), outs);
            }
        }

    EXPECT_EQ (accepted, 15);
}

TEST (VstLayer, ArrangementTexts)
{
    namespace A = Vst2::Arrangement;
    // clang-format off
    const struct { int32_t type; int channels; const char* text; } cases[] = {
        { A::s51, 6, "L R C Lfe Ls Rs" }, { A::music40, 4, "L R Ls Rs" }, { A::mono, 1, "M" },
        { A::cine71, 8, "L R C Lfe Ls Rs Lc Rc" }, { A::music60, 6, "L R Ls Rs Sl Sr " },
        { A::userDefined, 6, "" }, { A::empty, 2, "" },
        { A::stereo, 3, "L R" } // the type's own text, whatever the host's channel count
    };
    // clang-format on

    Layer layer;
    // One layer serves every row, so each accepted request replaces the last text. The expected
    // texts are compared byte for byte, music60's trailing space included, and the output always
    // reads "L R".
    for (auto& c : cases)
    {
        ASSERT_TRUE (layer.arrange (c.channels, 2, c.type, A::stereo)) << c.text;
        EXPECT_EQ (layer.proc.getHostInputSpeakerArrangement(), juce::String (c.text));
        EXPECT_EQ (layer.proc.getHostOutputSpeakerArrangement(), juce::String ("L R"));
    }

    // A refused request empties both texts and keeps the last accepted channel counts.
    ASSERT_TRUE (layer.arrange (6, 2, A::s51, A::stereo));
    // 2 in to 6 out is not among the accepted pairs; refused after the 6-to-2 request, it must
    // empty the texts and keep 6 and 2.
    EXPECT_FALSE (layer.arrange (2, 6, A::stereo, A::s51));
    EXPECT_EQ (layer.proc.getHostInputSpeakerArrangement(), juce::String());
    EXPECT_EQ (layer.proc.getHostOutputSpeakerArrangement(), juce::String());
    EXPECT_EQ (layer.fx->numInputs, 6);
    EXPECT_EQ (layer.fx->numOutputs, 2);

    // The host can read back what it set.
    Vst2::SpeakerArrangement* in = nullptr;
    Vst2::SpeakerArrangement* out = nullptr;
    // The input's pointer goes through value and the output's through ptr; on success the layer
    // sets both, and the host reads back type and count.
    ASSERT_EQ (layer.dispatch (Vst2::Op::getSpeakerArrangement, 0, reinterpret_cast<intptr_t> (&in), &out), 1);
    EXPECT_EQ (in->numChannels, 6);
    EXPECT_EQ (in->type, A::s51);
    EXPECT_EQ (out->numChannels, 2);
}

TEST (VstLayer, PinNames)
{
    Layer layer;
    for (int op : { Vst2::Op::getInputProperties, Vst2::Op::getOutputProperties })
    {
        for (int i = 0; i < 8; ++i)
        {
            Vst2::PinProperties pin;
            // A non-zero fill pattern makes a label left without its terminating zero fail
            // EXPECT_STREQ.
            std::memset (&pin, 0x55, sizeof (pin));
            ASSERT_EQ (layer.dispatch (op, i, 0, &pin), 1);
            // The labels are the 1-based channel numbers that getInputChannelName and
            // getOutputChannelName give.
            EXPECT_STREQ (pin.label, std::to_string (i + 1).c_str());
            EXPECT_STREQ (pin.shortLabel, std::to_string (i + 1).c_str());
        }

        Vst2::PinProperties pin{};
        // Index 8 and -1 lie outside the 8 pins, and a null record cannot be filled; each is
        // answered 0.
        EXPECT_EQ (layer.dispatch (op, 8, 0, &pin), 0);
        EXPECT_EQ (layer.dispatch (op, -1, 0, &pin), 0);
        EXPECT_EQ (layer.dispatch (op, 0, 0, nullptr), 0);
    }
}

TEST (VstLayer, RateAndBlockDefaultsAndReplacement)
{
    // Each row is what the host sends before resuming and what prepareToPlay must then get. A rate
    // or block size not above 0 leaves the default: rate -48000 with block 0 prepares at 44100 and
    // 1024.
    const struct
    {
        bool setRate;
        float rate;
        bool setBlock;
        int block;
        double preparedRate;
        int preparedBlock;
    } cases[] = {
        { false, 0.0f, false, 0, 44100.0, 1024 },
        { true, 0.0f, true, 256, 44100.0, 256 },
        { true, -48000.0f, true, 0, 44100.0, 1024 },
        { true, 96000.0f, true, 4096, 96000.0, 4096 },
        { true, 48000.0f, true, -7, 48000.0, 1024 },
    };

    for (auto& c : cases)
    {
        // A fresh layer each round, so prepares and releases count from 0.
        Layer layer;
        EXPECT_EQ (layer.proc.getSampleRate(), 44100.0);
        EXPECT_EQ (layer.proc.getBlockSize(), 1024);

        if (c.setRate) layer.dispatch (Vst2::Op::setSampleRate, 0, 0, nullptr, c.rate);
        if (c.setBlock) layer.dispatch (Vst2::Op::setBlockSize, 0, c.block);

        // Value 1 resumes, which prepares the processor; value 0 suspends, which releases it.
        layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
        EXPECT_EQ (layer.proc.prepares, 1);
        EXPECT_EQ (layer.proc.preparedRate, c.preparedRate);
        EXPECT_EQ (layer.proc.preparedBlock, c.preparedBlock);
        EXPECT_EQ (layer.proc.getSampleRate(), c.preparedRate);
        layer.dispatch (Vst2::Op::mainsChanged, 0, 0);
        EXPECT_EQ (layer.proc.releases, 1);
    }
}

TEST (VstLayer, RatesThatAreNoRatesAreReplacedOnEveryPath)
{
    // Whatever path hands the processor the host's rate, a rate that is not
    // finite or not above 0 arrives as 44100.
    const float rates[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 0.0f, -48000.0f };

    for (float rate : rates)
    {
        SCOPED_TRACE (rate);
        Layer layer;
        // The bad rate comes first, then each path that hands the processor a rate is tried: an
        // arrangement while suspended, a resume, and an arrangement while resumed.
        layer.dispatch (Vst2::Op::setSampleRate, 0, 0, nullptr, rate);

        ASSERT_TRUE (layer.arrange (6, 2, Vst2::Arrangement::s51, Vst2::Arrangement::stereo)); // while suspended
        EXPECT_EQ (layer.proc.getSampleRate(), 44100.0);

        layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
        EXPECT_EQ (layer.proc.preparedRate, 44100.0);
        EXPECT_EQ (layer.proc.getSampleRate(), 44100.0);

        ASSERT_TRUE (layer.arrange (2, 2, Vst2::Arrangement::stereo, Vst2::Arrangement::stereo)); // while resumed
        EXPECT_EQ (layer.proc.preparedRate, 44100.0);
        EXPECT_EQ (layer.proc.getSampleRate(), 44100.0);
        // Two prepares: the resume and the re-arrangement made while resumed. The arrangement made
        // while suspended prepared nothing, or the count would be 3.
        EXPECT_EQ (layer.proc.prepares, 2);
    }
}

TEST (VstLayer, FailuresInsideHostCallsStayInThePlugIn)
{
    using Throw = StandInProcessor::Throw;
    // processesAfterwards: a failed resume leaves processing off, while a failed state save or
    // restore leaves the resumed plug-in processing. problem is the text getHostLayerProblem must
    // then hold.
    const struct
    {
        const char* what;
        Throw throwFrom;
        bool outOfMemory;
        int32_t opcode;
        intptr_t value;
        bool processesAfterwards;
        const char* problem;
    } cases[] = {
        { "prepare runs out of memory", Throw::inPrepare, true, Vst2::Op::mainsChanged, 1, false, "Resume failed: out of memory; processing is off" },
        { "prepare throws", Throw::inPrepare, false, Vst2::Op::mainsChanged, 1, false, "Resume failed: error (stand-in failure); processing is off" },
        { "restore throws", Throw::inSetState, false, Vst2::Op::setChunk, 3, true, "State restore failed: error (stand-in failure)" },
        { "save throws", Throw::inGetState, false, Vst2::Op::getChunk, 0, true, "State save failed: error (stand-in failure)" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Layer layer;
        ASSERT_TRUE (layer.arrange (8, 8));
        layer.dispatch (Vst2::Op::setBlockSize, 0, 256);
        layer.dispatch (Vst2::Op::mainsChanged, 0, 1);

        layer.proc.throwFrom = c.throwFrom;
        layer.proc.throwsOutOfMemory = c.outOfMemory;
        // setChunk gets a 3-byte chunk; for getChunk, ptr is where the layer would write the
        // chunk's address.
        void* data = (void*) "abc";
        void* out = nullptr;
        // Each of the four failing calls answers the host 0.
        EXPECT_EQ (layer.dispatch (c.opcode, 0, c.value, c.opcode == Vst2::Op::getChunk ? (void*) &out : data), 0);
        EXPECT_EQ (layer.proc.getHostLayerProblem(), juce::String (c.problem));

        const int blocksBefore = layer.proc.blocks;
        // Channel 0 of a processing plug-in reads 0.5 + 1 * 1000; with processing off the layer
        // writes 0.
        EXPECT_EQ (layer.sampleAfterOneBlock (0), c.processesAfterwards ? 0.5f + StandInProcessor::mark : 0.0f);
        EXPECT_EQ (layer.proc.blocks > blocksBefore, c.processesAfterwards);

        // A host that sets things right gets a processing plug-in again.
        layer.proc.throwFrom = Throw::nowhere;
        // A fresh resume with the throw switched off clears the problem. On the 8-by-8 layout,
        // channel 7 then reads 0.5 + 8 * 1000.
        layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
        EXPECT_EQ (layer.proc.getHostLayerProblem(), juce::String());
        EXPECT_FLOAT_EQ (layer.sampleAfterOneBlock (7), 0.5f + 8.0f * StandInProcessor::mark);
    }
}

TEST (VstLayer, ArrangementThatIsAppliedSaysSoEvenWhenTheResumeAfterItFails)
{
    using Throw = StandInProcessor::Throw;
    const struct
    {
        const char* what;
        Throw throwFrom;
        bool outOfMemory;
        int ins, outs;
        bool accepted;
        const char* problem;
    } cases[] = {
        { "resume runs out of memory", Throw::inPrepare, true, 2, 2, true, "Resume failed: out of memory; processing is off" },
        { "resume throws", Throw::inPrepare, false, 6, 2, true, "Resume failed: error (stand-in failure); processing is off" },
        { "resume works", Throw::nowhere, false, 1, 2, true, "" },
        { "layout refused", Throw::nowhere, false, 2, 6, false, "" },
        { "layout refused, a resume would fail", Throw::inPrepare, true, 2, 6, false, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Layer layer;
        ASSERT_TRUE (layer.arrange (8, 8));
        layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
        layer.proc.throwFrom = c.throwFrom;
        layer.proc.throwsOutOfMemory = c.outOfMemory;

        // The request arrives while resumed, so it goes through a release and a new prepare;
        // inPrepare makes that prepare throw.
        EXPECT_EQ (layer.arrange (c.ins, c.outs), c.accepted);
        EXPECT_EQ (layer.proc.getHostLayerProblem(), juce::String (c.problem));

        // What the host was told is what the plug-in works with; a refused
        // layout leaves everything, processing included, as it was.
        const int ins = c.accepted ? c.ins : 8, outs = c.accepted ? c.outs : 8;
        EXPECT_EQ (layer.fx->numInputs, ins);
        EXPECT_EQ (layer.fx->numOutputs, outs);
        EXPECT_EQ (layer.proc.getTotalNumInputChannels(), ins);
        EXPECT_EQ (layer.proc.getTotalNumOutputChannels(), outs);
        // releases is 1 only when the layout was applied; a refused request never suspends the
        // processor.
        EXPECT_EQ (layer.proc.releases, c.accepted ? 1 : 0);

        // An empty problem text means the resume worked and the plug-in processes.
        const bool processes = c.problem[0] == 0;
        // The last output channel, outs - 1, gets outs * 1000: with 2 outs, 0.5 + 2000.
        const float marked = 0.5f + (float) outs * StandInProcessor::mark;
        EXPECT_FLOAT_EQ (layer.sampleAfterOneBlock (outs - 1), processes ? marked : 0.0f);

        // Resumed by the host, it processes the counts it announced.
        layer.proc.throwFrom = Throw::nowhere;
        // A host resume with the throw switched off prepares again, so every row ends up
        // processing the counts it announced.
        layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
        EXPECT_EQ (layer.proc.getHostLayerProblem(), juce::String());
        EXPECT_FLOAT_EQ (layer.sampleAfterOneBlock (outs - 1), marked);
    }
}

TEST (VstLayer, ArrangementThatThrowsChangesNothing)
{
    // The request throws while it is being applied: before the processor's
    // counts change (its resources are being released) or after its input
    // count has changed. The host is told 0 and finds everything as it was,
    // processing included; the request can then be made again.
    using Throw = StandInProcessor::Throw;
    namespace A = Vst2::Arrangement;
    const struct
    {
        const char* what;
        Throw throwFrom;
        bool outOfMemory;
        bool resumed;
        const char* problem;
    } cases[] = {
        { "releasing throws", Throw::inRelease, false, true, "Speaker arrangement failed: error (stand-in failure)" },
        { "releasing runs out of memory", Throw::inRelease, true, true, "Speaker arrangement failed: out of memory" },
        { "the input count's change throws", Throw::inChannelChange, false, true,
          "Speaker arrangement failed: error (stand-in failure)" },
        { "the input count's change throws while suspended", Throw::inChannelChange, false, false,
          "Speaker arrangement failed: error (stand-in failure); processing is off" },
        { "the input count's change runs out of memory", Throw::inChannelChange, true, true,
          "Speaker arrangement failed: out of memory" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Layer layer;
        // Starts from 6 in and 2 out (5.1 to stereo), so any part of an 8-by-8 change that stays
        // behind is visible.
        ASSERT_TRUE (layer.arrange (6, 2, A::s51, A::stereo));
        if (c.resumed)
            layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
        // Counted after the optional resume, so the check below sees only the prepares the failed
        // request causes.
        const int prepares = layer.proc.prepares;

        layer.proc.throwFrom = c.throwFrom;
        layer.proc.throwsOutOfMemory = c.outOfMemory;
        // inRelease throws while the resumed plug-in releases. inChannelChange throws once from
        // numChannelsChanged after the input count has moved, and the checks below require the 6
        // in to be back.
        EXPECT_FALSE (layer.arrange (8, 8, A::cine71, A::cine71));
        EXPECT_EQ (layer.proc.getHostLayerProblem(), juce::String (c.problem));

        EXPECT_EQ (layer.fx->numInputs, 6);
        EXPECT_EQ (layer.fx->numOutputs, 2);
        EXPECT_EQ (layer.proc.getTotalNumInputChannels(), 6);
        EXPECT_EQ (layer.proc.getTotalNumOutputChannels(), 2);
        EXPECT_EQ (layer.proc.getHostInputSpeakerArrangement(), juce::String ("L R C Lfe Ls Rs"));
        EXPECT_EQ (layer.proc.getHostOutputSpeakerArrangement(), juce::String ("L R"));
        Vst2::SpeakerArrangement* in = nullptr;
        Vst2::SpeakerArrangement* out = nullptr;
        ASSERT_EQ (layer.dispatch (Vst2::Op::getSpeakerArrangement, 0, reinterpret_cast<intptr_t> (&in), &out), 1);
        EXPECT_EQ (in->type, A::s51);
        EXPECT_EQ (in->numChannels, 6);
        EXPECT_EQ (out->type, A::stereo);

        // Processing as before: a resumed plug-in was prepared again for its old counts.
        EXPECT_EQ (layer.proc.prepares, c.resumed ? prepares + 1 : prepares);
        // Channel 1 reads 0.5 + 2 * 1000 when processing; the suspended row writes 0.
        EXPECT_FLOAT_EQ (layer.sampleAfterOneBlock (1), c.resumed ? 0.5f + 2.0f * StandInProcessor::mark : 0.0f);

        layer.proc.throwFrom = Throw::nowhere;
        // inChannelChange cleared itself after its one throw, and inRelease was switched off
        // above, so the same request now succeeds.
        EXPECT_TRUE (layer.arrange (8, 8, A::cine71, A::cine71));
        EXPECT_EQ (layer.proc.getTotalNumInputChannels(), 8);
        EXPECT_EQ (layer.proc.getHostInputSpeakerArrangement(), juce::String ("L R C Lfe Ls Rs Lc Rc"));
    }
}

namespace
{
// A status record in a buffer of guard bytes; the host's size field set.
struct GuardedRecord
{
    // The leading int32 is the size the host claims. Every other byte starts as a guard, so any
    // write the layer makes can be located.
    explicit GuardedRecord (int32_t size)
    {
        std::memset (bytes, guard, sizeof (bytes));
        std::memcpy (bytes, &size, sizeof (size));
    }
    // The bytes are aligned like a Record, so this cast gives a pointer that can be used.
    VstStatusQuery::Record* record() { return reinterpret_cast<VstStatusQuery::Record*> (bytes); }
    // The first byte from `from` on that is not a guard any more (sizeof bytes: none).
    size_t firstWrittenFrom (size_t from) const
    {
        for (size_t i = from; i < sizeof (bytes); ++i)
            if (bytes[i] != guard)
                return i;
        return sizeof (bytes);
    }

    static constexpr unsigned char guard = 0xa5;
    // 64 spare bytes past a full record catch writes beyond sizeof (Record) when the host claims a
    // larger record.
    alignas (VstStatusQuery::Record) unsigned char bytes[sizeof (VstStatusQuery::Record) + 64];
};

// The defaults aim the query at the layer's own index and value; rows override them to ask a
// foreign query.
intptr_t askStatus (Layer& layer, void* record, int32_t index = VstStatusQuery::index,
                    intptr_t value = VstStatusQuery::value)
{
    return layer.dispatch (Vst2::Op::vendorSpecific, index, value, record);
}
} // namespace

TEST (VstLayer, StatusQueryIsAnsweredOnlyWhenItIsOursAndItsRecordHasRoom)
{
    Layer layer;
    layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
    // A failed state whose message is long enough to be cut by the smaller records below.
    layer.proc.setPlayStatus (HostPlayStatus::State::failed, "Error -21: out of memory");
    // The size must reach past message's offset: a size of exactly the offset leaves no room even
    // for the zero, and is refused.
    constexpr auto messageOffset = offsetof (VstStatusQuery::Record, message);
    constexpr auto full = (int32_t) sizeof (VstStatusQuery::Record);

    const struct
    {
        const char* what;
        int32_t index;
        intptr_t value;
        int32_t size;
        bool answered;
        size_t written; // bytes of the record the answer may write
    } cases[] = {
        { "another index", VstStatusQuery::index + 1, VstStatusQuery::value, full, false, 0 },
        { "another value", VstStatusQuery::index, VstStatusQuery::value + 1, full, false, 0 },
        { "no room for a message", VstStatusQuery::index, VstStatusQuery::value, (int32_t) messageOffset, false, 0 },
        { "a negative size", VstStatusQuery::index, VstStatusQuery::value, -1, false, 0 },
        { "room for the zero only", VstStatusQuery::index, VstStatusQuery::value, (int32_t) messageOffset + 1, true,
          messageOffset + 1 },
        { "room for 9 bytes of text", VstStatusQuery::index, VstStatusQuery::value, (int32_t) messageOffset + 10, true,
          messageOffset + 10 },
        { "the whole record", VstStatusQuery::index, VstStatusQuery::value, full, true, (size_t) full },
        { "a larger record than ours", VstStatusQuery::index, VstStatusQuery::value, full + 64, true, (size_t) full },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GuardedRecord r (c.size);
        EXPECT_EQ (askStatus (layer, r.record(), c.index, c.value), c.answered ? 1 : 0);
        // For an answered row, nothing from written on may change. For a refused row, nothing
        // after the size field may change, so the first changed byte must be at or past the
        // buffer's end.
        EXPECT_GE (r.firstWrittenFrom (c.answered ? c.written : sizeof (int32_t)), c.answered ? c.written : sizeof (r.bytes));

        if (c.answered)
        {
            EXPECT_EQ (r.record()->state, VstStatusQuery::failed);
            const std::string text (r.record()->message);
            // The text and its zero must fit the room given: a size of offset + 10 holds at most 9
            // bytes of text.
            EXPECT_LT (text.size(), c.written - messageOffset);
            // Whatever fits is a prefix of the processor's message.
            EXPECT_EQ (text, std::string ("Error -21: out of memory").substr (0, text.size()));
        }
    }

    // A null record pointer is refused with 0.
    EXPECT_EQ (askStatus (layer, nullptr), 0);

    // The test host's side of the agreement reads the same answer.
    std::string error;
    // Loaded fresh and never resumed, the module answers with the layer's own message, not the
    // processor's status.
    auto host = VstTestHost::load (standInModule(), error);
    ASSERT_NE (host, nullptr) << error;
    int32_t state = 0;
    std::string message;
    ASSERT_TRUE (host->queryStatus (state, message));
    EXPECT_EQ (state, VstStatusQuery::failed);
    EXPECT_EQ (message, "Processing is off: the plug-in is not resumed");
}

TEST (VstLayer, StatusQuerySaysWhatPlays)
{
    // What the processor says, unless the host layer knows better: processing
    // is off, or the state the host sent last could not be restored.
    using Throw = StandInProcessor::Throw;
    using State = HostPlayStatus::State;
    // setUp brings a fresh layer into one situation; state and message are what the query must
    // then return.
    const struct
    {
        const char* what;
        std::function<void (Layer&)> setUp;
        int32_t state;
        const char* message;
    } cases[] = {
        { "never resumed", [] (Layer&) {}, VstStatusQuery::failed, "Processing is off: the plug-in is not resumed" },
        { "playing", [] (Layer& l) { l.dispatch (Vst2::Op::mainsChanged, 0, 1); }, VstStatusQuery::playing, "" },
        { "rebuilding",
          [] (Layer& l) {
              l.dispatch (Vst2::Op::mainsChanged, 0, 1);
              // A rebuilding status reaches the host without its message: the row expects an empty
              // text.
              l.proc.setPlayStatus (State::rebuilding, "ignored");
          },
          VstStatusQuery::rebuilding, "" },
        { "the processor's failure",
          [] (Layer& l) {
              l.dispatch (Vst2::Op::mainsChanged, 0, 1);
              l.proc.setPlayStatus (State::failed, "Preset bank not found: /b.vintrafelsorQMPresetBank");
          },
          VstStatusQuery::failed, "Preset bank not found: /b.vintrafelsorQMPresetBank" },
        { "suspended by the host",
          [] (Layer& l) {
              l.dispatch (Vst2::Op::mainsChanged, 0, 1);
              // A suspend after a resume makes the query answer as if the plug-in had never been
              // resumed.
              l.dispatch (Vst2::Op::mainsChanged, 0, 0);
          },
          VstStatusQuery::failed, "Processing is off: the plug-in is not resumed" },
        { "a resume that ran out of memory",
          [] (Layer& l) {
              l.proc.throwFrom = Throw::inPrepare;
              l.proc.throwsOutOfMemory = true;
              l.dispatch (Vst2::Op::mainsChanged, 0, 1);
          },
          VstStatusQuery::failed, "Resume failed: out of memory; processing is off" },
        { "processing that threw",
          [] (Layer& l) {
              l.dispatch (Vst2::Op::mainsChanged, 0, 1);
              l.proc.throwFrom = Throw::inProcess;
              // The throw happens on the processing path; the query is the next host call, and the
              // row expects it to report the failure.
              l.sampleAfterOneBlock (0);
          },
          VstStatusQuery::failed, "Processing failed; processing is off" },
        { "a restore that threw, resumed after it",
          [] (Layer& l) {
              // A restore that failed while suspended is still reported after a later, successful
              // resume.
              l.proc.throwFrom = Throw::inSetState;
              l.dispatch (Vst2::Op::setChunk, 0, 3, (void*) "abc");
              l.proc.throwFrom = Throw::nowhere;
              l.dispatch (Vst2::Op::mainsChanged, 0, 1);
          },
          VstStatusQuery::failed, "State restore failed: error (stand-in failure)" },
        { "a restore that threw, then one that worked",
          [] (Layer& l) {
              l.dispatch (Vst2::Op::mainsChanged, 0, 1);
              l.proc.throwFrom = Throw::inSetState;
              l.dispatch (Vst2::Op::setChunk, 0, 3, (void*) "abc");
              l.proc.throwFrom = Throw::nowhere;
              // A second, successful restore clears the earlier failure, so the status is the
              // processor's own: playing.
              l.dispatch (Vst2::Op::setChunk, 0, 3, (void*) "abc");
          },
          VstStatusQuery::playing, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Layer layer;
        c.setUp (layer);
        // Switched off so that nothing after setUp throws.
        layer.proc.throwFrom = Throw::nowhere;

        GuardedRecord r ((int32_t) sizeof (VstStatusQuery::Record));
        ASSERT_EQ (askStatus (layer, r.record()), 1);
        EXPECT_EQ (r.record()->state, c.state);
        EXPECT_STREQ (r.record()->message, c.message);
    }
}

TEST (VstLayer, StatusMessageIsCutBetweenCharactersAsValidUtf8)
{
    // Builds a juce::String from UTF-8 bytes, so the multi-byte rows are exact.
    const auto u = [] (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); };
    // 2000 two-byte characters, 4000 bytes, longer than any room used below.
    const auto umlauts = juce::String::repeatedString (u ("\xc3\xbc"), 2000);
    const auto umlautsUtf8 = [] (int n) {
        std::string t;
        for (int i = 0; i < n; ++i)
            t += "\xc3\xbc";
        return t;
    };
    // room counts the zero, so 6 bytes hold 5 of text. "Error -17" is cut to "Error", and two-byte
    // characters stop at two (4 bytes) because a third would need 6. The four-byte character after
    // "ab" needs room 7. Room 1024 takes 511 characters, 1022 bytes.
    const struct
    {
        const char* what;
        juce::String message;
        size_t room; // bytes for the message, its zero included
        std::string expected;
    } cases[] = {
        { "fits", "Error -17", 1024, "Error -17" },
        { "cut", "Error -17", 6, "Error" },
        { "two-byte characters, one byte short of the third", umlauts, 6, umlautsUtf8 (2) },
        { "four-byte character that does not fit", u ("ab\xf0\x9f\x8e\xa7"), 6, "ab" },
        { "four-byte character that fits", u ("ab\xf0\x9f\x8e\xa7"), 7, "ab\xf0\x9f\x8e\xa7" },
        { "a surrogate", juce::String::charToString ((juce::juce_wchar) 0xd800) + "x", 1024, "\xef\xbf\xbdx" },
        { "a long message", umlauts, 1024, umlautsUtf8 (511) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The size field leaves exactly room bytes from message on.
        GuardedRecord r ((int32_t) (offsetof (VstStatusQuery::Record, message) + c.room));
        // Fills the record directly, without a layer.
        VstStatusAnswer::fill (*r.record(), VstStatusQuery::failed, c.message);
        const std::string text (r.record()->message);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.c_str(), (int) text.size()));
        EXPECT_LT (text.size(), c.room);
        EXPECT_EQ (text, c.expected);
        // Nothing past the room may change, not even by a zero.
        EXPECT_EQ (r.firstWrittenFrom (offsetof (VstStatusQuery::Record, message) + c.room), sizeof (r.bytes));
    }
}

TEST (VstLayer, ProcessingThatThrowsWritesSilenceUntilResumed)
{
    Layer layer;
    ASSERT_TRUE (layer.arrange (2, 2));
    layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
    layer.proc.throwFrom = StandInProcessor::Throw::inProcess;

    std::vector<float> a (64, 0.5f), b (64, 0.5f);
    float* chans[] = { a.data(), b.data() };
    // Inputs and outputs share memory; after the throw in processBlock, both channels come out
    // silent, not half-marked.
    layer.fx->processReplacing (layer.fx, chans, chans, 64);
    EXPECT_EQ (a[0], 0.0f);
    EXPECT_EQ (b[63], 0.0f);

    // Reported by the next host call, which the audio thread could not do.
    EXPECT_EQ (layer.proc.getHostLayerProblem(), juce::String());
    // editIdle serves only as some host call after the throw.
    layer.dispatch (Vst2::Op::editIdle);
    EXPECT_EQ (layer.proc.getHostLayerProblem(), juce::String ("Processing failed; processing is off"));

    layer.proc.throwFrom = StandInProcessor::Throw::nowhere;
    std::fill (a.begin(), a.end(), 0.5f);
    // Clearing the throw is not enough: processing stays off, and blocks stays 0 because the
    // throwing call returned before counting.
    layer.fx->processReplacing (layer.fx, chans, chans, 64);
    EXPECT_EQ (a[0], 0.0f);
    EXPECT_EQ (layer.proc.blocks, 0);

    // Only a resume turns processing back on.
    layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
    std::fill (a.begin(), a.end(), 0.5f);
    layer.fx->processReplacing (layer.fx, chans, chans, 64);
    EXPECT_FLOAT_EQ (a[0], 0.5f + StandInProcessor::mark);
}

TEST (VstLayer, BufferHoldsInputsThenWhatTheHostLeftInTheOutputs)
{
    const struct
    {
        // announced is the block size sent before resuming; a host call with more samples than
        // that is split into several blocks.
        int ins, outs, samples, announced;
    } cases[] = {
        { 3, 2, 64, 64 }, { 1, 2, 64, 64 }, { 2, 2, 100, 32 }, { 8, 8, 17, 1024 }, { 8, 2, 1, 1 }
    };

    for (auto& c : cases)
    {
        Layer layer;
        ASSERT_TRUE (layer.arrange (c.ins, c.outs));
        layer.dispatch (Vst2::Op::setBlockSize, 0, c.announced);
        layer.dispatch (Vst2::Op::mainsChanged, 0, 1);

        std::vector<std::vector<float>> in ((size_t) c.ins), out ((size_t) c.outs);
        std::vector<float*> inPtrs, outPtrs;
        for (int ch = 0; ch < c.ins; ++ch)
        {
            in[(size_t) ch].resize ((size_t) c.samples);
            for (int i = 0; i < c.samples; ++i)
                in[(size_t) ch][(size_t) i] = (float) (ch * 10 + 1) + 0.001f * (float) i;
            inPtrs.push_back (in[(size_t) ch].data());
        }
        for (int ch = 0; ch < c.outs; ++ch)
        {
            // Outputs past the inputs start at -7 - ch, and those values must reach the processor
            // as its input for those channels.
            out[(size_t) ch].assign ((size_t) c.samples, -7.0f - (float) ch); // what the host left there
            outPtrs.push_back (out[(size_t) ch].data());
        }

        layer.fx->processReplacing (layer.fx, inPtrs.data(), outPtrs.data(), c.samples);

        // The buffer has max (ins, outs) channels: the inputs in the first ins, then what the host
        // left in the outputs.
        EXPECT_EQ (layer.proc.seenChannels, std::max (c.ins, c.outs));
        // The block count is the ceiling of samples / announced: 100 samples with 32 announced
        // give 4 blocks, and 17 with 1024 give 1.
        EXPECT_EQ (layer.proc.blocks, (c.samples + c.announced - 1) / c.announced);
        for (int ch = 0; ch < c.outs; ++ch)
            for (int i = 0; i < c.samples; ++i)
            {
                // Channel ch below ins carries input ch, and above it what the host left there;
                // each gets (ch + 1) * 1000 added.
                const float before = ch < c.ins ? in[(size_t) ch][(size_t) i] : -7.0f - (float) ch;
                ASSERT_FLOAT_EQ (out[(size_t) ch][(size_t) i], before + StandInProcessor::mark * (float) (ch + 1))
                    << c.ins << "x" << c.outs << " ch " << ch << " sample " << i;
            }
    }
}

TEST (VstLayer, InPlaceBuffersAndProcessingBeforeResume)
{
    Layer layer;
    ASSERT_TRUE (layer.arrange (2, 2));

    // Before resume the layer only writes silence.
    std::vector<float> a (32, 1.0f), b (32, 2.0f);
    float* chans[] = { a.data(), b.data() };
    // Before any resume, processReplacing leaves blocks at 0 and writes zeros.
    layer.fx->processReplacing (layer.fx, chans, chans, 32);
    EXPECT_EQ (layer.proc.blocks, 0);
    EXPECT_EQ (a[5], 0.0f);
    EXPECT_EQ (b[31], 0.0f);

    // Host inputs and outputs in the same memory, crossed over.
    layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
    std::fill (a.begin(), a.end(), 1.0f);
    std::fill (b.begin(), b.end(), 2.0f);
    float* ins[] = { a.data(), b.data() };
    // The outputs swap the inputs' memory. b ends as input a plus 1000 and a as input b plus 2000,
    // so every input is read before any output is written.
    float* outs[] = { b.data(), a.data() };
    layer.fx->processReplacing (layer.fx, ins, outs, 32);
    EXPECT_FLOAT_EQ (b[0], 1.0f + StandInProcessor::mark);
    EXPECT_FLOAT_EQ (a[0], 2.0f + 2.0f * StandInProcessor::mark);
}

TEST (VstLayer, StateTravelsAsOneChunk)
{
    Layer layer;
    // Holds zeros and 0xff, so a copy that ended at the first zero would not pass.
    const unsigned char blob[] = { 0, 1, 2, 0xff, 'x', 0, 'y' };
    layer.dispatch (Vst2::Op::setChunk, 0, (intptr_t) sizeof (blob), const_cast<unsigned char*> (blob));
    EXPECT_EQ (layer.proc.restores, 1);
    ASSERT_EQ (layer.proc.state.getSize(), sizeof (blob));
    EXPECT_EQ (std::memcmp (layer.proc.state.getData(), blob, sizeof (blob)), 0);

    void* data = nullptr;
    // getChunk writes the chunk's address into data and returns its size.
    const auto size = layer.dispatch (Vst2::Op::getChunk, 0, 0, &data);
    ASSERT_EQ (size, (intptr_t) sizeof (blob));
    EXPECT_EQ (std::memcmp (data, blob, sizeof (blob)), 0);

    // An empty chunk (or a null pointer) is handed over as zero bytes.
    layer.dispatch (Vst2::Op::setChunk, 0, 0, nullptr);
    // A size of 12 with a null pointer is also handed over as zero bytes. Each call still reaches
    // setStateInformation, which makes 3 restores in all.
    layer.dispatch (Vst2::Op::setChunk, 0, 12, nullptr);
    EXPECT_EQ (layer.proc.restores, 3);
    EXPECT_EQ (layer.proc.state.getSize(), 0u);
}

TEST (VstLayer, MessageThreadDispatchesJuceMessages)
{
    Layer layer;
    std::atomic<bool> delivered{ false };
    std::atomic<bool> onMessageThread{ false };
    // Posted to the message thread the Layer keeps running; this thread only polls for the result.
    juce::MessageManager::callAsync ([&] {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        delivered = true;
    });

    // The deadline only ends a hang; a loaded machine may take its time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! delivered && std::chrono::steady_clock::now() < deadline)
        juce::Thread::sleep (1);

    EXPECT_TRUE (delivered.load());
    EXPECT_TRUE (onMessageThread.load());

    // Timers run there too, although the thread sleeps until something is due.
    struct Ticker : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        std::atomic<int> ticks{ 0 };
    } ticker;

    // The timer is started on the message thread, where JUCE timers run.
    juce::MessageManager::callAsync ([&] { ticker.startTimer (5); });
    // Three ticks of a 5 ms timer show the thread wakes for due timers, not only for posted
    // messages.
    EXPECT_TRUE (TestSupport::waitUntil ([&] { return ticker.ticks >= 3; }));

    std::atomic<bool> stopped{ false };
    juce::MessageManager::callAsync ([&] { ticker.stopTimer(); stopped = true; });
    EXPECT_TRUE (TestSupport::waitUntil ([&] { return stopped.load(); }));
}

TEST (VstLayer, EditorWhoseConstructionThrowsIsReportedAndTheLayerGoesOn)
{
    const struct
    {
        bool outOfMemory;
        const char* problem;
    } cases[] = {
        { true, "Editor failed: out of memory" },
        { false, "Editor failed: error (stand-in failure)" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.problem);
        Layer layer;
        ASSERT_TRUE (layer.arrange (2, 2));
        layer.dispatch (Vst2::Op::mainsChanged, 0, 1);
        layer.proc.throwFrom = StandInProcessor::Throw::inEditorConstructor;
        layer.proc.throwsOutOfMemory = c.outOfMemory;

        Vst2::Rect* rect = nullptr;
        // The throw from the editor's constructor makes this call answer 0 and leaves rect null.
        EXPECT_EQ (layer.dispatch (Vst2::Op::editGetRect, 0, 0, &rect), 0);
        EXPECT_EQ (rect, nullptr);
        EXPECT_EQ (layer.proc.getHostLayerProblem(), juce::String (c.problem));
        // With no editor, opening is refused with 0, while closing still answers 1.
        EXPECT_EQ (layer.dispatch (Vst2::Op::editOpen, 0, 0, reinterpret_cast<void*> (uintptr_t{ 0x200001 })), 0);
        EXPECT_EQ (layer.dispatch (Vst2::Op::editClose), 1);

        // Processing goes on, and the window is there once it can be made.
        std::vector<float> a (32, 0.5f), b (32, 0.5f);
        float* chans[] = { a.data(), b.data() };
        layer.fx->processReplacing (layer.fx, chans, chans, 32);
        // Channel 1 reads 0.5 + 2 * 1000: a failed editor leaves processing on.
        EXPECT_FLOAT_EQ (b[0], 0.5f + 2.0f * StandInProcessor::mark);

        layer.proc.throwFrom = StandInProcessor::Throw::nowhere;
        ASSERT_EQ (layer.dispatch (Vst2::Op::editGetRect, 0, 0, &rect), 1);
        // The 320 by 200 that StandInEditor sets.
        EXPECT_EQ (rect->right, 320);
        EXPECT_EQ (rect->bottom, 200);
    }
}

TEST (VstLayer, MessageThreadGoesOnAfterCallbacksThatThrow)
{
    struct Thrower : juce::Timer, juce::ChangeListener
    {
        void fail()
        {
            threw = true;
            throw std::runtime_error ("callback failure");
        }
        void timerCallback() override
        {
            // Stops before throwing, so the timer fires only once per case.
            stopTimer();
            fail();
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { fail(); }

        std::atomic<bool> threw{ false };
    };

    Layer layer;
    juce::ChangeBroadcaster broadcaster;
    Thrower thrower;
    // Listeners are added and removed on the message thread, where ChangeBroadcaster delivers to
    // them.
    onMessageThread ([&] { broadcaster.addChangeListener (&thrower); });

    const struct
    {
        const char* what;
        std::function<void()> start;
    } cases[] = {
        { "posted message", [&] { juce::MessageManager::callAsync ([&] { thrower.fail(); }); } },
        { "timer", [&] { juce::MessageManager::callAsync ([&] { thrower.startTimer (1); }); } },
        { "change listener", [&] { broadcaster.sendChangeMessage(); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reset so each case waits for its own throw.
        thrower.threw = false;
        c.start();
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return thrower.threw.load(); }));

        auto delivered = std::make_shared<std::atomic<bool>> (false);
        // A message posted after the throw shows the thread still delivers. The shared_ptr keeps
        // the flag alive even if the wait gives up first.
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        EXPECT_TRUE (TestSupport::waitUntil ([&] { return delivered->load(); }));
    }

    // Every instance's calls still reach the message thread, a new
    // instance's included.
    Vst2::Rect* rect = nullptr;
    // An existing instance and a new one both still get editor rects after all three throws.
    EXPECT_EQ (layer.dispatch (Vst2::Op::editGetRect, 0, 0, &rect), 1);
    {
        Layer another;
        EXPECT_EQ (another.dispatch (Vst2::Op::editGetRect, 0, 0, &rect), 1);
    }

    onMessageThread ([&] { broadcaster.removeChangeListener (&thrower); });
}

TEST (VstLayer, MessagesQueuedBehindOneThatThrowsAreStillDelivered)
{
    // JUCE's queue announces at most 128 messages on its socket; those beyond
    // are taken along by the dispatch of the others. Here the message thread
    // is held inside one message while 400 more are posted, the 300th of
    // which throws.
    constexpr int count = 400, throwing = 300;
    juce::WaitableEvent release;
    std::atomic<bool> holding{ false };
    std::atomic<int> ran{ 0 };
    Layer layer;

    // Holds the message thread, so the 400 posts below pile up in its queue.
    juce::MessageManager::callAsync ([&] {
        holding = true;
        release.wait();
    });
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return holding.load(); }));

    for (int i = 1; i <= count; ++i)
        juce::MessageManager::callAsync ([&ran, i] {
            ++ran;
            if (i == throwing)
                throw std::runtime_error ("message failure");
        });

    // Releasing the held message lets the queue drain; ran must reach 400, so the messages after
    // the 300th still run.
    release.signal();
    EXPECT_TRUE (TestSupport::waitUntil ([&] { return ran == count; })) << ran << " of " << count << " ran";
}

TEST (VstLayer, MessageThreadCarriesExceptionsBackAndRefusesCallsOnceStopped)
{
    // A thread of its own, not the shared one, so stopping it affects no Layer.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    VstMessageThread thread;
    int runs = 0;

    thread.call ([&] { ++runs; });
    // An exception thrown on the thread is rethrown to the caller, and the next call still runs.
    EXPECT_THROW (thread.call ([] { throw std::bad_alloc(); }), std::bad_alloc);
    thread.call ([&] { ++runs; });
    EXPECT_EQ (runs, 2);

    thread.stop();
    // After stop, call throws std::runtime_error without running the function, so runs stays at 2.
    EXPECT_THROW (thread.call ([&] { ++runs; }), std::runtime_error);
    EXPECT_EQ (runs, 2);
}

//==============================================================================
// Through the test host: the stand-in built as a loadable module.

TEST (VstModule, IdentityOfTheEffectRecord)
{
    std::string error;
    auto host = VstTestHost::load (standInModule(), error);
    ASSERT_NE (host, nullptr) << error;

    auto& fx = host->effect();
    EXPECT_EQ (fx.magic, Vst2::effectMagic);
    EXPECT_EQ (std::memcmp (&fx.uniqueID, "8Q4K", 4), 0); // 'K4Q8', first character in the top byte
    EXPECT_EQ (fx.version, 0x10000);
    EXPECT_EQ (fx.flags, 0x31);
    EXPECT_EQ (fx.numParams, 0);
    EXPECT_EQ (fx.numPrograms, 0);
    EXPECT_EQ (fx.initialDelay, 0);
    EXPECT_EQ (fx.numInputs, 8);
    EXPECT_EQ (fx.numOutputs, 8);
    EXPECT_NE (fx.processReplacing, nullptr);
    EXPECT_EQ (fx.processDoubleReplacing, nullptr);

    EXPECT_EQ (host->getEffectName(), "vintrafelsorQM");
    EXPECT_EQ (host->getProductString(), "vintrafelsorQM");
    EXPECT_EQ (host->getVendorString(), "Vintrafelsor");
    EXPECT_EQ (host->dispatch (Vst2::Op::getVendorVersion), 0x10000);
    EXPECT_EQ (host->dispatch (Vst2::Op::getPlugCategory), 1);
    EXPECT_EQ (host->dispatch (Vst2::Op::getVstVersion), 2400);
    EXPECT_EQ (host->dispatch (Vst2::Op::getTailSize), 0);
    EXPECT_EQ (host->dispatch (Vst2::Op::getNumMidiInputChannels), 0);
    EXPECT_EQ (host->dispatch (Vst2::Op::editOpen), 0);
}

TEST (VstModule, ExportsOnlyTheEntryPoint)
{
    // nm -D lists the module's dynamic symbols, and --defined-only drops the ones it imports.
    const std::string command = "nm -D --defined-only '" + standInModule() + "'";
    FILE* pipe = popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);

    std::vector<std::string> exported;
    char line[4096];
    while (std::fgets (line, sizeof (line), pipe) != nullptr)
    {
        char address[64], kind[8], name[4000];
        // Only kinds T, D and B count; every other kind, weak and read-only symbols included, is
        // ignored.
        if (std::sscanf (line, "%63s %7s %3999s", address, kind, name) == 3 && (kind[0] == 'T' || kind[0] == 'D' || kind[0] == 'B'))
            exported.push_back (name);
    }
    pclose (pipe);

    ASSERT_EQ (exported.size(), 1u);
    EXPECT_EQ (exported[0], "VSTPluginMain");
}

TEST (VstModule, InstancesSideBySideAndReloading)
{
    for (int round = 0; round < 3; ++round)
    {
        std::string error;
        auto first = VstTestHost::load (standInModule(), error);
        // Two instances of one module are separate: rearranging the first leaves the second at 8
        // inputs.
        auto second = VstTestHost::load (standInModule(), error);
        ASSERT_NE (first, nullptr) << error;
        ASSERT_NE (second, nullptr) << error;

        ASSERT_TRUE (first->setSpeakerArrangement (Vst2::Arrangement::s51, 6, Vst2::Arrangement::stereo, 2));
        EXPECT_EQ (first->getNumInputs(), 6);
        EXPECT_EQ (second->getNumInputs(), 8);

        first->setSampleRate (48000.0);
        first->setBlockSize (128);
        first->resume();
        // One buffer holds 6 input and 2 output channels of 128 samples each, so no output
        // overlaps an input.
        std::vector<float> buf (8 * 128, 0.5f);
        float* ins[6];
        float* outs[2];
        for (int c = 0; c < 6; ++c) ins[c] = buf.data() + c * 128;
        outs[0] = buf.data() + 6 * 128;
        outs[1] = buf.data() + 7 * 128;
        first->process (ins, outs, 128);
        // Output 1 carries input 1's 0.5 plus 2 * 1000.
        EXPECT_FLOAT_EQ (outs[1][127], 0.5f + 2.0f * StandInProcessor::mark);

        // Both instances are released each round, so the next round loads the module again.
        second.reset();
        first.reset();
    }
}

TEST (VstModule, LoadFailuresAreReported)
{
    std::string error;
    EXPECT_EQ (VstTestHost::load ("/nonexistent/plugin.so", error), nullptr);
    EXPECT_NE (error.find ("cannot load"), std::string::npos);

    // A processor that cannot be made: the entry point returns no effect,
    // and the host goes on (and can load the module again).
    setenv ("VQM_STANDIN_FAILS_TO_START", "1", 1);
    EXPECT_EQ (VstTestHost::load (standInModule(), error), nullptr);
    EXPECT_NE (error.find ("returned no VST effect"), std::string::npos) << error;
    // Unset before the next load, since the factory reads the variable on every call.
    unsetenv ("VQM_STANDIN_FAILS_TO_START");
    EXPECT_NE (VstTestHost::load (standInModule(), error), nullptr) << error;
}

TEST (VstModule, TestHostDrivesAnotherVendorsPlugin)
{
    // A VST 2.4 plug-in built by others (a reverb, exporting the entry point
    // under its older name) checks our host side of the interface against an
    // independent implementation: record layout, names, processing, chunks.
    const std::string path = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
    // Skipped, not failed, where the module is not installed.
    if (! juce::File (path).existsAsFile())
        GTEST_SKIP() << path << " is not installed (scripts/setup.sh installs it)";

    std::string error;
    auto host = VstTestHost::load (path, error);
    ASSERT_NE (host, nullptr) << error;
    EXPECT_EQ (host->getEffectName(), "Dragonfly Room Reverb");
    EXPECT_EQ (host->effect().numInputs, 2);
    EXPECT_EQ (host->effect().numOutputs, 2);
    EXPECT_EQ (host->dispatch (Vst2::Op::getPlugCategory), Vst2::categoryEffect);
    EXPECT_EQ (host->dispatch (Vst2::Op::getVstVersion), 2400);

    host->setSampleRate (48000.0);
    host->setBlockSize (256);
    host->resume();

    std::vector<float> in (256, 0.0f), outL (256), outR (256);
    // A single impulse in the first block; later blocks feed silence.
    in[0] = 1.0f;
    float* ins[] = { in.data(), in.data() };
    float* outs[] = { outL.data(), outR.data() };
    double energy = 0.0;

    // 40 blocks of 256 samples give the reverb's tail time to show as output energy.
    for (int block = 0; block < 40; ++block)
    {
        host->process (ins, outs, 256);
        in[0] = 0.0f;
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_TRUE (std::isfinite (outL[(size_t) i]) && std::isfinite (outR[(size_t) i]));
            energy += (double) outL[(size_t) i] * outL[(size_t) i] + (double) outR[(size_t) i] * outR[(size_t) i];
        }
    }

    // Energy above 0.01 shows that the impulse produced output; every sample must also be finite.
    EXPECT_GT (energy, 0.01);
    // A non-empty chunk shows the state path works against another implementation.
    EXPECT_FALSE (host->getChunk().empty());
}
