#pragma once

#include <JuceHeader.h>

#include "WaitStat.h"

// A knob that selects one of a few named positions spread over an arc from
// -0.3 pi to 0.3 pi (0 = straight up, clockwise positive). A click or drag
// around the centre selects the nearest position and sends a change message;
// the drawn pointer eases towards the position's angle. A busy indicator
// runs along the bottom edge.
class RotarySwitch : public juce::Component, public juce::ChangeBroadcaster, private juce::Timer
{
public:
    // knobImage is drawn unscaled, centred, under everything else.
    explicit RotarySwitch (const juce::Image& knobImage);
    ~RotarySwitch() override;

    // Index of the current position.
    int getCurrentPosition() const noexcept { return currentPosition; }
    // Makes an index current (false when it already is): repaints, sends a
    // change message when asked to, and starts the pointer's easing.
    bool setCurrentPosition (int index, bool notify);
    // Sets one name per position; the current index is kept.
    void setPositionNames (const juce::StringArray& names);
    // The position whose angle is nearest (ties keep the lower index); 0 with
    // fewer than two names.
    int getNearestPosition (double angle) const;
    // Angle of position i among the current names (0.0 with fewer than two).
    float getPositionAngle (int index) const;
    // Angle of the drawn pointer.
    double getShownAngle() const noexcept { return shownAngle; }
    // Angle of the mouse at the last mouse-down.
    double getMouseDownAngle() const noexcept { return mouseDownAngle; }
    // The busy indicator.
    WaitStat& getWaitStat() noexcept { return waitStat; }
    // Whether the pointer is still easing.
    bool isEasing() const noexcept { return isTimerRunning(); }

    // Fills, in the current colour, the ring segment around the centre between
    // the two radii, centreAngle +- width / 2.
    void drawArc (juce::Graphics& g, int outerRadius, int innerRadius, double centreAngle, double width);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    // One easing step of the pointer (normally from the timer).
    void timerCallback() override;

private:
    // The mouse angle about the centre; false within about 5 pixels of it.
    bool mouseAngle (juce::Point<int> position, double& angle) const;

    double shownAngle = 0.0;
    double mouseDownAngle = 0.0;
    int currentPosition = -1;
    float startAngle = -0.3f * juce::MathConstants<float>::pi;
    float endAngle = 0.3f * juce::MathConstants<float>::pi;
    juce::StringArray positionNames;
    juce::Image knobImage;
    WaitStat waitStat;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotarySwitch)
};
