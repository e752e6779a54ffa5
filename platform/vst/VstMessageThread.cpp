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

    // Whatever the function throws is caught there and kept here, on this
    // caller's stack: an exception leaving a message callback would skip the
    // signal this caller waits for, and the one kept here is freed by the
    // thread that reads it.
    struct Call
    {
        void (*invoke) (void*);
        void* function;
        std::exception_ptr failure;
    } call{ invoke, function, nullptr };

    // No time limit: the function may take long on a loaded machine (the
    // processor is made here and loads its bank), and given up on it would
    // still run later, with this caller's stack gone.
    const void* ran = juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* c) -> void* {
            auto& pending = *static_cast<Call*> (c);
            try
            {
                pending.invoke (pending.function);
            }
            catch (...)
            {
                pending.failure = std::current_exception();
            }
            return c;
        },
        &call);

    if (ran == nullptr)
        throw std::runtime_error ("JUCE's message queue is gone");

    if (call.failure != nullptr)
        std::rethrow_exception (call.failure);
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
