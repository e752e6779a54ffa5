// The stand-in module's processor factory.
#include "StandInProcessor.h"

#include <cstdlib>
#include <stdexcept>

juce::AudioProcessor* createPluginFilter()
{
    // Standing in for a processor whose construction fails.
    if (std::getenv ("VQM_STANDIN_FAILS_TO_START") != nullptr)
        throw std::runtime_error ("stand-in failed to start");

    return new StandInProcessor();
}
