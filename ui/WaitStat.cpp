/*
 * setBusy starts or stops a 100 ms timer; each tick advances phase and repaints, and paint draws
 * stripes only while the timer runs.
 */
#include "WaitStat.h"

WaitStat::WaitStat() = default;

WaitStat::~WaitStat()
{
    stopTimer();
}

void WaitStat::setBusy (bool busy)
{
    if (busy)
    {
        if (! isTimerRunning())
            startTimer (100);
    }
    else if (isTimerRunning())
    {
        stopTimer();
        repaint();
    }
}

void WaitStat::timerCallback()
{
    ++phase;
    repaint();
}

void WaitStat::paint (juce::Graphics& g)
{
    if (! isTimerRunning())
        return;

    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colours::black.withAlpha (0.2f));
    if (w >= 11)
    {
        // Starting one period left keeps the left edge covered; with w = 100, 7 bars reach past
        // the right edge.
        const int x = (phase % 20) - 20;
        const int count = w / 20 + 1 > 2 ? w / 20 + 2 : 3;
        for (int k = 0; k < count; ++k)
            g.fillRect (x + 20 * k, 0, 10, h);
    }
    g.setColour (juce::Colours::black);
}
