#pragma once

#include <JuceHeader.h>

// A busy indicator: while busy, faint 10-pixel bars with 10-pixel gaps move
// one pixel to the right every 100 ms; at rest it draws nothing.
class WaitStat : public juce::Component, private juce::Timer
{
public:
    WaitStat();
    ~WaitStat() override;

    // Starts (true) or stops (false) the animation; stopping repaints.
    void setBusy (bool busy);
    // Whether the animation runs.
    bool isBusy() const noexcept { return isTimerRunning(); }
    // Number of animation steps so far.
    int getPhase() const noexcept { return phase; }

    void paint (juce::Graphics& g) override;
    // One animation step (normally from the timer).
    void timerCallback() override;

private:
    int phase = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaitStat)
};
