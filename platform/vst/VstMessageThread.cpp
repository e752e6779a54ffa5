#include "VstMessageThread.h"

namespace juce
{
// JUCE's own Linux message pump (juce_linux_Messaging.cpp): dispatches
// what is pending; told not to return when nothing is, it waits in
// poll() on the message queue's socket and the registered file
// descriptors (the X display's among them) until something arrives.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

VstMessageThread::VstMessageThread()
    : juce::Thread ("vintrafelsorQM messages")
{
    startThread (juce::Thread::Priority::high);
    initialised.wait (10000);
}

VstMessageThread::~VstMessageThread()
{
    signalThreadShouldExit();

    // The thread sleeps until a message comes: this one wakes it to see the
    // exit flag (the byte it leaves in the queue's socket cannot be missed).
    juce::MessageManager::callAsync ([] {});
    stopThread (-1);
}

void VstMessageThread::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    initialised.signal();

    // Messages, timers (JUCE's timer thread posts a message when one is due)
    // and window events all wake the wait; an idle plug-in costs nothing here.
    while (! threadShouldExit())
        juce::dispatchNextMessageOnSystemQueue (false);
}
