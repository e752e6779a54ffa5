#include "VstMessageThread.h"

namespace juce
{
    // JUCE's own Linux message pump (juce_linux_Messaging.cpp): dispatches one
    // pending message, or returns false at once when none is waiting.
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
    stopThread (-1);
}

void VstMessageThread::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    initialised.signal();

    while (! threadShouldExit())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
