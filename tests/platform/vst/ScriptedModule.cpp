// A VST 2.4 module for the render tool's tests, written on the raw interface
// as any module the tool may be handed: it passes its input's first channel
// to both outputs and answers our status query as its environment scripts it.
//   VQM_SCRIPTED_STATUS="FROM TO STATE MESSAGE": from the FROM-th to before
//     the TO-th processing call it answers STATE (VstStatusQuery's number)
//     with MESSAGE, its bytes as they are; before and after, playing.
//   VQM_SCRIPTED_ARRANGEMENT_WORDS=N: its state chunk is the plug-in's state
//     with a speaker arrangement of N words.
#include "VstInterface.h"
#include "VstStatusQuery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
struct Script
{
    long long from = -1, to = -1;
    int32_t state = VstStatusQuery::playing;
    std::string message, chunk;
    long long calls = 0; // processing calls so far
};

Script readScript()
{
    Script script;

    if (const char* status = std::getenv ("VQM_SCRIPTED_STATUS"))
    {
        int consumed = 0;
        if (std::sscanf (status, "%lld %lld %d %n", &script.from, &script.to, &script.state, &consumed) >= 3)
            script.message = status + consumed;
    }

    if (const char* words = std::getenv ("VQM_SCRIPTED_ARRANGEMENT_WORDS"))
    {
        script.chunk = "<data speakerArrangement=\"";
        for (long n = std::atol (words); n > 0; --n)
            script.chunk += "L ";
        script.chunk += "\"/>";
    }

    return script;
}

Script& script()
{
    static Script s = readScript();
    return s;
}

intptr_t dispatch (Vst2::Effect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    auto& s = script();

    switch (opcode)
    {
        case Vst2::Op::setSpeakerArrangement:
            return 1;
        case Vst2::Op::getChunk:
            if (s.chunk.empty())
                return 0;
            *static_cast<void**> (ptr) = s.chunk.data();
            return (intptr_t) s.chunk.size();
        case Vst2::Op::vendorSpecific:
        {
            if (index != VstStatusQuery::index || value != VstStatusQuery::value || ptr == nullptr)
                return 0;
            auto& record = *static_cast<VstStatusQuery::Record*> (ptr);
            const bool scripted = s.calls >= s.from && s.calls < s.to;
            record.state = scripted ? s.state : VstStatusQuery::playing;
            std::memset (record.message, 0, sizeof (record.message));
            if (scripted)
                std::strncpy (record.message, s.message.c_str(), sizeof (record.message) - 1);
            return 1;
        }
        default:
            return 0;
    }
}

void processReplacing (Vst2::Effect* effect, float** inputs, float** outputs, int32_t numSamples)
{
    ++script().calls;
    for (int c = 0; c < effect->numOutputs; ++c)
        std::memcpy (outputs[c], inputs[0], sizeof (float) * (size_t) numSamples);
}

Vst2::Effect effect = [] {
    Vst2::Effect e{};
    e.magic = Vst2::effectMagic;
    e.dispatcher = dispatch;
    e.numInputs = 8;
    e.numOutputs = 2;
    e.flags = Vst2::Flags::canReplacing | Vst2::Flags::programChunks;
    e.processReplacing = processReplacing;
    return e;
}();
}

extern "C" __attribute__ ((visibility ("default"))) Vst2::Effect* VSTPluginMain (Vst2::HostCallback)
{
    return &effect;
}
