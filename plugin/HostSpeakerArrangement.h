// The host's speaker-arrangement texts as the VST host layer announces them
// ("L R C Lfe Ls Rs", empty for a user-defined or refused arrangement).
// JUCE 7's AudioProcessor no longer carries these texts, so a processor that
// wants them derives from this class and the host layer finds it by cast.
#pragma once

#include <JuceHeader.h>

class HostSpeakerArrangement
{
public:
    virtual ~HostSpeakerArrangement() = default;

    /** Stores the input and output arrangement texts (host layer, any thread). */
    void setHostSpeakerArrangement (const juce::String& inputs, const juce::String& outputs)
    {
        const juce::ScopedLock sl (arrangementLock);
        inputArrangement = inputs;
        outputArrangement = outputs;
    }

    /** The host's input arrangement text, empty until a host sets one. */
    juce::String getHostInputSpeakerArrangement() const
    {
        const juce::ScopedLock sl (arrangementLock);
        return inputArrangement;
    }

    /** The host's output arrangement text, empty until a host sets one. */
    juce::String getHostOutputSpeakerArrangement() const
    {
        const juce::ScopedLock sl (arrangementLock);
        return outputArrangement;
    }

private:
    juce::CriticalSection arrangementLock;
    juce::String inputArrangement, outputArrangement;
};
