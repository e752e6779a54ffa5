// The JUCE message thread of the plug-in on Linux. A VST host does not run
// JUCE's message loop, yet change messages, timers and (later) the editor need
// one: the first plug-in instance starts this thread, which adopts JUCE's
// MessageManager and dispatches its messages until the last instance closes.
// A message, timer or window callback that throws does not end the thread:
// the exception is dropped there and dispatching goes on.
#pragma once

#include <JuceHeader.h>
#include <type_traits>

class VstMessageThread : private juce::Thread
{
public:
    /** Starts the thread and waits until it has become JUCE's message thread. */
    VstMessageThread();
    /** Stops dispatching and joins the thread (see stop). */
    ~VstMessageThread() override;

    /** Runs fn on this thread and returns when it has run; on this thread it
        runs at once. An exception fn throws is thrown here again. Throws
        std::runtime_error without running fn when the thread has stopped. */
    template<typename Fn>
    void call (Fn&& fn)
    {
        using Function = std::remove_reference_t<Fn>;
        callFunction ([] (void* f) { (*static_cast<Function*> (f))(); }, &fn);
    }

    /** Stops dispatching and joins the thread; later calls throw. Not on this thread. */
    void stop();

private:
    void run() override;
    void callFunction (void (*invoke) (void*), void* function);

    juce::WaitableEvent initialised;

    JUCE_DECLARE_NON_COPYABLE (VstMessageThread)
};
