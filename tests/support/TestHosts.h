// The built plug-in in the test host, playing a bank of unit impulses.
#pragma once

#include "TestBanks.h"
#include "TestStates.h"
#include "VstTestHost.h"

#include <memory>
#include <string>

namespace TestHosts
{
/** Writes a bank of unit impulses at 48 kHz to bankFile, loads the module
    with 5.1 in and stereo out at 48 kHz and the given block size, chooses
    preset 0 of that bank and resumes. Null, with the reason in error, when
    any step fails. */
inline std::unique_ptr<VstTestHost> resumedWithUnitBank (const std::string& modulePath, const juce::File& bankFile,
                                                         int blockSize, std::string& error)
{
    error = TestBanks::write (bankFile, { TestBanks::unitSet (48000.0) }).toStdString();
    if (! error.empty())
        return nullptr;

    auto host = VstTestHost::load (modulePath, error);
    if (host == nullptr)
        return nullptr;

    if (! host->setSpeakerArrangement (Vst2::Arrangement::s51, 6, Vst2::Arrangement::stereo, 2))
    {
        error = "the plug-in refused 5.1 in, stereo out";
        return nullptr;
    }

    host->setSampleRate (48000.0);
    host->setBlockSize (blockSize);
    const auto state = TestStates::forBank (bankFile, 0);
    host->setChunk (state.data(), state.size());
    host->resume();
    return host;
}
}
