#pragma once

#include <JuceHeader.h>

// Shows at most one of several panels at a time. A panel grows out of its
// trigger component while fading in and shrinks back into it while fading
// out; 185 ms after the last switch every panel is snapped to its final state.
// The switcher owns neither panels nor triggers and tolerates their deletion.
// Message thread only.
class ComponentSwitcher : public juce::Timer
{
public:
    // Length of one grow or shrink animation in milliseconds.
    static int animationDuration;

    // No panel registered, none shown.
    ComponentSwitcher();
    ~ComponentSwitcher() override;

    // Registers a panel with the component it grows out of (which may be the
    // panel itself) and its bounds while shown, in the parent's coordinates.
    void addPanel (juce::Component* panel, juce::Component* trigger, juce::Rectangle<int> boundsWhenShown);

    // Shows the given panel, or closes it when it is the panel shown.
    void switchTo (juce::Component* target);
    // Closes the panel shown; does nothing when none is shown.
    void hideCurrent();
    // True when a panel is shown and it is the given component.
    bool isCurrent (juce::Component* component) const;
    // Puts every registered panel into its final state at once: the panel
    // shown visible at its bounds, the others hidden.
    void snapPanels();

    void timerCallback() override;

private:
    void sendBackCurrent();

    juce::WeakReference<juce::Component> current;
    juce::Array<juce::WeakReference<juce::Component>> panels;
    juce::Array<juce::WeakReference<juce::Component>> triggers;
    juce::Array<juce::Rectangle<int>> panelBounds;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentSwitcher)
};
