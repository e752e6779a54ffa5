// What the host layer could not do, for the processor's status line. A host
// call that fails inside the plug-in (no memory for the block size the host
// announced, an exception from the processor) is caught by the layer, which
// leaves processing off and records why here; the editor's diagnostics line
// shows it. The layer finds this class by cast, as it finds the arrangement texts.
#pragma once

#include <JuceHeader.h>

class HostLayerStatus
{
public:
    virtual ~HostLayerStatus() = default;

    /** Records why the host layer stopped processing; empty once it processes again. Any thread. */
    void setHostLayerProblem (const juce::String& text)
    {
        const juce::ScopedLock sl (problemLock);
        problem = text;
    }

    /** The last problem recorded, empty when there is none. Any thread. */
    juce::String getHostLayerProblem() const
    {
        const juce::ScopedLock sl (problemLock);
        return problem;
    }

private:
    juce::CriticalSection problemLock;
    juce::String problem;
};
