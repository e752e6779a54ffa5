#include "VuInputLetters.h"

#include "VuMeterData.h"

VuInputLetters::VuInputLetters() = default;

VuInputLetters::~VuInputLetters() = default;

void VuInputLetters::setup (const juce::StringArray& newLetters, RnLib::ChannelMixerArray<bool>& hostToPlugin,
                            int numHostInputs)
{
    letters = newLetters;
    glows.clearQuick();
    glows.insertMultiple (0, 0.0f, letters.size());
    hostInputs.clearQuick();
    hostInputs.insertMultiple (0, -1, juce::jmax (0, numHostInputs));

    hostToPlugin.trim();
    const int columns = hostToPlugin.getNumOutputs();
    const int rows = hostToPlugin.getNumInputs();

    for (int j = 0; j < columns; ++j)
    {
        hostInputs.set (j, -1); // appends beyond the end
        for (int i = 0; i < rows; ++i)
            if (hostToPlugin.get (i, j) && i < numHostInputs)
            {
                hostInputs.set (j, i);
                break;
            }
    }
    repaint();
}

void VuInputLetters::updateFromMeter (const VuMeterData& data)
{
    const int numPeaks = data.getNumChannels();
    const int n = juce::jmin (letters.size(), numPeaks);
    bool changed = false;

    for (int i = 0; i < n && i < hostInputs.size(); ++i)
    {
        const int h = hostInputs.getUnchecked (i);
        const float g = glows[i];
        float next;

        if (juce::isPositiveAndBelow (h, numPeaks))
        {
            const float target = juce::jmin (data.getPeak (h) * 100.0f, 1.0f);
            next = (target - g) * 0.1f + g;
            if (next == g)
                continue;
        }
        else
        {
            if (g == 0.0f)
                continue;
            next = 0.0f; // routing removed: dark at once
        }

        glows.set (i, next);
        changed = true;
    }

    if (changed)
        repaint();
}

void VuInputLetters::paint (juce::Graphics& g)
{
    const int n = letters.size();
    if (n == 0)
        return;

    const int w = getWidth(), h = getHeight();
    if (w < 1)
        return;
    g.setFont (juce::Font (17.0f, juce::Font::plain));

    // A preset may name many thousands of loudspeakers: with more letters
    // than pixels, only the letters whose cells are a pixel wide or more have
    // room, and only they are visited, so a repaint costs the widget's width
    // at most.
    const auto cellStart = [&] (juce::int64 i) { return (int) ((juce::int64) w * i / n); };
    for (juce::int64 i = 0; i < n;)
    {
        const int x0 = cellStart (i), x1 = cellStart (i + 1);
        if (x1 == x0)
        {
            // The last letter whose cell starts at x0 is the one that reaches x0 + 1.
            i = juce::jmax (i + 1, ((juce::int64) (x0 + 1) * n + w - 1) / w - 1);
            continue;
        }
        g.setColour (juce::Colours::black.overlaidWith (juce::Colour (255, 80, 0).withAlpha (glows[(int) i])));
        g.drawFittedText (letters[(int) i], x0, 0, x1 - x0, h, juce::Justification::centred, 1, 0.7f);
        ++i;
    }
}
