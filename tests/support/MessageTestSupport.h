// Message-thread helpers shared by the tests of the plug-in, its window and
// its host layer: delivering what is queued, counting change messages.
#pragma once

#include <JuceHeader.h>

namespace TestSupport
{
// Delivers whatever is queued on this (message) thread: change messages,
// asynchronous updates, timers due within the given time.
inline void deliverMessages(int milliseconds = 5)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Counts the change messages of the broadcasters it listens to.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
}  // namespace TestSupport
