// The plug-in's only exported symbol: the entry point a VST 2.4 host looks up.
#include "VstPluginWrapper.h"

juce::AudioProcessor* createPluginFilter();

extern "C" __attribute__ ((visibility ("default"))) Vst2::Effect* VSTPluginMain (Vst2::HostCallback host)
{
    // A host that does not answer the version query is not a VST host.
    if (host == nullptr || host (nullptr, Vst2::HostOp::version, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    // A plug-in that cannot be made is no effect; the host's process goes on.
    try
    {
        auto* wrapper = new VstPluginWrapper (host, createPluginFilter);
        return wrapper->getEffect();
    }
    catch (...)
    {
        return nullptr;
    }
}
