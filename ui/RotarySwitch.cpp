/*
 * Draws a knob with a tick and a number per position and a pointer, and turns mouse positions into
 * a position index. getPositionAngle spreads the positions evenly between startAngle and endAngle,
 * and both getNearestPosition and paint go through it. setCurrentPosition changes the index at
 * once but only starts a 50 ms timer; each timerCallback moves shownAngle 30 % of the way to the
 * target, so the drawn pointer lags the index until it is within 0.01 rad.
 */
#include "RotarySwitch.h"

#include <cmath>

RotarySwitch::RotarySwitch (const juce::Image& image) : knobImage (image)
{
    // currentPosition starts at -1, so this call passes the equality check and makes 0 current
    // without a change message.
    setCurrentPosition (0, false);
    addAndMakeVisible (waitStat);
}

RotarySwitch::~RotarySwitch()
{
    stopTimer();
}

float RotarySwitch::getPositionAngle (int index) const
{
    const int n = positionNames.size();
    if (n < 2)
        return 0.0f;
    // With three names, index 1 lies at 0 and index 2 at 0.3 pi, about 0.942 rad.
    return startAngle + (endAngle - startAngle) * (float) index / (float) (n - 1);
}

bool RotarySwitch::setCurrentPosition (int index, bool notify)
{
    if (index == currentPosition)
        return false;

    currentPosition = index;
    repaint();
    if (notify)
        sendChangeMessage();
    startTimer (50);
    return true;
}

void RotarySwitch::setPositionNames (const juce::StringArray& names)
{
    positionNames = names;
    repaint();
}

int RotarySwitch::getNearestPosition (double angle) const
{
    const int n = positionNames.size();
    if (n < 2)
        return 0;

    int best = 0;
    float distance = (float) std::abs ((double) getPositionAngle (0) - angle);
    for (int i = 1; i < n; ++i)
    {
        const double d = std::abs ((double) getPositionAngle (i) - angle);
        // Only a strictly smaller distance replaces best, which is why ties keep the lower index.
        if ((double) distance > d)
        {
            best = i;
            distance = (float) d;
        }
    }
    return best;
}

bool RotarySwitch::mouseAngle (juce::Point<int> position, double& angle) const
{
    const int dx = position.x - getWidth() / 2;
    const int dy = position.y - getHeight() / 2;
    // Screen y grows downwards, so negating dy makes straight up 0 and clockwise positive: a point
    // right of the centre gives pi / 2.
    angle = std::atan2 ((double) dx, (double) -dy);
    // 26 squared pixels is just over 5 pixels; nearer the centre the angle jumps too much to be
    // used.
    return dx * dx + dy * dy >= 26;
}

void RotarySwitch::mouseDown (const juce::MouseEvent& e)
{
    double angle;
    const bool away = mouseAngle (e.getPosition(), angle);
    // The angle is recorded even near the centre, so a later drag compares against it.
    mouseDownAngle = angle;
    if (away)
        setCurrentPosition (getNearestPosition (angle), true);
}

void RotarySwitch::mouseDrag (const juce::MouseEvent& e)
{
    double angle;
    // A drag within 0.01 rad of the mouse-down angle is ignored, so a click's jitter does not
    // count as a drag.
    if (! mouseAngle (e.getPosition(), angle) || std::abs (angle - mouseDownAngle) <= 0.01)
        return;
    setCurrentPosition (getNearestPosition (angle), true);
    repaint();
}

void RotarySwitch::timerCallback()
{
    const double target = (double) getPositionAngle (currentPosition);
    // Easing from 0 to 0.942 rad leaves a gap of 0.942 times 0.7 to the k-th after k ticks, below
    // 0.01 after 13 ticks, about 650 ms.
    shownAngle = shownAngle * 0.7 + target * 0.3;
    repaint();
    if (std::abs (shownAngle - target) < 0.01)
        stopTimer();
}

void RotarySwitch::drawArc (juce::Graphics& g, int outerRadius, int innerRadius, double centreAngle, double width)
{
    const float r = (float) outerRadius;
    const auto square = juce::Rectangle<float> (2.0f * r, 2.0f * r)
                            .withCentre ({ (float) getWidth() * 0.5f, (float) getHeight() * 0.5f });
    // The inner radius becomes addPieSegment's proportion of the outer one; an outer radius of 0
    // avoids the division.
    const double proportion = outerRadius == 0 ? 1.0 : (double) innerRadius / (double) outerRadius;
    juce::Path segment;
    // addPieSegment measures angles clockwise from twelve o'clock, the same convention as
    // mouseAngle.
    segment.addPieSegment (square, (float) (centreAngle - width / 2.0), (float) (centreAngle + width / 2.0),
                           (float) proportion);
    g.fillPath (segment);
}

void RotarySwitch::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float pi = juce::MathConstants<float>::pi;
    g.drawImageAt (knobImage, w / 2 - knobImage.getWidth() / 2, h / 2 - knobImage.getHeight() / 2);

    g.setColour (juce::Colours::black);
    drawArc (g, 81, 60, shownAngle, 0.06);

    g.setColour (juce::Colours::black.withAlpha (0.1f));
    // Five faint segments, each pi / 5 wide and 2 pi / 5 apart, turn with the pointer.
    for (int k = 0; k < 5; ++k)
        drawArc (g, 40, 38, shownAngle + (double) ((float) k * 2.0f * pi / 5.0f), (double) (pi / 5.0f));

    g.setFont (juce::Font (14.0f, juce::Font::plain));

    const int n = positionNames.size();
    for (int i = 0; i < n; ++i)
    {
        const float angle = getPositionAngle (i);
        g.setColour (juce::Colours::black.withAlpha (0.2f));
        // Ticks use the position's fixed angle, not shownAngle, so they stay still while the
        // pointer moves.
        drawArc (g, 100, 85, angle, 0.02);

        // The number stands upright above the centre and turns with its tick.
        g.setColour (juce::Colours::black);
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (juce::Font (15.0f, juce::Font::plain), juce::String (i + 1), 0.0f, 0.0f, 30.0f, 15.0f,
                              juce::Justification::centred, 1, 0.7f);
        juce::Path label;
        glyphs.createPath (label);
        // The 30 by 15 box is centred on x = 0 and lifted 125 pixels, rotated about the origin to
        // the tick's angle, then moved to the component's centre.
        g.fillPath (label, juce::AffineTransform::translation (-15.0f, -125.0f).rotated (angle).translated ((float) w * 0.5f, (float) h * 0.5f));
    }

    if (currentPosition < n)
    {
        g.setFont (juce::Font (30.0f, juce::Font::plain));
        g.drawFittedText (currentPosition >= 0 ? positionNames[currentPosition] : juce::String(), 0, h - 30, w, 30,
                          juce::Justification::centred, 1, 0.7f);
    }
}

void RotarySwitch::resized()
{
    // The indicator covers the same bottom strip where paint draws the current name, and as a
    // child it is drawn over it.
    waitStat.setBounds (0, getHeight() - 30, getWidth(), 30);
}
