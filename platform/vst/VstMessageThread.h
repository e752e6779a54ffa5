// The JUCE message thread of the plug-in on Linux. A VST host does not run
// JUCE's message loop, yet change messages, timers and (later) the editor need
// one: the first plug-in instance starts this thread, which adopts JUCE's
// MessageManager and dispatches its messages until the last instance closes.
#pragma once

#include <JuceHeader.h>

class VstMessageThread : private juce::Thread
{
public:
    /** Starts the thread and waits until it has become JUCE's message thread. */
    VstMessageThread();
    /** Stops dispatching and joins the thread. */
    ~VstMessageThread() override;

    /** True while the thread dispatches messages. */
    bool isDispatching() const noexcept { return isThreadRunning(); }

private:
    void run() override;

    juce::WaitableEvent initialised;

    JUCE_DECLARE_NON_COPYABLE (VstMessageThread)
};
