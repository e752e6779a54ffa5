#include "VstMessageThread.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <exception>
#include <stdexcept>
#include <utility>

namespace juce
{
// JUCE's own Linux message pump (juce_linux_Messaging.cpp): dispatches
// what is pending; told not to return when nothing is, it waits in
// poll() on the message queue's socket and the registered file
// descriptors (the X display's among them) until something arrives.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// A function run on the message thread for a caller that waits. Whatever it
// throws is kept for the caller: an exception leaving a message callback
// would skip the signal the caller waits for.
class PendingCall : public juce::MessageManager::MessageBase
{
public:
    PendingCall (void (*i) (void*), void* f) noexcept : invoke (i), function (f) {}

    void messageCallback() override
    {
        try
        {
            invoke (function);
        }
        catch (...)
        {
            failure = std::current_exception();
        }

        finished.signal();
    }

    juce::WaitableEvent finished;
    std::exception_ptr failure; // read by the caller once finished is signalled

private:
    void (*const invoke) (void*);
    void* const function;
};

// JUCE's handlers let a callback's exception through, and leave behind what
// they had not yet dispatched: messages beyond those the queue's socket
// announces, and X events Xlib has already read from its connection. Neither
// would wake the wait in poll(), so every handler is run once more; each
// returns when it finds nothing to do.
void dispatchWhatWasLeftBehind()
{
    for (int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}
}

VstMessageThread::VstMessageThread()
    : juce::Thread ("vintrafelsorQM messages")
{
    startThread (juce::Thread::Priority::high);
    initialised.wait (10000);
}

VstMessageThread::~VstMessageThread()
{
    stop();
}

void VstMessageThread::stop()
{
    signalThreadShouldExit();

    // The thread sleeps until a message comes: this one wakes it to see the
    // exit flag (the byte it leaves in the queue's socket cannot be missed).
    juce::MessageManager::callAsync ([] {});
    stopThread (-1);
}

void VstMessageThread::callFunction (void (*invoke) (void*), void* function)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        invoke (function);
        return;
    }

    // A call posted to a thread that no longer dispatches would wait for ever.
    if (threadShouldExit() || ! isThreadRunning())
        throw std::runtime_error ("JUCE's message thread has stopped");

    const juce::ReferenceCountedObjectPtr<PendingCall> pending (new PendingCall (invoke, function));

    if (! pending->post())
        throw std::runtime_error ("JUCE's message queue is gone");

    // No time limit: the function may take long on a loaded machine (the
    // processor is made here and loads its bank), and given up on it would
    // still run later, with this caller's stack gone.
    pending->finished.wait();

    // Taken out of the record rather than copied: the message thread drops
    // its reference to the record whenever it gets to it, and the exception
    // must be freed here, by the thread that reads it, not there.
    if (auto failure = std::exchange (pending->failure, nullptr))
        std::rethrow_exception (std::move (failure));
}

void VstMessageThread::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    initialised.signal();

    bool somethingLeftBehind = false;

    // Messages, timers (JUCE's timer thread posts a message when one is due)
    // and window events all wake the wait; an idle plug-in costs nothing here.
    while (! threadShouldExit())
    {
        try
        {
            if (std::exchange (somethingLeftBehind, false))
                dispatchWhatWasLeftBehind();

            juce::dispatchNextMessageOnSystemQueue (false);
        }
        catch (...)
        {
            // A callback of the plug-in's (a timer, a change listener, the
            // window) threw. Its exception has nowhere to go on this thread;
            // the thread must go on, or every later call of every instance
            // would wait for it. JUCE's own state is unwound by its scoped
            // locks; a timer that threw is called again after JUCE's timer
            // thread has waited for it a while.
            somethingLeftBehind = true;
        }
    }
}
