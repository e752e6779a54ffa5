// The binary interface between a VST 2.4 host and a plug-in: the effect record,
// the dispatcher operation codes, the host callback codes and the records the
// two exchange. Written here from the interface's published numeric values and
// layouts (natural alignment, as on every 64-bit Linux host); only what this
// plug-in and our test host use is named.
#pragma once

#include <cstdint>

namespace Vst2
{
struct Effect;

using HostCallback = intptr_t (*) (Effect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = intptr_t (*) (Effect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using ProcessProc = void (*) (Effect*, float** inputs, float** outputs, int32_t numSamples);
using ProcessDoubleProc = void (*) (Effect*, double** inputs, double** outputs, int32_t numSamples);
using SetParameterProc = void (*) (Effect*, int32_t index, float value);
using GetParameterProc = float (*) (Effect*, int32_t index);

/** The effect record a plug-in's entry point returns. */
struct Effect
{
    int32_t magic; // 'VstP'
    DispatcherProc dispatcher;
    ProcessProc process; // accumulating process, obsolete since 2.4
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object; // the plug-in's own object
    void* user; // the host's
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

constexpr int32_t effectMagic = 0x56737450; // 'VstP'

namespace Flags
{
constexpr int32_t hasEditor = 1 << 0;
constexpr int32_t canReplacing = 1 << 4;
constexpr int32_t programChunks = 1 << 5;
constexpr int32_t isSynth = 1 << 8;
constexpr int32_t noSoundInStop = 1 << 9;
constexpr int32_t canDoubleReplacing = 1 << 12;
}

/** Dispatcher operation codes (host to plug-in). */
namespace Op
{
constexpr int32_t open = 0, close = 1, setProgram = 2, getProgram = 3, setProgramName = 4,
                  getProgramName = 5, getParamLabel = 6, getParamDisplay = 7, getParamName = 8,
                  setSampleRate = 10, setBlockSize = 11, mainsChanged = 12,
                  editGetRect = 13, editOpen = 14, editClose = 15, editIdle = 19,
                  getChunk = 23, setChunk = 24, processEvents = 25, canBeAutomated = 26,
                  string2Parameter = 27, getProgramNameIndexed = 29,
                  getInputProperties = 33, getOutputProperties = 34, getPlugCategory = 35,
                  setSpeakerArrangement = 42, setBypass = 44, getEffectName = 45,
                  getVendorString = 47, getProductString = 48, getVendorVersion = 49,
                  vendorSpecific = 50, canDo = 51, getTailSize = 52,
                  getParameterProperties = 56, getVstVersion = 58,
                  editKeyDown = 59, editKeyUp = 60,
                  getSpeakerArrangement = 69, startProcess = 71, stopProcess = 72,
                  setProcessPrecision = 77,
                  getNumMidiInputChannels = 78, getNumMidiOutputChannels = 79;
}

/** Host callback operation codes (plug-in to host). */
namespace HostOp
{
constexpr int32_t automate = 0, version = 1, currentId = 2, idle = 3,
                  getTime = 7, ioChanged = 13, sizeWindow = 15,
                  getSampleRate = 16, getBlockSize = 17,
                  getVendorString = 32, getProductString = 33, getVendorVersion = 34,
                  canDo = 37, updateDisplay = 42, beginEdit = 43, endEdit = 44;
}

/** Plug-in categories. */
constexpr int32_t categoryEffect = 1;

/** Text field lengths (including the terminating zero). */
constexpr int maxEffectNameLength = 32;
constexpr int maxVendorStringLength = 64;
constexpr int maxProductStringLength = 64;
constexpr int maxLabelLength = 64;
constexpr int maxShortLabelLength = 8;

/** A loudspeaker of an arrangement. */
struct SpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

/** A speaker arrangement as exchanged by setSpeakerArrangement (room for eight). */
struct SpeakerArrangement
{
    int32_t type;
    int32_t numChannels;
    SpeakerProperties speakers[8];
};

/** Arrangement types. */
namespace Arrangement
{
constexpr int32_t userDefined = -2, empty = -1, mono = 0, stereo = 1, stereoSurround = 2,
                  stereoCenter = 3, stereoSide = 4, stereoCLfe = 5, cine30 = 6, music30 = 7,
                  cine31 = 8, music31 = 9, cine40 = 10, music40 = 11, cine41 = 12, music41 = 13,
                  s50 = 14, s51 = 15, cine60 = 16, music60 = 17, cine61 = 18, music61 = 19,
                  cine70 = 20, music70 = 21, cine71 = 22, music71 = 23, cine80 = 24,
                  music80 = 25, cine81 = 26, music81 = 27, s102 = 28;
}

/** Properties of one input or output pin. */
struct PinProperties
{
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

namespace PinFlags
{
constexpr int32_t isActive = 1 << 0, isStereo = 1 << 1, useSpeaker = 1 << 2;
}

/** The editor's window rectangle, as effEditGetRect hands it out. */
struct Rect
{
    int16_t top, left, bottom, right;
};

/** The entry point a host looks up by name. */
using EntryPoint = Effect* (*) (HostCallback);
constexpr const char* entryPointName = "VSTPluginMain";
/** The older name of the same entry point, still exported by some plug-ins. */
constexpr const char* legacyEntryPointName = "main";
}
