// The stand-in module's processor factory.
#include "StandInProcessor.h"

juce::AudioProcessor* createPluginFilter()
{
    return new StandInProcessor();
}
