// Where the default preset bank lies: the data file delivered beside the
// plug-in's shared library, used while no bank file is chosen.
#pragma once

#include <JuceHeader.h>

class PMDefaultPresetBank
{
public:
    /** The default bank for this plug-in binary (see findBeside). */
    static juce::File getFile();

    /** The first of these that exists as a file: the library's own path with the
        extension ".data", "PellmoraQM.data" beside it, "Pellmora.data" beside it;
        when none exists, the first of them (loading it then fails with the bank
        loader's message). */
    static juce::File findBeside (const juce::File& library);

    /** The shared library (or program) this code was loaded from. */
    static juce::File getOwnBinary();
};
