#include "PMDefaultPresetBank.h"

#include <dlfcn.h>

juce::File PMDefaultPresetBank::getOwnBinary()
{
    // The address of one of our own functions names the file it was loaded
    // from: the plug-in's shared library, wherever the host found it.
    Dl_info info{};

    if (dladdr (reinterpret_cast<void*> (&PMDefaultPresetBank::getOwnBinary), &info) != 0 && info.dli_fname != nullptr)
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (info.dli_fname));

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File PMDefaultPresetBank::findBeside (const juce::File& library)
{
    const juce::File candidates[] = { library.withFileExtension ("data"),
                                      library.getSiblingFile ("PellmoraQM.data"),
                                      library.getSiblingFile ("Pellmora.data") };

    for (auto& f : candidates)
        if (f.existsAsFile())
            return f;

    return candidates[0];
}

juce::File PMDefaultPresetBank::getFile()
{
    return findBeside (getOwnBinary());
}
