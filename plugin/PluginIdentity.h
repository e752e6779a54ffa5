// The fixed facts by which hosts and files know the plug-in: names, identifier,
// version, capabilities and channel layouts. The host layers and the processor
// read them from here so that every build announces the same plug-in.
#pragma once

#include <cstdint>

namespace PluginIdentity
{
/** Plug-in name: the processor's name, the VST effect name and product string. */
constexpr const char* name = "vintrafelsorQM";
/** Vendor string. */
constexpr const char* vendor = "Vintrafelsor";

/** Packs four characters into one integer, first character in the top byte. */
constexpr int32_t fourCharCode (const char (&c)[5]) noexcept
{
    return (int32_t) (((uint32_t) (unsigned char) c[0] << 24) | ((uint32_t) (unsigned char) c[1] << 16)
                      | ((uint32_t) (unsigned char) c[2] << 8) | (uint32_t) (unsigned char) c[3]);
}

/** VST unique identifier "K4Q8". */
constexpr int32_t vstUniqueId = fourCharCode ("K4Q8");
/** Version code 1.0.0: the VST version field, vendor version and Audio Unit version. */
constexpr int32_t versionCode = 0x10000;
/** Version as text for the Windows version block. */
constexpr const char* versionText = "1.0.0";

/** VST category: effect. */
constexpr int32_t vstCategory = 1;
/** VST interface version implemented. */
constexpr int32_t vstInterfaceVersion = 2400;
/** VST flags: has editor, can replace, state as chunks (single precision only). */
constexpr int32_t vstFlags = 0x31;

constexpr int maxInputChannels = 8;
constexpr int maxOutputChannels = 8;
constexpr int latencySamples = 0;

struct ChannelLayout
{
    int inputs, outputs;
};

/** The accepted {inputs, outputs} pairs, in the order hosts are told about them. */
constexpr ChannelLayout channelLayouts[] = {
    { 1, 1 }, { 1, 2 }, { 2, 2 }, { 3, 2 }, { 3, 3 }, { 4, 2 }, { 4, 4 }, { 5, 2 }, { 5, 5 }, { 6, 2 }, { 6, 6 }, { 7, 2 }, { 7, 7 }, { 8, 2 }, { 8, 8 }
};
constexpr int numChannelLayouts = (int) (sizeof (channelLayouts) / sizeof (channelLayouts[0]));

/** True when {inputs, outputs} is one of the accepted layouts. */
constexpr bool isSupportedLayout (int inputs, int outputs) noexcept
{
    for (auto& l : channelLayouts)
        if (l.inputs == inputs && l.outputs == outputs)
            return true;
    return false;
}

/** Defaults the VST side reports until the host sets its own. */
constexpr double defaultSampleRate = 44100.0;
constexpr int defaultBlockSize = 1024;

// Builds that are not made on this machine; their identity is kept here so
// that all deliverables stay consistent.
namespace AudioUnit
{
constexpr const char* entryPoint = "VintrafelsorQMAUEntry";
constexpr const char* viewFactoryClass = "VintrafelsorQMAU_V1";
constexpr const char* stateKey = "jucePluginState";
constexpr int32_t componentType = fourCharCode ("aufx");
constexpr int32_t componentSubType = fourCharCode ("K4Q8");
constexpr int32_t manufacturerCode = fourCharCode ("Vtfs");
constexpr int32_t formatNotSupportedError = -10868;
constexpr double tailTimeSeconds = 0.0;
constexpr int cocoaUiProperty = 31;
}

namespace Windows
{
constexpr const char* fileDescription = "vintrafelsorQM";
constexpr const char* productName = "vintrafelsorQM";
constexpr const char* companyName = "Vintrafelsor";
constexpr const char* fileVersion = "1.0.0";
constexpr const char* productVersion = "1.0.0";
constexpr int fixedFileVersion[4] = { 1, 0, 0, 0 };
constexpr int fixedProductVersion[4] = { 0, 0, 0, 0 };
}
}
