// Message-thread helpers shared by the tests of the plug-in, its window and
// its host layer: delivering what is queued, waiting for a condition while
// delivering, counting change messages.
#pragma once

#include "WaitSupport.h"

#include <JuceHeader.h>

namespace TestSupport
{
// Delivers whatever is queued on this (message) thread: change messages,
// asynchronous updates, timers due within the given time.
inline void deliverMessages (int milliseconds = 5)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Delivers messages (timers included) until the condition holds; false when
// it still does not hold at the deadline.
template<typename Condition>
bool deliverMessagesUntil (Condition condition, int timeoutMs = generousDeadlineMs)
{
    return repeatUntil (
        condition, [] { deliverMessages (2); }, timeoutMs);
}

// Counts the change messages of the broadcasters it listens to.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace TestSupport
